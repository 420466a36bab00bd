/*
 * Converts floating-point values to text and back, independent of locale. FloatingText takes the
 * shortest digits that read back to the same number and lays them out itself, plain or with an
 * exponent. ParseFloating trims, strips one sign and needs the rest to be consumed whole.
 */
#include "hybrid/foundation/containers/value_traits.h"

#include <cstdio>
#include <string>

namespace hybrid::detail {

std::string FloatingText(double value, int scientificFromExponent) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  // Shortest round-trip digits in scientific form: "d.ddde[+-]x".
  char buf[64];
  std::to_chars_result r;
  // A threshold of 7 also selects single precision, so 0.1f widened to double still yields the
  // single digit 1.
  if (scientificFromExponent == 7) r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(value), std::chars_format::scientific);
  else r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  bool negative = sci.front() == '-';
  if (negative) sci.erase(0, 1);
  auto e = sci.find('e');
  int exponent = std::atoi(sci.c_str() + e + 1);
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  std::string out;
  // With threshold 7, 1234567 (exponent 6) stays plain and 1e7 becomes 1E+07; 0.00001 stays plain,
  // 0.000001 becomes 1E-06.
  if (exponent >= scientificFromExponent || exponent < -5) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char ex[16];
    std::snprintf(ex, sizeof ex, "E%c%02d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
    out += ex;
  } else if (exponent < 0) {
    out = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  } else {
    // 12.5 has digits 125 and exponent 1, so the point follows two digits; 1500 has digits 15,
    // padded to four.
    size_t intLen = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= intLen) {
      out = digits + std::string(intLen - digits.size(), '0');
    } else {
      out = digits.substr(0, intLen) + "." + digits.substr(intLen);
    }
  }
  return negative ? "-" + out : out;
}

std::optional<double> ParseFloating(std::string_view text) {
  auto t = TrimAsciiSpace(text);
  bool negative = false;
  std::string_view body = t;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body == "NaN") return std::nan("");
  if (body == "Infinity" || body == "\xE2\x88\x9E") return negative ? -HUGE_VAL : HUGE_VAL;
  // from_chars accepts a minus itself, so a second sign, as in --5, must be refused here.
  if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
  double value = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (ec != std::errc() || ptr != body.data() + body.size()) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace hybrid::detail
