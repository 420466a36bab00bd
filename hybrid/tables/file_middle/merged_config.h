// The merged special-configuration file: many small configuration texts in
// one file (all integers little-endian; the whole file is scrambled on disk):
//
//   int32                 header size = 9 * entries + 4, also the offset of
//                         the first data byte
//   entries * 9 bytes     key length (1 byte), data start (int32), data end
//                         (int32, inclusive: the entry's last byte)
//   data                  per entry, in table order: the UTF-8 key followed
//                         at once by the UTF-8 text
//
// Keys are resource paths (forward slashes, no extension): plain ASCII of at
// most 255 characters, so the length byte counts both characters and bytes.
// These functions work on descrambled bytes. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hybrid {

struct MergedConfigEntry {
  std::string key;
  std::string text;
};

// The unscrambled file. A key that is not ASCII or longer than 255 bytes
// throws CheckError (the length byte could not describe it).
std::vector<std::uint8_t> EncodeMergedConfig(const std::vector<MergedConfigEntry>& entries);

struct MergedConfigParse {
  std::vector<MergedConfigEntry> entries;
  // One text per entry that was skipped because its table row or its data
  // range lies outside the file (or runs backwards).
  std::vector<std::string> problems;
};

// Reads every entry whose table row and data lie inside the file. A header
// size of 8 or less means no entries; a table that claims more rows than the
// file holds is read as far as the file goes.
MergedConfigParse DecodeMergedConfig(std::span<const std::uint8_t> bytes);

}  // namespace hybrid
