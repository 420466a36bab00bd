// The check every path read from an update list or named by a server must
// pass before it is joined below the local resource tree: such a path is
// relative to the tree and must stay inside it.
//
// Refused: the empty path (it names the tree itself, no file), an absolute
// path ("/x", "\x", "//host/x"), a path with a drive letter or any other ":"
// ("C:x", "C:/x"), a path with a ".." part (with "/" or "\" as separator),
// and a path holding a NUL or another control character (it would name a
// different file than the text shows). Everything else, "a/./b" included,
// stays inside the tree. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hybrid {

// nullopt when the path stays inside its folder, else why not.
std::optional<std::string> UpdatePathRefusal(std::string_view path);

inline bool IsSafeUpdatePath(std::string_view path) { return !UpdatePathRefusal(path); }

}  // namespace hybrid
