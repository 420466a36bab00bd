/*
 * Turns the bytes of a table held in memory into text, dropping a two-byte order mark before the
 * UTF-16 decode.
 */
#include "hybrid/tables/loader/tbl_mem_text.h"

#include "hybrid/foundation/text_encoding.h"

namespace hybrid::tbl_mem {

std::string DecodeTableBytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
    bytes = bytes.subspan(2);
  }
  return DecodeText(bytes, TextEncoding::Utf16LE);
}

}  // namespace hybrid::tbl_mem
