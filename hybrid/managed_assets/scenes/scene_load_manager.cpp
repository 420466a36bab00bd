/*
 * Passes scene loads and unloads on to the asset load manager and keeps the handles of the scenes
 * requested through it. A handle enters the set when the load starts, so scenes still loading are
 * also covered by UnloadAllScenes.
 */
#include "hybrid/managed_assets/scenes/scene_load_manager.h"

#include <utility>
#include <vector>

#include "hybrid/managed_assets/manager/asset_load_manager.h"

namespace hybrid::ManagedAssets {

int64_t SceneLoadManager::LoadScene(const std::string& sceneLoadPath, LoadThreadMode loadMode,
                                    host::LoadSceneMode loadSceneMode, SceneCall loaded) {
  // Runs before the new load is requested, so the new handle is not among those unloaded.
  if (loadSceneMode == host::LoadSceneMode::Single && !m_scenes.empty()) UnloadAllScenes();
  const int64_t handle = AssetLoadManager::Instance()->LoadLevel(
      sceneLoadPath, loadMode, loadSceneMode, [loaded = std::move(loaded)](int64_t id, const host::Scene& scene) {
        // The handle is recorded when the load starts (below), so a scene
        // unloaded while it was still loading is not recorded again here.
        if (loaded) loaded(id, scene);
      });
  m_scenes.insert(handle);
  return handle;
}

void SceneLoadManager::OnSceneLoaded(int64_t id, const host::Scene&) { m_scenes.insert(id); }

void SceneLoadManager::UnloadScene(int64_t id, SceneCall unloaded, host::UnloadSceneOptions ops) {
  m_scenes.erase(id);
  AssetLoadManager::Instance()->UnloadLevel(id, std::move(unloaded), ops);
}

void SceneLoadManager::UnloadAllScenes() {
  // Works on a copy with the set already cleared, so changes to m_scenes during the unloads cannot
  // upset the loop.
  const std::vector<int64_t> handles(m_scenes.begin(), m_scenes.end());
  m_scenes.clear();
  for (int64_t h : handles) AssetLoadManager::Instance()->UnloadLevel(h, nullptr, host::UnloadSceneOptions::None);
}

}  // namespace hybrid::ManagedAssets
