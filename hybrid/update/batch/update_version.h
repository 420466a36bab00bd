// The order of resource versions as the update lists use it: dotted decimal
// texts of two to four non-negative numbers ("1.0", "1.0.2", "1.0.2.7"),
// compared part by part, a missing part smaller than any present one (so
// "1.0.0" is newer than "1.0").
//
// IsNewerVersion(old, new) follows the layer's VersionMax rule: true when new
// is greater; when either text is no version it writes the debug line
// "##VersionMax Error szOld = {0},szNew = {1}" and an error log with the
// reason, and answers true. Callers that must not treat an unreadable
// version as newer test it with ReadVersion first.
// Pure apart from the logs; any thread.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace hybrid {

struct UpdateVersionNumber {
  // Absent parts are -1, which orders them below every present part.
  std::array<std::int32_t, 4> parts{-1, -1, -1, -1};
  auto operator<=>(const UpdateVersionNumber&) const = default;
};

std::optional<UpdateVersionNumber> ReadVersion(std::string_view text);

bool IsNewerVersion(std::optional<std::string_view> szOld, std::optional<std::string_view> szNew);

}  // namespace hybrid
