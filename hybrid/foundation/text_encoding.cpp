/*
 * Converts between byte buffers in several encodings and UTF-8 strings, writing a replacement for
 * what cannot be represented instead of failing. EncodeText goes through code points or UTF-16
 * units and writes them in the requested byte order; DecodeText hands UTF-16 to a decoder built
 * for large input and UTF-32 to a plain loop. DecodeText does not look for a byte order mark, so
 * DecodeTextWithByteOrderMark detects the mark and cuts it off first. Outside ASCII,
 * IsWellFormedText relies on a round trip through both directions.
 */
#include "hybrid/foundation/text_encoding.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "hybrid/foundation/text_unicode.h"
#include "hybrid/foundation/text_utf16.h"

namespace hybrid {

namespace {

constexpr std::uint8_t kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
constexpr std::uint8_t kUtf16LEMark[] = {0xFF, 0xFE};
constexpr std::uint8_t kUtf16BEMark[] = {0xFE, 0xFF};
constexpr std::uint8_t kUtf32LEMark[] = {0xFF, 0xFE, 0x00, 0x00};
constexpr std::uint8_t kUtf32BEMark[] = {0x00, 0x00, 0xFE, 0xFF};

bool StartsWith(ByteView bytes, ByteView prefix) {
  if (bytes.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (bytes[i] != prefix[i]) return false;
  }
  return true;
}

void PutUnit16(Bytes& out, char16_t u, bool bigEndian) {
  const auto lo = static_cast<std::uint8_t>(u & 0xFF);
  const auto hi = static_cast<std::uint8_t>(u >> 8);
  if (bigEndian) {
    out.push_back(hi);
    out.push_back(lo);
  } else {
    out.push_back(lo);
    out.push_back(hi);
  }
}

void PutUnit32(Bytes& out, char32_t u, bool bigEndian) {
  std::uint8_t b[4] = {static_cast<std::uint8_t>(u & 0xFF), static_cast<std::uint8_t>((u >> 8) & 0xFF),
                       static_cast<std::uint8_t>((u >> 16) & 0xFF), static_cast<std::uint8_t>(u >> 24)};
  if (bigEndian) {
    out.insert(out.end(), {b[3], b[2], b[1], b[0]});
  } else {
    out.insert(out.end(), {b[0], b[1], b[2], b[3]});
  }
}

// UTF-16 to UTF-8 for texts of any size (table files run to hundreds of
// megabytes): the exact output size first, in a branch-free pass the
// compiler vectorises, then the bytes, produced in a small buffer on the
// stack and appended to the reserved result, so the result's memory is
// written once and never zero-filled first. Runs of ASCII units are taken
// eight at a time (SSE2) or four at a time.
template <bool BigEndian>
struct Utf16Units {
  // Borrowed bytes that may start at an odd address, which is why units are read through memcpy or
  // byte by byte and not through a char16_t pointer.
  const std::uint8_t* p;
  // Whole units only; an odd last byte is left to the caller.
  std::size_t count;
  char16_t operator[](std::size_t i) const {
    if constexpr (BigEndian == (std::endian::native == std::endian::big)) {
      std::uint16_t u;  // the host's own order: one load
      std::memcpy(&u, p + 2 * i, 2);
      return static_cast<char16_t>(u);
    } else {
      return BigEndian ? static_cast<char16_t>((p[2 * i] << 8) | p[2 * i + 1])
                       : static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    }
  }
  // True when units i..i+3 are all below U+0080.
  bool FourAscii(std::size_t i) const {
    // Reads 8 bytes without a bounds test, so the caller must make sure that i + 4 does not pass
    // count.
    std::uint64_t w;
    std::memcpy(&w, p + 2 * i, 8);
    // The mask holds the nine bits that are zero in an ASCII unit. U+0041 has none of them, U+00E9
    // has bit 7 and U+0141 has a bit in the high byte. The second mask is the same test for units
    // stored opposite to the host's order, which saves swapping them.
    constexpr std::uint64_t kLe = 0xFF80FF80FF80FF80ULL;  // per unit: high byte, bit 7 of low byte
    constexpr std::uint64_t kBe = 0x80FF80FF80FF80FFULL;
    constexpr bool swapped = BigEndian != (std::endian::native == std::endian::big);
    return (w & (swapped ? kBe : kLe)) == 0;
  }
  // A high surrogate in the last unit is no pair, and the test against count keeps the second read
  // inside the data. The sizing and writing passes share this test, so they agree on what a pair
  // is.
  bool IsPairAt(std::size_t i) const {
    const char16_t u = (*this)[i];
    if (u < 0xD800 || u > 0xDBFF || i + 1 >= count) return false;
    const char16_t v = (*this)[i + 1];
    return v >= 0xDC00 && v <= 0xDFFF;
  }
};

template <bool BigEndian>
std::string DecodeUtf16Units(ByteView bytes) {
  const Utf16Units<BigEndian> units{bytes.data(), bytes.size() / 2};
  const bool odd = bytes.size() % 2 != 0;

  // Every unit as if alone (1, 2 or 3 bytes; a surrogate as the 3 bytes of
  // U+FFFD), then a valid pair corrected to its 4 bytes.
  std::size_t size = units.count + (odd ? 3 : 0);
  std::size_t surrogates = 0;
  for (std::size_t i = 0; i < units.count;) {
    // 32-bit counters per block keep the loop narrow enough to vectorise.
    const std::size_t end = units.count - i > 65535 ? i + 65535 : units.count;
    std::uint32_t two = 0, three = 0, sur = 0;
    for (; i < end; ++i) {
      const std::uint16_t u = units[i];
      // Each comparison adds 0 or 1 on top of the one byte already counted per unit: U+0041 stays
      // at 1, U+00E9 comes to 2 and U+20AC to 3.
      two += static_cast<std::uint32_t>(u >= 0x80);
      three += static_cast<std::uint32_t>(u >= 0x800);
      sur += static_cast<std::uint32_t>((u & 0xF800) == 0xD800);
    }
    size += two + three;
    surrogates += sur;
  }
  // This second pass is skipped for text without surrogates. A pair such as D83D DE00 was counted
  // as 3 + 3 bytes but takes 4, hence the 2 taken off, and the extra step keeps the low half from
  // being examined again.
  if (surrogates != 0) {
    for (std::size_t i = 0; i < units.count; ++i) {
      if (units.IsPairAt(i)) {
        size -= 2;
        ++i;
      }
    }
  }

  std::string text;
  text.reserve(size);
  constexpr std::size_t kChunk = 16384;
  char buf[kChunk];
  std::size_t used = 0;
  auto put = [&](unsigned v) { buf[used++] = static_cast<char>(v); };
  for (std::size_t i = 0; i < units.count;) {
    // Checked once per turn, before any branch writes. No branch adds more than 8 bytes, so a
    // buffer holding kChunk - 8 bytes can still take one more turn.
    if (used > kChunk - 8) {  // room for eight ASCII units or one character
      text.append(buf, used);
      used = 0;
    }
#if defined(__SSE2__)
    if constexpr (!BigEndian && std::endian::native == std::endian::little) {
      if (i + 8 <= units.count) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units.p + 2 * i));
        const __m128i high = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80)));
        // All 16 mask bits are set only when bits 7 to 15 are zero in all eight units. Packing
        // then narrows each unit to one byte without changing its value, and the low 8 bytes are
        // stored.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF) {
          _mm_storel_epi64(reinterpret_cast<__m128i*>(buf + used), _mm_packus_epi16(v, v));
          used += 8;
          i += 8;
          continue;
        }
      }
    }
