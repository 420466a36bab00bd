// The local resource-version file (CResPath::GetLocalPath("LocalVersion.txt")):
// the UTF-8 text "abcdef\n" + "version:" + version, without a line end after
// it; scrambled on disk. These functions work on descrambled bytes. Pure
// functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hybrid {

std::vector<std::uint8_t> EncodeLocalVersion(std::string_view szVersion);

// The text split at LF must give at least two parts (else a failed check,
// CheckError); the second part without its trailing CR and LF characters is
// split at ":" and the result is the only piece when there is one, else the
// second piece.
std::string DecodeLocalVersion(std::span<const std::uint8_t> bytes);

}  // namespace hybrid
