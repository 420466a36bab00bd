// Temporary: the few text conversions the log and file helpers need, until
// the shared text module offers them. Replace, then delete this file.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/time/wall_clock.h"
#include "hybrid/foundation/text_unicode.h"

namespace hybrid::standin {

// Writes the low byte first, whatever the byte order of the machine.
inline void AppendUtf16LEUnit(std::string& out, char16_t u) {
  out.push_back(static_cast<char>(u & 0xFF));
  out.push_back(static_cast<char>(u >> 8));
}

inline void AppendUtf16LE(std::string& out, std::string_view utf8) {
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    unsigned char c = static_cast<unsigned char>(utf8[pos]);
    // ASCII skips the decoder: 'A' becomes the bytes 41 00.
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      out.push_back('\0');
      ++pos;
      continue;
    }
    Utf8CodePoint cp = DecodeUtf8(utf8, pos);
    pos += cp.length;
    char32_t v = cp.value;
    if (v >= 0x10000) {
      // Values above the 16-bit range become a surrogate pair. U+1F600 less 0x10000 is 0xF600; its
      // top ten bits give 0xD83D and its low ten bits 0xDE00, stored as 3D D8 00 DE.
      v -= 0x10000;
      AppendUtf16LEUnit(out, static_cast<char16_t>(0xD800 + (v >> 10)));
      AppendUtf16LEUnit(out, static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      AppendUtf16LEUnit(out, static_cast<char16_t>(v));
    }
  }
}

// Splits code points as AppendUtf16LE does, but yields native char16_t units instead of
// little-endian bytes.
inline std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  ForEachCodePoint(utf8, [&](const Utf8CodePoint& cp, std::size_t) {
    char32_t v = cp.value;
    if (v >= 0x10000) {
      v -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(v));
    }
  });
  return out;
}

inline std::string Utf16ToUtf8(std::u16string_view units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    // A high surrogate counts only with a low one right behind it; the bound on i + 1 keeps a high
    // surrogate at the end from reading past the view.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // Reverses the split: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
      // ++i consumes the second unit.
      u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // A surrogate without its partner has no valid UTF-8 form, so it is replaced.
      u = kReplacementChar;
    }
    AppendUtf8(out, u);
  }
  return out;
}

// Text bytes decoded by their byte-order mark (UTF-8 without one).
inline std::string DecodeTextBytes(std::span<const std::uint8_t> b) {
  if (b.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    bool le = b[0] == 0xFF;
    std::u16string units;
    for (std::size_t i = 2; i + 1 < b.size(); i += 2)
      units.push_back(static_cast<char16_t>(le ? b[i] | b[i + 1] << 8 : b[i] << 8 | b[i + 1]));
    // An odd size leaves half a unit that the loop did not read. FF FE 41 00 42 decodes to "A"
    // followed by U+FFFD.
    if (b.size() % 2) units.push_back(u'\uFFFD');
    return Utf16ToUtf8(units);
  }
  // The UTF-8 mark is dropped so that it does not show up as a character in the text.
  std::size_t skip = b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF ? 3 : 0;
  return SanitizeUtf8(std::string_view(reinterpret_cast<const char*>(b.data()) + skip, b.size() - skip));
}

// "MM/dd/yyyy HH:mm:ss".
inline std::string LocalDateTimeText(const host::LocalDateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", t.month, t.day, t.year, t.hour, t.minute, t.second);
  return buf;
}

// Returns a view into the caller's text, which must outlive it; text of nothing but white space
// gives an empty view.
inline std::string_view TrimWhite(std::string_view s) {
  while (!s.empty() && IsWhiteSpace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && IsWhiteSpace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

inline std::optional<float> ParseFloat(std::string_view s) {
  s = TrimWhite(s);
  // std::from_chars accepts a leading minus but no plus, so the plus is removed first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  float v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be consumed: "1.5" parses, while "1.5x", an empty text and a value out of
  // range give nullopt.
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

inline std::optional<int> ParseInt(std::string_view s) {
  s = TrimWhite(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Base 10 only, with the same full-match rule: "+42" gives 42, while "12.0" stops at the point
  // and "2147483648" overflows a 32-bit int, so both give nullopt.
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace hybrid::standin