#endif
    // Takes ASCII runs the eight-unit step did not, such as a short run before an accented letter,
    // and is the fast path where that step is not compiled in.
    if (i + 4 <= units.count && units.FourAscii(i)) {
      for (std::size_t k = 0; k < 4; ++k) put(units[i + k]);
      i += 4;
      continue;
    }
    const char16_t u = units[i];
    if (u < 0x80) {
      put(u);
    } else if (u < 0x800) {
      put(0xC0 | (u >> 6));
      put(0x80 | (u & 0x3F));
    } else if (units.IsPairAt(i)) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80.
      const char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      put(0xF0 | (cp >> 18));
      put(0x80 | ((cp >> 12) & 0x3F));
      put(0x80 | ((cp >> 6) & 0x3F));
      put(0x80 | (cp & 0x3F));
      // Steps over the low half; the increment at the end of the loop covers the high one.
      ++i;
    } else {
      const char16_t c = (u >= 0xD800 && u <= 0xDFFF) ? char16_t{0xFFFD} : u;  // lone surrogate
      put(0xE0 | (c >> 12));
      put(0x80 | ((c >> 6) & 0x3F));
      put(0x80 | (c & 0x3F));
    }
    ++i;
  }
  if (odd) {  // a trailing odd byte
    // The last turn of the loop may have left the buffer nearly full, so room is checked again.
    // The three bytes are U+FFFD, matching the 3 added to the size.
    if (used > kChunk - 8) {
      text.append(buf, used);
      used = 0;
    }
    put(0xEF);
    put(0xBF);
    put(0xBD);
  }
  text.append(buf, used);
  return text;
}

