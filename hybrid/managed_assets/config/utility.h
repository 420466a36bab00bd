// Where a bundle lies per load mode, and the asset system's small string
// helpers.
//
//   Utility::AssetPathToAssetBundleName("Assets/UI/Icon.png")   // "assets/ui/icon.png.ab" without a redirect
//   Utility::AssetBundleNameToAssetBundlePath("ui/main.ab", ResourcesLoadMode::AssetBundle_StreamingAssets)
//       // <streaming assets>/MAB/ui/main.ab
//
// Bundle names come from the version index and the manifest, which arrive
// with downloads: a name that would leave the bundle folder (a ".." part, an
// absolute path, a drive letter) resolves to no path, with a log line.
// Main thread only (StringConcat shares one buffer).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/object.h"
#include "hybrid/managed_assets/config/game_config.h"

namespace hybrid::ManagedAssets {

class Utility {
 public:
  Utility() = delete;

  // Every "\" replaced by "/".
  static std::string LeftSlash(std::string_view origin);

  static std::string GetAssetLoadRoot(ResourcesLoadMode mode);
  // root + "/" + bundleName; the bare name when the root is empty; empty
  // for a name that would leave the root.
  static std::string CombineAssetBundleLoadPath(std::string_view bundleName, ResourcesLoadMode mode);
  // The combined path; in mode 3 the package copy (mode 2) when the local
  // file does not exist.
  static std::string AssetBundleNameToAssetBundlePath(std::string_view bundleName, ResourcesLoadMode mode);

  // The version index's bundles for a load path; empty without a redirect.
  static std::vector<std::string> AssetPathToAssetBundleNames(std::string_view assetLoadPath);
  // The first redirect, else the load path + ".ab" in lower case.
  static std::string AssetPathToAssetBundleName(std::string_view assetLoadPath);
  // In the bundle modes, whether the version index has a node at `path`.
  static bool CheckIsFolder(std::string_view path);

  static std::vector<std::shared_ptr<host::Object>> CreateAssetArray(const host::TypeInfo& elementType, size_t length);

  static const std::string& StringConcat(std::string_view a, std::string_view b, std::string_view c, std::string_view d,
                                         std::string_view e);
  static const std::string& StringConcat(std::string_view a, std::string_view b, std::string_view c, std::string_view d,
                                         std::string_view e, std::string_view f);
  static const std::string& StringConcat(std::string_view a, std::string_view b, std::string_view c, std::string_view d,
                                         std::string_view e, std::string_view f, std::string_view g);
};

}  // namespace hybrid::ManagedAssets
