// LevelLoader: the loader of one scene load.
//
// In the bundle modes it waits for the scene's bundle (and its
// dependencies), then asks the host's scene manager for the scene, which the
// loaded bundle offers under its path; in the resource mode (1) the scene
// comes from the host's build list, addressed by its bare name, its path
// below "Resources/" or its path below "Assets/". The host's notifications
// that a scene was loaded or unloaded are matched back to the waiting
// loaders of that path in request order. Unloading a loader unloads its
// scene (deferred until it has loaded when it is still loading) and lets go
// of its bundle.
//
// A scene that cannot be loaded (its bundle failed, it is not in the build
// list, the host refuses it) ends the loader in Error with a log line and
// completes it with no scene, so its caller is called back once either way.
// The asset load manager owns the loaders and subscribes the notifications
// while it lives. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/scene/scene_manager.h"
#include "hybrid/managed_assets/loaders/asset_loader.h"

namespace hybrid::ManagedAssets {

class LevelLoader : public AssetLoader {
 public:
  using SceneCall = std::function<void(const host::Scene&)>;

  // Makes a loader and puts it in the queue of loaders waiting for its path.
  static std::shared_ptr<LevelLoader> Create(const std::string& loadPath, const std::string& levelName,
                                             host::LoadSceneMode loadSceneMode, AssetSource assetSource,
                                             std::shared_ptr<AssetBundleLoader> assetBundleLoader);

  LevelLoader(const std::string& loadPath, const std::string& levelName, host::LoadSceneMode loadSceneMode,
              AssetSource assetSource, std::shared_ptr<AssetBundleLoader> assetBundleLoader);
  ~LevelLoader() override;

  std::string levelLoadPathExt;
  std::string levelFullLoadPath;
  host::LoadSceneMode loadSceneMode;
  host::Scene scene;
  bool loadLevelStarted = false;
  host::UnloadSceneOptions m_ops = host::UnloadSceneOptions::None;

  void LoadRequest(LoadThreadMode loadAssetMode, ThreadPriority priority) override;
  void LoadLevel(const std::string& levelName, host::LoadSceneMode sceneMode, LoadThreadMode loadMode);
  void OnAssetBundleLoaded() override;
  // `unloadedCall` once the scene is unloaded (at once with no scene when it
  // never started loading or could not be loaded).
  void UnloadScene(SceneCall unloadedCall);
  // Unloads the scene (when loaded) and lets go of the bundle; true when the
  // load was done.
  bool UnloadLevel();
  void Unload() override { UnloadLevel(); }
  void Unload(bool unloadScene);
  // False once the host has been asked for the scene.
  bool StopLoadLevel();
  void RemoveLoadedCall();

  static void OnSceneLoaded(const host::Scene& scene, host::LoadSceneMode mode);
  static void OnSceneUnloaded(const host::Scene& scene);
  // Loaders waiting per full load path, and loaded scenes (tools, tests).
  static size_t WaitingCount();
  static size_t LoadedSceneCount();
  // Forgets the waiting loaders, the loaded scenes and the build-list keys.
  static void ResetStatics();

 private:
  bool UnloadSceneNow();
  void Fail(const std::string& why);
  void CallSceneUnloaded(const host::Scene& s);

  std::vector<SceneCall> onSceneUnloaded_;
  std::string levelName_;
  std::weak_ptr<host::SceneOperation> unloadOp_;
};

}  // namespace hybrid::ManagedAssets
