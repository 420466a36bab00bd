// Maps a decoded request path onto a file below the served folder.
//
// The request path is taken segment by segment: empty and "." segments are
// skipped; a ".." segment, a segment holding a backslash, a colon (drive
// letters, alternate streams) or a NUL byte refuses the whole path, so no
// spelling of a request reaches outside the folder. A resolved path that
// leaves the folder through a symbolic link is refused too. Any thread.
#pragma once

#include <filesystem>
#include <string_view>

namespace devserver {

struct ServedPath {
  enum class Kind { File, Missing, Refused };
  Kind kind = Kind::Missing;
  std::filesystem::path file;  // File: the regular file to serve
};

// `root` must be an absolute, canonical folder (DevServer makes it so).
ServedPath ResolveServedPath(const std::filesystem::path& root, std::string_view requestPath);

}  // namespace devserver
