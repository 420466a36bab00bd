/*
 * Turns decimal text into integers and floating-point values in two stages. A scanner checks the
 * syntax and reduces the text to a neutral form: sign and magnitude for integers; sign,
 * significant digits and scale for reals. A second step checks that form against the range of the
 * target type and builds the value. Failures travel upward as a ParseStatus until the outer
 * functions turn them into an exception or std::nullopt, and a caller's result variable is
 * assigned only on success.
 */
#include "hybrid/foundation/text_number_parse.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "hybrid/foundation/text_case.h"
#include "hybrid/foundation/text_trim.h"

namespace hybrid {

namespace {

// The number parser's own white space: narrower than IsWhiteSpace().
bool IsNumberWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// What follows a number may only be NUL characters.
bool OnlyNulsFrom(std::string_view text, std::size_t i) {
  for (; i < text.size(); ++i) {
    if (text[i] != '\0') return false;
  }
  return true;
}

// May return text.size(), so callers test the bound before reading text[i].
std::size_t SkipNumberWhite(std::string_view text, std::size_t i) {
  while (i < text.size() && IsNumberWhite(text[i])) ++i;
  return i;
}

struct ScannedInteger {
  bool negative = false;
  std::uint64_t magnitude = 0;
  bool tooLarge = false;
};

// Adds to `out` without resetting it, so callers pass a freshly constructed one. The magnitude is
// meaningful only while tooLarge is false; the sign is kept apart so that each caller can apply
// its own range.
ParseStatus ScanInteger(std::string_view text, bool allowLeadingWhite, ScannedInteger& out) {
  std::size_t i = allowLeadingWhite ? SkipNumberWhite(text, 0) : 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    out.negative = text[i] == '-';
    ++i;
  }
  // At least one digit must directly follow the sign, which rejects "", "+" and "- 5".
  if (i >= text.size() || !IsDigit(text[i])) return ParseStatus::Format;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    const std::uint64_t d = static_cast<std::uint64_t>(text[i] - '0');
    if (out.tooLarge) continue;  // keep reading: a format error still wins
    // Tested before multiplying, so the sum cannot wrap. At magnitude 1844674407370955161 a next
    // digit of 5 gives that same number as the limit and is accepted (the maximum itself), while 6
    // lowers the limit by one and is refused.
    if (out.magnitude > (kMax - d) / 10) {
      out.tooLarge = true;
    } else {
      out.magnitude = out.magnitude * 10 + d;
    }
  }
  i = SkipNumberWhite(text, i);
  // The order is fixed: white space first, then NULs. White space after a NUL is a format error.
  if (!OnlyNulsFrom(text, i)) return ParseStatus::Format;
  return out.tooLarge ? ParseStatus::Overflow : ParseStatus::Ok;
}

// A decimal floating-point text reduced to its significant digits:
// value = 0.digits x 10^scale.
struct ScannedReal {
  bool negative = false;
  // Starts with a non-zero digit, or is empty when every digit read was zero. "120.5" gives "1205"
  // with scale 3; "0.0025" gives "25" with scale -2.
  std::string digits;
  long long scale = 0;
};

// More significant digits than any double needs for correct rounding; the
// rest only matters as "something non-zero follows".
constexpr std::size_t kMaxKeptDigits = 800;

ParseStatus ScanReal(std::string_view text, ScannedReal& out) {
  std::size_t i = SkipNumberWhite(text, 0);
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    out.negative = text[i] == '-';
    ++i;
  }
  bool sawDigit = false, inFraction = false, droppedNonZero = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      sawDigit = true;
      if (c != '0' || !out.digits.empty()) {
        if (out.digits.size() < kMaxKeptDigits) {
          out.digits.push_back(c);
        } else if (c != '0') {
          droppedNonZero = true;
        }
        // Also counts integer digits beyond the kept limit, because they still raise the power of
        // ten.
        if (!inFraction) ++out.scale;
      } else if (inFraction) {
        --out.scale;  // a leading zero after the point
      }
    } else if (c == '.' && !inFraction) {
      inFraction = true;
    } else if (c == ',' && sawDigit && !inFraction) {
      // group separator: ignored
    } else {
      break;
    }
  }
  if (!sawDigit) return ParseStatus::Format;
  // One extra digit stands for the dropped tail, so a value just above a rounding tie is not taken
  // for the tie itself.
  if (droppedNonZero) out.digits.push_back('1');

  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    bool negativeExponent = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
      negativeExponent = text[j] == '-';
      ++j;
    }
    if (j < text.size() && IsDigit(text[j])) {
      long long exponent = 0;
      for (; j < text.size() && IsDigit(text[j]); ++j) {
        // Stops growing past 100000, so the exponent stays at or below 1000009 and cannot
        // overflow; the loop still consumes the remaining digits.
        if (exponent <= 100000) exponent = exponent * 10 + (text[j] - '0');
      }
      out.scale += negativeExponent ? -exponent : exponent;
      i = j;
    }
    // else: the "e" is not part of the number, and fails below
  }
  i = SkipNumberWhite(text, i);
  if (!OnlyNulsFrom(text, i)) return ParseStatus::Format;
  return ParseStatus::Ok;
}

