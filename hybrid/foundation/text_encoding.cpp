#include "hybrid/foundation/text_encoding.h"

#include <bit>
#include <cstring>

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

// UTF-16 to UTF-8 in two passes over the units (the exact output size, then
// the bytes), so large table files decode without per-unit allocation; runs
// of ASCII units are taken four at a time.
struct Utf16Units {
  const std::uint8_t* p;
  std::size_t count;
  bool bigEndian;
  char16_t operator[](std::size_t i) const {
    return bigEndian ? static_cast<char16_t>((p[2 * i] << 8) | p[2 * i + 1])
                     : static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
  }
  // True when units i..i+3 are all below U+0080.
  bool FourAscii(std::size_t i) const {
    std::uint64_t w;
    std::memcpy(&w, p + 2 * i, 8);
    constexpr std::uint64_t kLe = 0xFF80FF80FF80FF80ULL;  // per unit: high byte, bit 7 of low byte
    constexpr std::uint64_t kBe = 0x80FF80FF80FF80FFULL;
    if constexpr (std::endian::native == std::endian::little) {
      return (w & (bigEndian ? kBe : kLe)) == 0;
    } else {
      return (w & (bigEndian ? kLe : kBe)) == 0;
    }
  }
  bool IsPairAt(std::size_t i) const {
    const char16_t u = (*this)[i];
    if (u < 0xD800 || u > 0xDBFF || i + 1 >= count) return false;
    const char16_t v = (*this)[i + 1];
    return v >= 0xDC00 && v <= 0xDFFF;
  }
};

std::string DecodeUtf16(ByteView bytes, bool bigEndian) {
  const Utf16Units units{bytes.data(), bytes.size() / 2, bigEndian};
  const bool odd = bytes.size() % 2 != 0;

  std::size_t size = odd ? 3 : 0;
  for (std::size_t i = 0; i < units.count;) {
    if (i + 4 <= units.count && units.FourAscii(i)) {
      size += 4;
      i += 4;
      continue;
    }
    const char16_t u = units[i];
    if (u < 0x80) {
      size += 1;
    } else if (u < 0x800) {
      size += 2;
    } else if (units.IsPairAt(i)) {
      size += 4;
      ++i;
    } else {
      size += 3;  // other BMP characters, and U+FFFD for a lone surrogate
    }
    ++i;
  }

  std::string text(size, '\0');
  char* out = text.data();
  auto put = [&](unsigned v) { *out++ = static_cast<char>(v); };
  for (std::size_t i = 0; i < units.count;) {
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
      const char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      put(0xF0 | (cp >> 18));
      put(0x80 | ((cp >> 12) & 0x3F));
      put(0x80 | ((cp >> 6) & 0x3F));
      put(0x80 | (cp & 0x3F));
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
    put(0xEF);
    put(0xBF);
    put(0xBD);
  }
  return text;
}

std::string DecodeUtf32(ByteView bytes, bool bigEndian) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  for (; i + 3 < bytes.size(); i += 4) {
    const char32_t u = bigEndian ? (static_cast<char32_t>(bytes[i]) << 24) | (static_cast<char32_t>(bytes[i + 1]) << 16) |
                                       (static_cast<char32_t>(bytes[i + 2]) << 8) | bytes[i + 3]
                                 : (static_cast<char32_t>(bytes[i + 3]) << 24) |
                                       (static_cast<char32_t>(bytes[i + 2]) << 16) |
                                       (static_cast<char32_t>(bytes[i + 1]) << 8) | bytes[i];
    AppendUtf8(text, u);  // surrogates and values above U+10FFFF -> U+FFFD
  }
  if (i < bytes.size()) AppendUtf8(text, kReplacementChar);
  return text;
}

}  // namespace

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
        out.push_back(cp.value < 0x80 ? static_cast<std::uint8_t>(cp.value) : static_cast<std::uint8_t>('?'));
      });
      break;
    case TextEncoding::Utf8: {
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

}  // namespace hybrid
