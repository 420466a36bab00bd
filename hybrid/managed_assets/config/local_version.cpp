/*
 * Reads the version index out of its bundle and answers which bundles hold a load path. Initialize
 * loads it only while the game is playing, taking the mode from GameConfig; the shared
 * `versionInfo` then serves each redirect. Loading goes from path to opened bundle to template
 * document to record, and a step that yields nothing ends in a null index.
 */
#include "hybrid/managed_assets/config/local_version.h"

#include "host/assets/asset.h"
#include "host/assets/asset_bundle.h"
#include "host/platform/log.h"
#include "hybrid/foundation/utils/play_state.h"
#include "hybrid/managed_assets/config/off_size_fill_util.h"
#include "hybrid/managed_assets/config/utility.h"

namespace hybrid::ManagedAssets {

void LocalVersion::Initialize() {
  if (IsGamePlaying()) LoadInPlaying();
}

void LocalVersion::LoadInPlaying() {
  const ResourcesLoadMode mode = GameConfig::Instance()->resourceLoadMode();
  // In other modes `versionInfo` is left untouched, so an index stored from outside survives this
  // call.
  if (mode == ResourcesLoadMode::AssetBundle_StreamingAssets || mode == ResourcesLoadMode::AssetBundle_PersistentDataPath)
    versionInfo = LoadVersionInfo(mode);
}

std::shared_ptr<VersionInfo> LocalVersion::LoadVersionInfo(ResourcesLoadMode mode) {
  const std::string path = Utility::AssetBundleNameToAssetBundlePath(VersionInfoBundleName, mode);
  if (path.empty()) return nullptr;
  return OnVersionInfoAssetBundle(OffSizeFillUtil::AssetBundleLoad(path));
}

std::shared_ptr<VersionInfo> LocalVersion::OnVersionInfoAssetBundle(const std::shared_ptr<host::AssetBundle>& bundle) {
  if (!bundle) return nullptr;
  std::shared_ptr<VersionInfo> info;
  if (auto prefab = bundle->LoadAsset<host::Prefab>(BundleVersionFileName)) info = VersionInfo::FromDocument(prefab->document());
  // Must follow the conversion above, which reads the template's document; it also runs when the
  // template is absent, so the bundle does not stay open.
  bundle->Unload(false);
  return info;
}

bool LocalVersion::GetRedirectAssetBundleFullName(std::string_view loadPath, std::vector<std::string>& names) {
  if (!versionInfo) {
    host::Debug::LogError(
        "You need to wait AssetLoadManager inited, plwase see AssetLoadManager.OnAssetLoadModuleInited function");
    return false;
  }
  const AssetFile* file = versionInfo->SearchFile(loadPath);
  if (file == nullptr || file->FinalFullNames.empty()) return false;
  // Copied, because `file` points into the index, which may be replaced later.
  names = file->FinalFullNames;
  return true;
}

std::shared_ptr<VersionInfo> LocalVersion::OnVersionInfoDocument(const nlohmann::json& document) {
  return VersionInfo::FromDocument(document);
}

}  // namespace hybrid::ManagedAssets
