// Unicode basics shared by the text helpers: reading and writing code points
// in UTF-8 and the white-space class of the managed runtime.
//
// Text is UTF-8 in memory. Ill-formed UTF-8 is read the way the managed
// runtime's UTF-8 decoder reads it: every maximal ill-formed subpart (a lead
// byte plus the continuation bytes that were still acceptable) counts as one
// U+FFFD, so counting, cutting and re-encoding agree with each other.
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hybrid {

inline constexpr char32_t kReplacementChar = U'\uFFFD';

struct Utf8CodePoint {
  char32_t value;      // the scalar value, or U+FFFD for an ill-formed subpart
  std::size_t length;  // bytes taken from the text (at least 1)
  bool valid;          // false when value stands for an ill-formed subpart
};

// Reads the code point that starts at byte `pos` (pos < text.size()).
Utf8CodePoint DecodeUtf8(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of `cp`; surrogates and values above U+10FFFF are
// written as U+FFFD.
void AppendUtf8(std::string& out, char32_t cp);

// The same text with every ill-formed subpart replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view text);

// The managed runtime's Char.IsWhiteSpace: U+0009..U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
// (U+200B and U+FEFF are not white space.)
constexpr bool IsWhiteSpace(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  if (c == 0x85 || c == 0xA0 || c == 0x1680) return true;
  if (c >= 0x2000 && c <= 0x200A) return true;
  return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Visits every code point of `text` in order: fn(const Utf8CodePoint&, pos).
template <typename Fn>
void ForEachCodePoint(std::string_view text, Fn&& fn) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    Utf8CodePoint cp = DecodeUtf8(text, pos);
    fn(cp, pos);
    pos += cp.length;
  }
}

}  // namespace hybrid
