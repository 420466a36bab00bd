#include "hybrid/managed_assets/config/local_version.h"

#include "host/platform/log.h"

namespace hybrid::ManagedAssets {

void LocalVersion::Initialize() {}

bool LocalVersion::GetRedirectAssetBundleFullName(std::string_view loadPath, std::vector<std::string>& names) {
  if (!versionInfo) {
    host::Debug::LogError(
        "You need to wait AssetLoadManager inited, plwase see AssetLoadManager.OnAssetLoadModuleInited function");
    return false;
  }
  const AssetFile* file = versionInfo->SearchFile(loadPath);
  if (file == nullptr || file->FinalFullNames.empty()) return false;
  names = file->FinalFullNames;
  return true;
}

std::shared_ptr<VersionInfo> LocalVersion::OnVersionInfoDocument(const nlohmann::json& document) {
  return VersionInfo::FromDocument(document);
}

}  // namespace hybrid::ManagedAssets
