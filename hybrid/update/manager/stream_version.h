// The packaged version file StreamVersion.txt, read by the update manager's
// first-start check: its text (UTF-16 little-endian in the package, the
// mark skipped) with trailing "\r" and "\n" removed is split at ":" into the
// packaged resource version, the number of files of the packaged archive
// (decimal int32) and, only when there are exactly three pieces, the
// archive's size in bytes (decimal int64; 0 without it). A text whose file
// count or size does not read is no version file. Pure function; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hybrid {

struct StreamVersionInfo {
  std::string version;
  std::int32_t files = 0;
  std::int64_t bytes = 0;
};

// `text` with its line ends still on; nullopt when it does not read.
std::optional<StreamVersionInfo> ParseStreamVersionText(std::string text);

}  // namespace hybrid
