/*
 * Percent-encodes text byte by byte after SanitizeUtf8 has made it well-formed, so U+00E9 (bytes
 * C3 A9) becomes "%C3%A9".
 */
#include "hybrid/foundation/text_uri_escape.h"

#include "hybrid/foundation/text_unicode.h"

namespace hybrid {

std::string EscapeDataString(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string clean = SanitizeUtf8(text);
  std::string out;
  // Three output bytes per input byte is the worst case, so the string does not grow again.
  out.reserve(clean.size() * 3);
  for (char ch : clean) {
    // Must be unsigned: a negative char would give a bad index into kHex.
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '_' || c == '.' || c == '~';
    if (unreserved) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

}  // namespace hybrid