// "Infinity", "NaN" and their signed forms, compared without case.
template <typename T>
bool ParseSpecialSymbol(std::string_view text, T& out) {
  std::string_view t = TrimView(text);
  constexpr T inf = std::numeric_limits<T>::infinity();
  if (EqualsOrdinalIgnoreCase(t, "Infinity")) {
    out = inf;
  } else if (EqualsOrdinalIgnoreCase(t, "-Infinity")) {
    out = -inf;
  } else if (EqualsOrdinalIgnoreCase(t, "NaN")) {
    out = std::numeric_limits<T>::quiet_NaN();
  } else if (!t.empty() && t.front() == '+') {
    // Takes off a single plus, so "++NaN" still fails.
    t.remove_prefix(1);
    if (EqualsOrdinalIgnoreCase(t, "Infinity")) {
      out = inf;
    } else if (EqualsOrdinalIgnoreCase(t, "NaN")) {
      out = std::numeric_limits<T>::quiet_NaN();
    } else {
      return false;
    }
  } else if (!t.empty() && t.front() == '-' && EqualsOrdinalIgnoreCase(t.substr(1), "NaN")) {
    out = std::numeric_limits<T>::quiet_NaN();
  } else {
    return false;
  }
  return true;
}

// Text the scanner rejects gets a second chance as a special symbol; otherwise the digits and
// scale are rebuilt into one normal form for std::from_chars, which rounds correctly and ignores
// the locale.
template <typename T>
ParseStatus ParseReal(std::string_view text, T& out) {
  ScannedReal scanned;
  if (ScanReal(text, scanned) != ParseStatus::Ok) {
    return ParseSpecialSymbol(text, out) ? ParseStatus::Ok : ParseStatus::Format;
  }
  // Beyond these decimal exponents every value overflows or vanishes.
  constexpr long long kOverflowScale = std::is_same_v<T, float> ? 40 : 310;
  constexpr long long kUnderflowScale = std::is_same_v<T, float> ? -50 : -330;

  T magnitude = 0;
  // The empty test comes first so that "0e999" is zero rather than an overflow. With digits
  // present the value lies between 10^(scale-1) and 10^scale, so a double scale of 311 means at
  // least 1E+310, above the largest double.
  if (scanned.digits.empty() || scanned.scale < kUnderflowScale) {
    magnitude = 0;
  } else if (scanned.scale > kOverflowScale) {
    return ParseStatus::Overflow;
  } else {
    // "120.5" becomes "0.1205e3".
    std::string normal = "0." + scanned.digits + "e" + std::to_string(scanned.scale);
    auto [ptr, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), magnitude);
    if (ec == std::errc::result_out_of_range) {
      // The error code does not say which end of the range was missed. Only values near a limit
      // get this far, so the sign of the scale tells huge from tiny.
      if (scanned.scale > 0) return ParseStatus::Overflow;
      magnitude = 0;
    } else if (ec != std::errc() || ptr != normal.data() + normal.size()) {
      return ParseStatus::Format;  // cannot happen for a well-formed normal form
    }
    if (std::isinf(magnitude)) return ParseStatus::Overflow;
  }
  // Negating last, even for zero, is what lets "-0" keep its sign.
  out = scanned.negative ? -magnitude : magnitude;
  return ParseStatus::Ok;
}

}  // namespace

namespace detail {

ParseStatus ParseSigned64(std::string_view text, bool allowLeadingWhite, std::int64_t& out) {
  ScannedInteger scanned;
  ParseStatus s = ScanInteger(text, allowLeadingWhite, scanned);
  if (s != ParseStatus::Ok) return s;
  constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (scanned.negative) {
    if (scanned.magnitude > kMaxPositive + 1) return ParseStatus::Overflow;
    // 2^63 does not fit in int64_t, so the minimum is returned directly instead of being cast and
    // negated.
    out = scanned.magnitude == kMaxPositive + 1 ? std::numeric_limits<std::int64_t>::min()
                                                : -static_cast<std::int64_t>(scanned.magnitude);
  } else {
    if (scanned.magnitude > kMaxPositive) return ParseStatus::Overflow;
    out = static_cast<std::int64_t>(scanned.magnitude);
  }
  return ParseStatus::Ok;
}

ParseStatus ParseUnsigned64(std::string_view text, bool allowLeadingWhite, std::uint64_t& out) {
  ScannedInteger scanned;
  ParseStatus s = ScanInteger(text, allowLeadingWhite, scanned);
  if (s != ParseStatus::Ok) return s;
  if (scanned.negative && scanned.magnitude != 0) return ParseStatus::Overflow;
  out = scanned.magnitude;
  return ParseStatus::Ok;
}

// Call only with a failure: every status except Overflow, even Ok, ends in the format exception,
// which leaves typeName unused.
void ThrowParseFailure(ParseStatus status, const char* typeName) {
  if (status == ParseStatus::Overflow) {
    throw std::out_of_range(std::string("Value was either too large or too small for ") + typeName + ".");
  }
  throw std::invalid_argument("Input string was not in a correct format.");
}

}  // namespace detail

ParseStatus ParseDoubleStatus(std::string_view text, double& out) { return ParseReal(text, out); }
ParseStatus ParseFloatStatus(std::string_view text, float& out) { return ParseReal(text, out); }

std::optional<double> TryParseDouble(std::string_view text) {
  double v = 0;
  if (ParseDoubleStatus(text, v) != ParseStatus::Ok) return std::nullopt;
  return v;
}

std::optional<float> TryParseFloat(std::string_view text) {
  float v = 0;
  if (ParseFloatStatus(text, v) != ParseStatus::Ok) return std::nullopt;
  return v;
}

double ParseDouble(std::string_view text) {
  double v = 0;
  ParseStatus s = ParseDoubleStatus(text, v);
  if (s != ParseStatus::Ok) detail::ThrowParseFailure(s, "a Double");
  return v;
}

float ParseFloat(std::string_view text) {
  float v = 0;
  ParseStatus s = ParseFloatStatus(text, v);
  if (s != ParseStatus::Ok) detail::ThrowParseFailure(s, "a Single");
  return v;
}

}  // namespace hybrid
