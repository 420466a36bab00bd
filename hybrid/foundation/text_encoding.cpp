#include "hybrid/foundation/text_encoding.h"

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

std::string DecodeUtf16(ByteView bytes, bool bigEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t u = bigEndian ? static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1])
                                 : static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    units.push_back(u);
  }
  std::string text = Utf16ToUtf8(units);  // lone surrogates -> U+FFFD
  if (bytes.size() % 2 != 0) AppendUtf8(text, kReplacementChar);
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
