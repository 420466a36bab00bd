// The path join of the resource-update paths, used for local files and
// remote addresses alike:
//
//   PathJoin("a", "")        -> "a"         PathJoin("", "b")   -> "b"
//   PathJoin("a", "/b")      -> "/b"        PathJoin("a/", "b") -> "a/b"
//   PathJoin("http://h", "VersionList.txt") -> "http://h/VersionList.txt"
//
// Only "/" counts as a separator (a "\" is neither added nor recognised;
// CResPath::Correct turns those into "/" afterwards). The join does not look
// at "..", drive letters or schemes: callers that join paths read from files
// or servers check those paths first. Pure function; any thread.
#pragma once

#include <string>
#include <string_view>

namespace hybrid {

std::string PathJoin(std::string_view a, std::string_view b);

}  // namespace hybrid
