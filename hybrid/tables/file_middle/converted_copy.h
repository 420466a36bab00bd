// The converted local copy of a text file, as written by
// CFileMiddle::TransFileText and read by CFileMiddle::LoadTextFromFile
// (all integers little-endian; the whole file is scrambled on disk):
//
//   offset 0        int32   total length of the file in bytes, this field
//                           included
//   offset 4        64/32   digest text: the 32 lower-case hexadecimal digits
//                           of MD5(text + digest suffix), encoded like the
//                           text (64 bytes UTF-16 LE, 32 bytes UTF-8)
//   offset 68/36    rest    the text, without byte-order mark
//
// Table files are UTF-16 LE, every other text UTF-8. Readers skip the digest
// without checking it. These functions work on descrambled bytes. Pure
// functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hybrid {

inline constexpr int kConvertedHeaderUnicode = 4 + 64;
inline constexpr int kConvertedHeaderUtf8 = 4 + 32;

// The unscrambled bytes of a converted copy of `text`.
std::vector<std::uint8_t> EncodeConvertedCopy(std::string_view text, bool bUnicode, std::string_view digestSuffix);

struct ConvertedCopyText {
  std::string text;
  std::int64_t fileLength = 0;      // bytes given
  std::int64_t declaredLength = 0;  // the length field (the file length without a header)
  bool lengthMismatch = false;      // declaredLength != fileLength
};

// Reads a (descrambled) copy. With bHeader the declared length comes from the
// first four bytes (a file shorter than four bytes declares 0) and the text
// starts behind the header; without it the whole buffer is text. The text
// runs from its start up to the declared length, never past the end of the
// buffer; it is UTF-16 LE when bUnicode, else UTF-8. A byte-order mark at the
// start of a header-less buffer stays in the text as U+FEFF.
ConvertedCopyText DecodeConvertedCopy(std::span<const std::uint8_t> bytes, bool bHeader, bool bUnicode);

}  // namespace hybrid
