/*
 * Walks text as UTF-8 code points and maps each one on its own through the single-character
 * functions, which answer ASCII by arithmetic and ask the C library's wide-character tables for
 * the rest. Both string conversions share one loop and differ only in the mapping passed in. The
 * comparison builds no strings: it decodes both sides in step and stops at the first mismatch.
 */
#include "hybrid/foundation/text_case.h"

#include <locale.h>
#include <wctype.h>

#include "hybrid/foundation/text_unicode.h"

namespace hybrid {

namespace {

// The built-in UTF-8 locale, opened once and never freed (it lives for the
// process, and the _l functions only read it).
locale_t UnicodeLocale() {
  // newlocale returns null when the locale cannot be opened. That result is kept as well, so both
  // mapping functions test for it and return the character unchanged.
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

template <typename MapOne>
std::string MapText(std::string_view text, MapOne mapOne) {
  std::string out;
  out.reserve(text.size());
  ForEachCodePoint(text, [&](const Utf8CodePoint& cp, std::size_t pos) {
    if (!cp.valid) {
      out.append(text.substr(pos, cp.length));
    } else if (cp.value < 0x80) {
      out.push_back(static_cast<char>(mapOne(cp.value)));
    } else {
      AppendUtf8(out, mapOne(cp.value));
    }
  });
  return out;
}

}  // namespace

char32_t ToLowerInvariant(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c == 0x130 || c > 0x10FFFF) return c;
  locale_t loc = UnicodeLocale();
  if (loc == static_cast<locale_t>(nullptr)) return c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
}

char32_t ToUpperInvariant(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  if (c == 0x131 || c > 0x10FFFF) return c;
  locale_t loc = UnicodeLocale();
  if (loc == static_cast<locale_t>(nullptr)) return c;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc));
}

std::string ToLowerInvariant(std::string_view text) {
  return MapText(text, [](char32_t c) { return ToLowerInvariant(c); });
}

std::string ToUpperInvariant(std::string_view text) {
  return MapText(text, [](char32_t c) { return ToUpperInvariant(c); });
}

bool EqualsOrdinalIgnoreCase(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    Utf8CodePoint ca = DecodeUtf8(a, i);
    Utf8CodePoint cb = DecodeUtf8(b, j);
    // An ill-formed subpart stands for U+FFFD, as it would after decoding.
    if (ToUpperInvariant(ca.value) != ToUpperInvariant(cb.value)) return false;
    // Each side advances by its own length, so texts of different byte sizes can match.
    i += ca.length;
    j += cb.length;
  }
  // Both sides must be used up: "ab" against "abc" fails although the shared part agrees.
  return i == a.size() && j == b.size();
}

}  // namespace hybrid
