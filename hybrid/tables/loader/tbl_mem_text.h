// The byte form of a table handed to the loaders' LoadFromMem: UTF-16
// little-endian, with an optional leading two-byte mark (FF FE, or FE FF,
// which is skipped as well although the text is still read little-endian).
// A trailing odd byte and lone surrogates decode to U+FFFD, as the managed
// runtime's UTF-16 decoder gives them. Pure; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace hybrid::tbl_mem {

std::string DecodeTableBytes(std::span<const std::uint8_t> bytes);

}  // namespace hybrid::tbl_mem
