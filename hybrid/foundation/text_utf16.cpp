/*
 * Applies UTF-16 counting rules to UTF-8 text by converting, working on code units, and converting
 * back where text is returned. Substring and search calls convert their whole input each time, so
 * their cost grows with the text even for a small cut. Utf16Length only counts and builds no
 * string.
 */
#include "hybrid/foundation/text_utf16.h"

#include <stdexcept>

#include "hybrid/foundation/text_unicode.h"

namespace hybrid {

namespace {

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    // The 20 bits left after the subtraction are split ten and ten. U+1F600 leaves 0xF600, which
    // gives 0xD83D and 0xDE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

std::u16string CodeUnitsOf(char32_t value) {
  std::u16string units;
  AppendUtf16(units, value);
  return units;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // No code point yields more units than it has bytes, so this is an upper bound.
  out.reserve(utf8.size());
  ForEachCodePoint(utf8, [&](const Utf8CodePoint& cp, std::size_t) { AppendUtf16(out, cp.value); });
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t u = utf16[i];
    // The bound on i + 1 is tested before the next unit is read, so a high surrogate at the very
    // end falls to the else branch.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
      // Steps over the low half, which would otherwise be written again as U+FFFD.
      ++i;
    } else {
      AppendUtf8(out, u);  // a lone surrogate turns into U+FFFD here
    }
  }
  return out;
}

std::size_t Utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  ForEachCodePoint(utf8, [&](const Utf8CodePoint& cp, std::size_t) { units += cp.value >= 0x10000 ? 2 : 1; });
  return units;
}

std::string Utf16Substring(std::string_view utf8, std::size_t start) {
  const std::u16string units = Utf8ToUtf16(utf8);
  // A start equal to the length is allowed and gives the empty text.
  if (start > units.size()) throw std::out_of_range("startIndex cannot be larger than length of string.");
  return Utf16ToUtf8(std::u16string_view(units).substr(start));
}

std::string Utf16Substring(std::string_view utf8, std::size_t start, std::size_t length) {
  const std::u16string units = Utf8ToUtf16(utf8);
  if (start > units.size()) throw std::out_of_range("startIndex cannot be larger than length of string.");
  // Compares with the units left instead of adding start and length, a sum that could wrap around.
  // The check above must come first, or the subtraction itself would wrap.
  if (length > units.size() - start) throw std::out_of_range("Index and length must refer to a location within the string.");
  return Utf16ToUtf8(std::u16string_view(units).substr(start, length));
}

std::ptrdiff_t Utf16IndexOf(std::string_view text, std::string_view value, std::size_t startIndex) {
  const std::u16string t = Utf8ToUtf16(text);
  if (startIndex > t.size()) throw std::out_of_range("Index was out of range.");
  // Both sides are converted the same way, so ill-formed bytes in value match any U+FFFD in the
  // text.
  const std::size_t hit = t.find(Utf8ToUtf16(value), startIndex);
  return hit == std::u16string::npos ? -1 : static_cast<std::ptrdiff_t>(hit);
}

std::ptrdiff_t Utf16IndexOf(std::string_view text, char32_t value, std::size_t startIndex) {
  const std::u16string t = Utf8ToUtf16(text);
  if (startIndex > t.size()) throw std::out_of_range("Index was out of range.");
  // A value above U+FFFF is searched as its surrogate pair, and the result is the index of the
  // high half.
  const std::size_t hit = t.find(CodeUnitsOf(value), startIndex);
  return hit == std::u16string::npos ? -1 : static_cast<std::ptrdiff_t>(hit);
}

std::ptrdiff_t Utf16LastIndexOf(std::string_view text, std::string_view value) {
  const std::u16string t = Utf8ToUtf16(text);
  if (value.empty()) return static_cast<std::ptrdiff_t>(t.size());
  const std::size_t hit = t.rfind(Utf8ToUtf16(value));
  return hit == std::u16string::npos ? -1 : static_cast<std::ptrdiff_t>(hit);
}

std::ptrdiff_t Utf16LastIndexOf(std::string_view text, char32_t value) {
  const std::u16string t = Utf8ToUtf16(text);
  const std::size_t hit = t.rfind(CodeUnitsOf(value));
  // The cast is reached only for a real hit; npos is turned into -1 first.
  return hit == std::u16string::npos ? -1 : static_cast<std::ptrdiff_t>(hit);
}

}  // namespace hybrid
