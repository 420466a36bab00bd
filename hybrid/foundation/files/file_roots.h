// The root that XTFile's relative paths hang from (bRelativeRoot = true: the
// path is appended to Root() without a separator).
//
// Root() is the older application root: on the desktop the host's data folder
// followed by "/../". The application paths will own it; until then the
// foundation keeps it here, and a fixed root may be set (tests, tools).
// Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hybrid {

class FileRoots {
 public:
  FileRoots() = delete;

  // nullopt returns to the host's data folder + "/../".
  static void SetRoot(std::optional<std::string> root);
  static std::string Root();

  // Root() + strPath when bRelativeRoot, else strPath.
  static std::string Resolve(std::string_view strPath, bool bRelativeRoot);
};

}  // namespace hybrid
