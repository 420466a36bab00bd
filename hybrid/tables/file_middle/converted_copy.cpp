/*
 * Turns a text into the byte layout of a converted copy and back: a length field, a digest text,
 * then the text itself. The encoder builds the whole buffer and fills in the length last; the
 * decoder skips the digest and lets the length field decide where the text ends.
 */
#include "hybrid/tables/file_middle/converted_copy.h"

#include <algorithm>

#include "hybrid/foundation/log/tcfc_helpers.h"
#include "hybrid/foundation/text_encoding.h"

namespace hybrid {

namespace {

void PutInt32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::int32_t GetInt32(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes[at + static_cast<std::size_t>(i)]) << (8 * i);
  return static_cast<std::int32_t>(v);
}

}  // namespace

std::vector<std::uint8_t> EncodeConvertedCopy(std::string_view text, bool bUnicode, std::string_view digestSuffix) {
  const TextEncoding enc = bUnicode ? TextEncoding::Utf16LE : TextEncoding::Utf8;
  // The digest covers the text as passed in, before it is encoded, so both encodings of a text
  // carry the same digits.
  std::string digest = TCFC::getMD5Str(std::string(text) + std::string(digestSuffix));
  Bytes digestBytes = EncodeText(digest, enc);
  Bytes textBytes = EncodeText(text, enc);
  std::vector<std::uint8_t> out(4);
  out.insert(out.end(), digestBytes.begin(), digestBytes.end());
  out.insert(out.end(), textBytes.begin(), textBytes.end());
  PutInt32(out, 0, static_cast<std::uint32_t>(out.size()));
  return out;
}

ConvertedCopyText DecodeConvertedCopy(std::span<const std::uint8_t> bytes, bool bHeader, bool bUnicode) {
  ConvertedCopyText r;
  r.fileLength = static_cast<std::int64_t>(bytes.size());
  r.declaredLength = r.fileLength;
  std::int64_t start = 0;
  if (bHeader) {
    r.declaredLength = bytes.size() >= 4 ? GetInt32(bytes, 0) : 0;
    start = bUnicode ? kConvertedHeaderUnicode : kConvertedHeaderUtf8;
  }
  r.lengthMismatch = r.declaredLength != r.fileLength;
  // A UTF-8 copy of 50 bytes that declares 45 yields bytes 36 to 44; one that declares 60 is read
  // to its real end, and a negative or too small value leaves the text empty.
  const std::int64_t end = std::clamp<std::int64_t>(r.declaredLength, 0, r.fileLength);
  if (end > start) {
    auto body = bytes.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    r.text = DecodeText(body, bUnicode ? TextEncoding::Utf16LE : TextEncoding::Utf8);
  }
  return r;
}

}  // namespace hybrid