std::string DecodeUtf16(ByteView bytes, bool bigEndian) {
  return bigEndian ? DecodeUtf16Units<true>(bytes) : DecodeUtf16Units<false>(bytes);
}

std::string DecodeUtf32(ByteView bytes, bool bigEndian) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  // Written as i + 3 < size because size - 3 would wrap around for inputs shorter than three
  // bytes.
  for (; i + 3 < bytes.size(); i += 4) {
    const char32_t u = bigEndian ? (static_cast<char32_t>(bytes[i]) << 24) | (static_cast<char32_t>(bytes[i + 1]) << 16) |
                                       (static_cast<char32_t>(bytes[i + 2]) << 8) | bytes[i + 3]
                                 : (static_cast<char32_t>(bytes[i + 3]) << 24) |
                                       (static_cast<char32_t>(bytes[i + 2]) << 16) |
                                       (static_cast<char32_t>(bytes[i + 1]) << 8) | bytes[i];
    AppendUtf8(text, u);  // surrogates and values above U+10FFFF -> U+FFFD
  }
  // One, two or three leftover bytes all become a single U+FFFD.
  if (i < bytes.size()) AppendUtf8(text, kReplacementChar);
  return text;
}

}  // namespace

// The returned view points at constant arrays that live as long as the program. ASCII has no mark
// and gives an empty view, so EncodeText adds nothing for it.
ByteView ByteOrderMarkOf(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8:
      return kUtf8Mark;
    case TextEncoding::Utf16LE:
      return kUtf16LEMark;
    case TextEncoding::Utf16BE:
      return kUtf16BEMark;
    case TextEncoding::Utf32LE:
      return kUtf32LEMark;
    case TextEncoding::Utf32BE:
      return kUtf32BEMark;
    case TextEncoding::Ascii:
      break;
  }
  return {};
}

