// LocalVersion: the version index in force and the redirect of load paths to
// the bundles that hold them.
//
// In the file bundle modes (2, 3) the index is read once, on first use, from
// "versioninfo.ab" opened at offset 30; in the remote mode the asset load
// manager downloads it and stores it in `versionInfo`. Until an index is
// there every redirect fails with the logged error below. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "hybrid/foundation/singletons/singleton.h"
#include "hybrid/managed_assets/config/game_config.h"
#include "hybrid/managed_assets/config/version_info.h"

namespace host {
class AssetBundle;
}

namespace hybrid::ManagedAssets {

class LocalVersion : public Singleton<LocalVersion> {
 public:
  static constexpr std::string_view BundleVersionFileName = "VersionInfo";
  static constexpr std::string_view BundleVersionKey = "BundleVersion";
  static constexpr std::string_view BundleName = "versioninfo";
  static constexpr std::string_view VersionInfoBundleName = "versioninfo.ab";

  std::shared_ptr<VersionInfo> versionInfo;

  // The bundles that hold `loadPath`; false (and `names` untouched) without
  // an index, for an unknown path, or for an entry without bundles.
  bool GetRedirectAssetBundleFullName(std::string_view loadPath, std::vector<std::string>& names);

  // The index record of the "VersionInfo" template's document.
  static std::shared_ptr<VersionInfo> OnVersionInfoDocument(const nlohmann::json& document);

  // In the file bundle modes (2, 3) only: the index from "versioninfo.ab".
  void LoadInPlaying();
  // Opens "versioninfo.ab" of the mode at the filler offset and reads it.
  static std::shared_ptr<VersionInfo> LoadVersionInfo(ResourcesLoadMode mode);
  // The index in an opened bundle (which is unloaded, keeping what was
  // loaded); null for no bundle or one without the template or record.
  static std::shared_ptr<VersionInfo> OnVersionInfoAssetBundle(const std::shared_ptr<host::AssetBundle>& bundle);

 protected:
  void Initialize() override;
  void UnInitialize() override {}

 private:
  friend class Singleton<LocalVersion>;
  LocalVersion() = default;
};

}  // namespace hybrid::ManagedAssets
