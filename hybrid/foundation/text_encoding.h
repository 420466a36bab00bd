// Text to bytes and back in the encodings the layer's files use, with the
// managed runtime's Encoding and StreamReader behaviour.
//
// Encode*: UTF-8 text to bytes; a byte-order mark is written only when asked
// (GetPreamble + GetBytes). ASCII writes "?" for every character above
// U+007F (one per character, a surrogate pair included).
//
// DecodeText: bytes in a known encoding to UTF-8 text, like
// Encoding.GetString: a byte-order mark at the start is NOT removed (it stays
// in the text as U+FEFF). Ill-formed input becomes U+FFFD: for UTF-8 one per
// maximal ill-formed subpart, for UTF-16 one per lone surrogate and one for a
// trailing odd byte, for UTF-32 one per invalid unit or trailing partial
// unit. ASCII turns every byte above 0x7F into "?".
//
// DecodeTextWithByteOrderMark: the reader's detection (StreamReader with
// byte-order mark detection, File.ReadAllText): EF BB BF is UTF-8, FF FE
// UTF-16 LE, FE FF UTF-16 BE, and when `detectUtf32` is set FF FE 00 00
// UTF-32 LE and 00 00 FE FF UTF-32 BE; the mark is removed. Without a mark the
// `fallback` encoding is used (UTF-8 unless the caller says otherwise, e.g.
// ASCII for update lists or UTF-16 LE for table files).
// IsWellFormedText tells whether DecodeText would replace anything.
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hybrid {

enum class TextEncoding { Ascii, Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE };

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The encoding's byte-order mark (empty for ASCII).
ByteView ByteOrderMarkOf(TextEncoding encoding);

Bytes EncodeText(std::string_view text, TextEncoding encoding, bool withByteOrderMark = false);

std::string DecodeText(ByteView bytes, TextEncoding encoding);

struct DetectedByteOrderMark {
  TextEncoding encoding;
  std::size_t length;  // bytes of the mark
};

std::optional<DetectedByteOrderMark> DetectByteOrderMark(ByteView bytes, bool detectUtf32 = true);

std::string DecodeTextWithByteOrderMark(ByteView bytes, TextEncoding fallback = TextEncoding::Utf8,
                                        bool detectUtf32 = true);

// Whether `bytes` are well-formed text of `encoding`: decoding them replaces
// nothing (no ill-formed UTF-8 subpart, lone surrogate or trailing partial
// unit, no ASCII byte above 0x7F). A byte-order mark is not looked at.
bool IsWellFormedText(ByteView bytes, TextEncoding encoding);

// Views of text held in a std::string or std::string_view as bytes.
inline ByteView AsBytes(std::string_view s) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

}  // namespace hybrid
