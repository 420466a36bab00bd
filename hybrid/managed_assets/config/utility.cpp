/*
 * Turns bundle names and load paths into the places they are loaded from. A load path first
 * becomes a bundle name, by the version index's redirect or by the default extension; a bundle
 * name then becomes a path under the root of its load mode. An empty path is the sign of a refused
 * name, so callers have to test for it before opening anything. The index lookups go through the
 * shared LocalVersion instance, and joined strings share one static buffer.
 */
#include "hybrid/managed_assets/config/utility.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>

#include "host/platform/log.h"
#include "hybrid/foundation/text_case.h"
#include "hybrid/managed_assets/config/local_version.h"
#include "hybrid/update/batch/update_path.h"
#include "hybrid/update/paths/cres_path.h"

namespace hybrid::ManagedAssets {

std::string Utility::LeftSlash(std::string_view origin) {
  std::string s(origin);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// Resources has no root folder and leaves the switch with an empty string, which
// CombineAssetBundleLoadPath reads as "use the bare name".
std::string Utility::GetAssetLoadRoot(ResourcesLoadMode mode) {
  switch (mode) {
    case ResourcesLoadMode::AssetBundle_StreamingAssets: return GameConfig::streamingAssetsPathMAB();
    case ResourcesLoadMode::AssetBundle_PersistentDataPath: return CResPath::GetLocalPath("MAB");
    case ResourcesLoadMode::AssetBundle_Remote: return GameConfig::Instance()->gameConfigSetting().RemoteURL;
    case ResourcesLoadMode::Resources: break;
  }
  return {};
}

std::string Utility::CombineAssetBundleLoadPath(std::string_view bundleName, ResourcesLoadMode mode) {
  if (mode != ResourcesLoadMode::Resources) {
    // The check comes before the join because the name becomes part of a file path or URL.
    // Resources mode skips it and gets the name back unchanged.
    if (auto why = UpdatePathRefusal(bundleName)) {
      host::Debug::LogError("Bundle name '" + std::string(bundleName) + "' refused: " + *why);
      return {};
    }
  }
  const std::string root = GetAssetLoadRoot(mode);
  if (root.empty()) return std::string(bundleName);
  std::string path = root;
  path += '/';
  path += bundleName;
  return path;
}

std::string Utility::AssetBundleNameToAssetBundlePath(std::string_view bundleName, ResourcesLoadMode mode) {
  std::string path = CombineAssetBundleLoadPath(bundleName, mode);
  // A refused name is already empty here; skipping it avoids a second refusal and log line from
  // the fallback.
  if (mode == ResourcesLoadMode::AssetBundle_PersistentDataPath && !path.empty()) {
    std::error_code ec;
    // With the error_code overload a failed query does not throw: it counts as missing, as a
    // directory does, and leads to the package copy.
    if (!std::filesystem::is_regular_file(path, ec))
      return CombineAssetBundleLoadPath(bundleName, ResourcesLoadMode::AssetBundle_StreamingAssets);
  }
  return path;
}

std::vector<std::string> Utility::AssetPathToAssetBundleNames(std::string_view assetLoadPath) {
  std::vector<std::string> names;
  LocalVersion::Instance()->GetRedirectAssetBundleFullName(assetLoadPath, names);
  return names;
}

// Redirect names are returned as the index spells them; only the fallback is put in lower case.
std::string Utility::AssetPathToAssetBundleName(std::string_view assetLoadPath) {
  std::vector<std::string> names = AssetPathToAssetBundleNames(assetLoadPath);
  if (!names.empty()) return names.front();
  std::string name(assetLoadPath);
  name += GameConfig::BundleDefaultExtName;
  return ToLowerInvariant(name);
}

bool Utility::CheckIsFolder(std::string_view path) {
  if (!GameConfig::Instance()->isBundleMode()) return false;
  const auto& info = LocalVersion::Instance()->versionInfo;
  // Without a loaded index no path is a folder.
  return info != nullptr && info->IsFolder(path);
}

// Gives `length` null pointers; the element type has no influence.
std::vector<std::shared_ptr<host::Object>> Utility::CreateAssetArray(const host::TypeInfo&, size_t length) {
  return std::vector<std::shared_ptr<host::Object>>(length);
}

namespace {
// The returned reference stays valid, but its text lasts only until the next StringConcat call, so
// copy it to keep it.
std::string& SharedBuilder() {
  static std::string builder;
  return builder;
}
const std::string& Concat(std::initializer_list<std::string_view> parts) {
  std::string& b = SharedBuilder();
  // No part may view an earlier StringConcat result: that text is wiped here before the parts are
  // read.
  b.clear();
  for (std::string_view p : parts) b += p;
  return b;
}
}  // namespace

const std::string& Utility::StringConcat(std::string_view a, std::string_view b, std::string_view c, std::string_view d,
                                         std::string_view e) {
  return Concat({a, b, c, d, e});
}
const std::string& Utility::StringConcat(std::string_view a, std::string_view b, std::string_view c, std::string_view d,
                                         std::string_view e, std::string_view f) {
  return Concat({a, b, c, d, e, f});
}
const std::string& Utility::StringConcat(std::string_view a, std::string_view b, std::string_view c, std::string_view d,
                                         std::string_view e, std::string_view f, std::string_view g) {
  return Concat({a, b, c, d, e, f, g});
}

}  // namespace hybrid::ManagedAssets