Bytes EncodeText(std::string_view text, TextEncoding encoding, bool withByteOrderMark) {
  Bytes out;
  if (withByteOrderMark) {
    ByteView mark = ByteOrderMarkOf(encoding);
    out.assign(mark.begin(), mark.end());
  }
  switch (encoding) {
    case TextEncoding::Ascii:
      out.reserve(out.size() + text.size());
      ForEachCodePoint(text, [&](const Utf8CodePoint& cp, std::size_t) {
        // One question mark per code point: the two bytes of "é" give a single '?'.
        out.push_back(cp.value < 0x80 ? static_cast<std::uint8_t>(cp.value) : static_cast<std::uint8_t>('?'));
      });
      break;
    case TextEncoding::Utf8: {
      // Ill-formed input is repaired first, so the output bytes are well-formed UTF-8.
      const std::string clean = SanitizeUtf8(text);
      out.insert(out.end(), clean.begin(), clean.end());
      break;
    }
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE: {
      const bool be = encoding == TextEncoding::Utf16BE;
      const std::u16string units = Utf8ToUtf16(text);
      out.reserve(out.size() + units.size() * 2);
      for (char16_t u : units) PutUnit16(out, u, be);
      break;
    }
    case TextEncoding::Utf32LE:
    case TextEncoding::Utf32BE: {
      const bool be = encoding == TextEncoding::Utf32BE;
      ForEachCodePoint(text, [&](const Utf8CodePoint& cp, std::size_t) { PutUnit32(out, cp.value, be); });
      break;
    }
  }
  return out;
}

std::string DecodeText(ByteView bytes, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Ascii: {
      std::string text(bytes.begin(), bytes.end());
      for (char& c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
      }
      return text;
    }
    case TextEncoding::Utf8:
      return SanitizeUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    case TextEncoding::Utf16LE:
      return DecodeUtf16(bytes, false);
    case TextEncoding::Utf16BE:
      return DecodeUtf16(bytes, true);
    case TextEncoding::Utf32LE:
      return DecodeUtf32(bytes, false);
    case TextEncoding::Utf32BE:
      return DecodeUtf32(bytes, true);
  }
  return {};
}

std::optional<DetectedByteOrderMark> DetectByteOrderMark(ByteView bytes, bool detectUtf32) {
  // The UTF-32 marks come first because FF FE 00 00 also starts with the UTF-16 mark FF FE. With
  // detectUtf32 off, those bytes are taken as UTF-16LE with a mark of length 2, and the two zero
  // bytes decode to U+0000.
  if (detectUtf32 && StartsWith(bytes, kUtf32LEMark)) return DetectedByteOrderMark{TextEncoding::Utf32LE, 4};
  if (detectUtf32 && StartsWith(bytes, kUtf32BEMark)) return DetectedByteOrderMark{TextEncoding::Utf32BE, 4};
  if (StartsWith(bytes, kUtf8Mark)) return DetectedByteOrderMark{TextEncoding::Utf8, 3};
  if (StartsWith(bytes, kUtf16LEMark)) return DetectedByteOrderMark{TextEncoding::Utf16LE, 2};
  if (StartsWith(bytes, kUtf16BEMark)) return DetectedByteOrderMark{TextEncoding::Utf16BE, 2};
  return std::nullopt;
}

std::string DecodeTextWithByteOrderMark(ByteView bytes, TextEncoding fallback, bool detectUtf32) {
  if (auto mark = DetectByteOrderMark(bytes, detectUtf32)) {
    return DecodeText(bytes.subspan(mark->length), mark->encoding);
  }
  return DecodeText(bytes, fallback);
}

bool IsWellFormedText(ByteView bytes, TextEncoding encoding) {
  if (encoding == TextEncoding::Ascii) {
    for (std::uint8_t b : bytes)
      if (b > 0x7F) return false;
    return true;
  }
  // Well-formed input is the one whose decoding encodes back to the same
  // bytes: every replacement writes EF BF BD (or its UTF-16/32 form) where
  // the ill-formed bytes stood.
  const Bytes again = EncodeText(DecodeText(bytes, encoding), encoding);
  // Sizes are compared first since std::equal reads as many bytes as again holds. A U+FFFD
  // properly encoded in the input survives the round trip and counts as well-formed; a UTF-16 text
  // with an odd last byte comes back one byte longer and does not.
  return again.size() == bytes.size() && std::equal(again.begin(), again.end(), bytes.begin());
}

}  // namespace hybrid
