/*
 * Turns raw text into address text one byte at a time, so a multi-byte UTF-8 character comes out
 * as several escapes. The path escaper and the address escaper share the hex writer and differ in
 * which bytes they let through. Adding a default scheme is a separate step that looks only at the
 * start of the text and escapes nothing.
 */
#include "hybrid/update/paths/url_escape.h"

namespace hybrid {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool IsAlpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsHex(unsigned char c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool IsUnreserved(unsigned char c) { return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// Taking c as unsigned keeps both table indexes within 0 to 15; '#' is 0x23, which gives "%23".
void AppendEscaped(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0x0F]);
}

// Characters an address may hold as they are (RFC 3986: unreserved,
// reserved except "#", and "%" of an escape).
bool AllowedInAddress(unsigned char c) {
  if (IsUnreserved(c)) return true;
  switch (c) {
    case ':': case '/': case '?': case '[': case ']': case '@':
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

// The length of "scheme://" at the start of `address`, or 0.
std::size_t SchemeLength(std::string_view address) {
  std::size_t i = 0;
  if (address.empty() || !IsAlpha(static_cast<unsigned char>(address[0]))) return 0;
  while (i < address.size()) {
    const auto c = static_cast<unsigned char>(address[i]);
    if (!(IsAlpha(c) || IsDigit(c) || c == '+' || c == '-' || c == '.')) break;
    ++i;
  }
  return address.substr(i, 3) == "://" ? i + 3 : 0;
}

}  // namespace

std::string EscapeUrlPath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c) || c == '/')
      out.push_back(ch);
    else
      AppendEscaped(out, c);
  }
  return out;
}

std::string EscapeAddress(std::string_view address) {
  std::string out;
  out.reserve(address.size());
  for (std::size_t i = 0; i < address.size(); ++i) {
    const auto c = static_cast<unsigned char>(address[i]);
    // Only the '%' is copied here; its two hex digits pass as unreserved characters on the next
    // turns. A cut-off "%2" at the end fails the length test and becomes "%252".
    if (c == '%' && i + 2 < address.size() && IsHex(static_cast<unsigned char>(address[i + 1])) && IsHex(static_cast<unsigned char>(address[i + 2]))) {
      out.push_back('%');
    } else if (AllowedInAddress(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      AppendEscaped(out, c);
    }
  }
  return out;
}

std::string WithDefaultScheme(std::string_view address) {
  if (address.empty() || SchemeLength(address) > 0) return std::string(address);
  const char first = address.front();
  if (first == '/' || first == '.' || first == '~') return std::string(address);
  return "http://" + std::string(address);
}

}  // namespace hybrid
