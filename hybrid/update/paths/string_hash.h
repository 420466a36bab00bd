// The 32-bit string hash that keys and file names are built from: the merged
// special-configuration file name, the update plan's keys, the merged file's
// keys and hashed bundle names. Stored files and servers hold these values,
// so the hash is fixed for all time and must not follow any library's
// string hash.
//
// Two accumulators start at 5381; the text's UTF-16 code units are taken in
// pairs, the first of each pair updating the first accumulator and the second
// the second, each update being accumulator * 33 XOR unit with 32-bit
// wrap-around; the walk stops at the end of the text or at a unit of value 0.
// The result is first + second * 1566083941 (32-bit wrap-around, signed).
// StringHash("SpecailConfig") is 190166455. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace hybrid {

// Over the UTF-16 units of UTF-8 text (text_utf16.h).
std::int32_t StringHash(std::string_view utf8);
std::int32_t StringHash(std::u16string_view utf16);

}  // namespace hybrid
