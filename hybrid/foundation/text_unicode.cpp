/*
 * Decodes and encodes single code points and builds the clean-up of whole texts on them.
 * DecodeUtf8 reports how many bytes it took, and ForEachCodePoint advances by that length, so a
 * length of at least 1 is what makes the walk end. SanitizeUtf8 uses that walk and calls
 * AppendUtf8 for the replacements.
 */
#include "hybrid/foundation/text_unicode.h"

#include <cstdint>

namespace hybrid {

namespace {

bool IsContinuation(unsigned char b, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
  return b >= lo && b <= hi;
}

}  // namespace

Utf8CodePoint DecodeUtf8(std::string_view text, std::size_t pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const unsigned char b0 = s[pos];
  if (b0 < 0x80) return {b0, 1, true};

  // Sequence length and the range allowed for the second byte (which rules
  // out overlong forms, surrogates and values above U+10FFFF).
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    cp = b0 & 0x0F;
    // The narrowed bounds apply to the second byte only; later bytes use the full 0x80 to 0xBF
    // range.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Stray continuation bytes, 0xC0, 0xC1 and 0xF5 upward cannot start a sequence, so one byte is
    // taken.
    return {kReplacementChar, 1, false};
  }

  std::size_t len = 1;
  while (len < need) {
    if (pos + len >= n) return {kReplacementChar, len, false};
    const unsigned char b = s[pos + len];
    const bool ok = len == 1 ? IsContinuation(b, lo, hi) : IsContinuation(b);
    // The offending byte is not counted, so the next read starts on it: E2 41 gives one U+FFFD of
    // length 1, then "A".
    if (!ok) return {kReplacementChar, len, false};
    // Each continuation byte adds six bits. E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
    ++len;
  }
  return {cp, len, true};
}

void AppendUtf8(std::string& out, char32_t cp) {
  // Replacing first leaves only encodable values for the length branches below.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacementChar;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string SanitizeUtf8(std::string_view text) {
  std::string out;
  // A starting size only: one stray byte grows to the three bytes of U+FFFD.
  out.reserve(text.size());
  ForEachCodePoint(text, [&](const Utf8CodePoint& cp, std::size_t pos) {
    if (cp.valid) {
      out.append(text.substr(pos, cp.length));
    } else {
      AppendUtf8(out, kReplacementChar);
    }
  });
  return out;
}

}  // namespace hybrid
