// SceneLoadManager: the front for scene loads that game code and the facade
// call. It remembers the scenes it loaded (by the asset load manager's
// handles) and unloads them all before a single-mode load. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "host/scene/scene_manager.h"
#include "hybrid/foundation/singletons/singleton.h"
#include "hybrid/managed_assets/bundle/asset_loader_base.h"

namespace hybrid::ManagedAssets {

class SceneLoadManager : public Singleton<SceneLoadManager> {
 public:
  using SceneCall = std::function<void(int64_t, const host::Scene&)>;

  // `loaded(handle, scene)` once the scene has loaded (no scene when it
  // cannot be loaded).
  int64_t LoadScene(const std::string& sceneLoadPath, LoadThreadMode loadMode, host::LoadSceneMode loadSceneMode,
                    SceneCall loaded);
  void UnloadScene(int64_t id, SceneCall unloaded,
                   host::UnloadSceneOptions ops = host::UnloadSceneOptions::None);
  void UnloadAllScenes();
  void OnSceneLoaded(int64_t id, const host::Scene& scene);

  const std::set<int64_t>& scenes() const { return m_scenes; }

 private:
  friend class Singleton<SceneLoadManager>;
  SceneLoadManager() = default;

  std::set<int64_t> m_scenes;
};

}  // namespace hybrid::ManagedAssets
