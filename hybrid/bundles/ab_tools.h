// ABTools: the file names of the game code's own bundles below "Res".
//
// GetAssetPathHash(path) is the path's folder, "/", its file name without
// extension and its extension (".ab" when it has none): "ui/login" gives
// "ui/login.ab", "ui/login.ab" stays. A path without a folder gives the bare
// file name ("login.ab"), never a leading "/". With IsHash on, the file name
// is replaced by the decimal text of the shared string hash
// (hybrid/update/paths/string_hash.h) of the lower-cased file name:
// "ui/Login.ab" gives "ui/<StringHash("login")>.ab". "\" counts as "/".
// Pure functions over one process-wide switch; main thread for the switch.
#pragma once

#include <string>
#include <string_view>

namespace hybrid {

class ABTools {
 public:
  ABTools() = delete;

  // Hashed file names; off by default.
  static inline bool IsHash = false;

  static std::string GetAssetPathHash(std::string_view path);
};

}  // namespace hybrid
