/*
 * Forwards start-up, scene and prefab requests to the asset system's singletons and keeps no state
 * of its own here. Start-up runs as a chain: tuning first, then the asset load manager, then the
 * shader lookup, which receives the caller's callback.
 */
#include "hybrid/managed_assets/manager/managed_assets_split.h"

#include <stdexcept>
#include <utility>

#include "host/assets/asset.h"
#include "host/platform/log.h"
#include "hybrid/bundles/shader_helper.h"
#include "hybrid/managed_assets/bundle/asset_unload_manager.h"
#include "hybrid/managed_assets/config/game_config.h"
#include "hybrid/managed_assets/manager/asset_load_manager.h"
#include "hybrid/managed_assets/resources/resource_pool.h"
#include "hybrid/managed_assets/scenes/scene_load_manager.h"

namespace hybrid {

using ManagedAssets::AssetLoadManager;

void ManagedAssetsSplit::InitUnLoadInfo() {
  AssetLoadManager* manager = AssetLoadManager::Instance();
  manager->minUnloadAssetCounter = 60;
  manager->unloadPaddingTime = 10.0f;
  ManagedAssets::AssetUnloadManager::Instance()->maxUnloadPerFrame = 1.0f;
}

void ManagedAssetsSplit::OnAssetLoadModuleInited(std::function<void()> dgInitSuc) {
  if (!dgInitSuc) throw std::invalid_argument("dgInitSuc is null");
  // Applied before the manager is started, so its start-up already runs with these values.
  InitUnLoadInfo();
  // The lambda is mutable because it moves the captured callback on to the shader lookup; after
  // that the capture must not be relied on, so it is good for one run.
  AssetLoadManager::Instance()->OnAssetLoadModuleInited(
      [dgInitSuc = std::move(dgInitSuc)]() mutable { ShaderHelper::Init(std::move(dgInitSuc)); });
}

void ManagedAssetsSplit::LoadLevel(const std::string& name, host::LoadSceneMode loadSceneMode, std::function<void()>) {
  // "a/b/Login" has its last slash at index 3, so the name becomes "Login"; a name without a slash
  // is used whole.
  const size_t slash = name.find_last_of('/');
  const std::string sceneName = slash == std::string::npos ? name : name.substr(slash + 1);
  const std::string path =
      ManagedAssets::GameConfig::Instance()->gameConfigSetting().GetScenePathByName(sceneName);
  if (path.empty()) {
    host::Debug::LogWarning("ManagedAssetsSplit: no scene named \"" + sceneName +
                            "\" in the settings' scene table; nothing is loaded");
    return;
  }
  _MABLoadLevel(path, loadSceneMode);
}

int64_t ManagedAssetsSplit::_MABLoadLevel(const std::string& strPath, host::LoadSceneMode loadSceneMode) {
  return ManagedAssets::SceneLoadManager::Instance()->LoadScene(
      strPath, ManagedAssets::LoadThreadMode::Asynchronous, loadSceneMode, nullptr);
}

std::shared_ptr<host::Prefab> ManagedAssetsSplit::LoadAsset(const std::string& assetPath) {
  return ManagedAssets::ResourceLoadManager::Instance()->Load<host::Prefab>(assetPath);
}

void ManagedAssetsSplit::UnloadAsset(const std::string& assetPath) {
  // Names the same Prefab type as LoadAsset, so both calls refer to an asset by the same path and
  // type.
  ManagedAssets::ResourceLoadManager::Instance()->UnloadAsset(assetPath, host::Prefab::StaticType(), false);
}

}  // namespace hybrid
