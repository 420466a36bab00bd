// ManagedAssetsSplit: the small facade of the asset system that start-up code
// and game code call.
//
//   ManagedAssetsSplit::OnAssetLoadModuleInited([] { /* assets and shaders ready */ });
//   auto entry = ManagedAssetsSplit::LoadAsset("LoadResSetIInitState");  // a prefab
//   if (entry) entry->Instantiate();
//
// OnAssetLoadModuleInited sets the unload tuning, starts the asset load
// manager and, once its start-up loading is over (at once outside the
// remote mode), the shader lookup, whose list arriving calls back; the
// callback runs exactly once, also when a start-up download or the shader
// list failed. LoadAsset/UnloadAsset load and let go of an object template
// (a prefab) by load path; LoadLevel loads a scene by the name the settings'
// scene table knows. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/scene/scene_manager.h"

namespace host {
class Prefab;
}

namespace hybrid {

class ManagedAssetsSplit {
 public:
  ManagedAssetsSplit() = delete;

  enum class EMLoadMode : int32_t { ResourcesMode = 0, ManagedAssetsMode = 1 };
  // Read by the shader lookup.
  static inline EMLoadMode LoadMode = EMLoadMode::ManagedAssetsMode;

  static bool USEAB() { return true; }
  // minUnloadAssetCounter 60 and unloadPaddingTime 10 s on the asset load
  // manager, one bundle a frame on the unload queue.
  static void InitUnLoadInfo();
  // Throws std::invalid_argument("dgInitSuc is null") for an empty callback.
  static void OnAssetLoadModuleInited(std::function<void()> dgInitSuc);
  // The scene `name` (anything up to its last "/" is dropped) at the path
  // the settings' scene table gives, loaded asynchronously; `dgNoAb` is not
  // used.
  static void LoadLevel(const std::string& name, host::LoadSceneMode loadSceneMode,
                        std::function<void()> dgNoAb = {});
  // The scene load manager's handle of the load.
  static int64_t _MABLoadLevel(const std::string& strPath, host::LoadSceneMode loadSceneMode);

  // The object template at `assetPath`, loaded synchronously; null when none.
  static std::shared_ptr<host::Prefab> LoadAsset(const std::string& assetPath);
  static void UnloadAsset(const std::string& assetPath);
};

}  // namespace hybrid
