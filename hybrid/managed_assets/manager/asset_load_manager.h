// AssetLoadManager: the centre of the managed asset system.
//
// At start-up it reads the settings, loads the bundle manifest and the
// version index (from disk, or in the remote mode from the remote root
// through a command queue) and reports when it is prepared. Afterwards it
// answers every load of the assets at a load path, synchronously or not,
// the first found or all: one asset list per (load path, type), one asset
// loader per (load path, bundle, asset name, type), one bundle loader per
// bundle name. Letting go of an asset array (UnloadAsset with its handle)
// unloads its list; bundles nobody counts are unloaded after a padding
// time, through the per-frame unload queue, and after enough unmanaged
// unloads the engine's sweep of unused assets runs.
//
// A persistent component stepped every frame; it lives for the whole run
// (destroying it is an error). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "host/core/event.h"
#include "host/core/type_info.h"
#include "hybrid/foundation/singletons/singleton_component.h"
#include "hybrid/managed_assets/bundle/asset_bundle_loader.h"
#include "hybrid/managed_assets/config/game_config.h"
#include "hybrid/managed_assets/coroutine/queue_commands.h"
#include "hybrid/managed_assets/loaders/asset_list.h"
#include "hybrid/managed_assets/manager/count_down.h"
#include "host/scene/scene_manager.h"

namespace host {
class AssetBundle;
class AssetBundleManifest;
}  // namespace host

namespace hybrid::ManagedAssets {

class LevelLoader;

class AssetLoadManager : public SingletonComponent<AssetLoadManager> {
  HOST_COMPONENT(AssetLoadManager, SingletonComponent<AssetLoadManager>)

 public:
  struct Configs {
    bool isBundleMode = false;
    bool isResourcesMode = true;
    bool isRemoteAssets = false;
    int32_t downloadTimes = 5;
    bool forceUnloadMode = true;
    static Configs LoadFromGameConfig();
  };
  struct TypeData {
    const host::TypeInfo* type = nullptr;
    std::shared_ptr<AssetLoaderBase> loader;
    std::shared_ptr<AssetLoader> assetLoader() const { return std::dynamic_pointer_cast<AssetLoader>(loader); }
    std::shared_ptr<AssetList> assetList() const { return std::dynamic_pointer_cast<AssetList>(loader); }
  };
  using Loaded = std::function<void(const std::shared_ptr<AssetArray>&)>;
  // (scene loader handle, scene)
  using LevelCall = std::function<void(int64_t, const host::Scene&)>;

  // The identity of an asset array handed out (what UnloadAsset takes).
  static int64_t HashOf(const std::shared_ptr<AssetArray>& assets);
  // Raised by the engine sweep with the load paths dropped since the last.
  static host::Event<const std::set<std::string>&>& onResourcesUnloaded();
  // Lets tests take the manager down (it is an error in a running game).
  static void DestroyForTests();

  float unloadPaddingTime = 30;
  int32_t minUnloadAssetCounter = 60;
  std::shared_ptr<host::AssetBundleManifest> assetBundleManifest;
  Configs configs;

  bool Prepared() const { return prepared_; }
  static int32_t unusedAssetCount() { return _unusedAssetCount; }

  std::shared_ptr<AssetArray> LoadAssets(const std::string& assetLoadPath, const host::TypeInfo& type,
                                         bool unloadable = true);
  std::shared_ptr<AssetList> LoadAssetList(const std::string& assetLoadPath, const host::TypeInfo& type,
                                           bool unloadable = true);
  std::shared_ptr<AssetList> LoadAssetsAsync(const std::string& assetLoadPath, const host::TypeInfo& type,
                                             bool unloadable, Loaded loaded);
  std::shared_ptr<AssetArray> LoadAllAssets(const std::string& assetLoadPath, const host::TypeInfo& type,
                                            bool unloadable = true);
  std::shared_ptr<AssetList> LoadAllAssetList(const std::string& assetLoadPath, const host::TypeInfo& type,
                                              bool unloadable = true);
  std::shared_ptr<AssetList> LoadAllAssetsAsync(const std::string& assetLoadPath, const host::TypeInfo& type,
                                                bool unloadable, Loaded loaded);
  // Unloads the asset list that handed out the array with this identity.
  void UnloadAsset(int64_t hashCode);

  // Loads a scene; `callBack(handle, scene)` once it has loaded (with no
  // scene when it cannot be loaded). The handle is the scene loader's
  // identity.
  int64_t LoadLevel(const std::string& levelLoadPath, LoadThreadMode loadMode, host::LoadSceneMode loadSceneMode,
                    LevelCall callBack);
  // Unloads the scene of a handle; `unloaded(handle, scene)` afterwards.
  // False for a handle that is not registered.
  bool UnloadLevel(int64_t hashCode, LevelCall unloaded,
                   host::UnloadSceneOptions ops = host::UnloadSceneOptions::None);
  // Lets go of what a scene loader holds, even when marked not unloadable;
  // the scene stays.
  bool UnloadLevelAssets(int64_t hashCode);

  // `onloaded` once start-up loading is over (at once outside the remote mode).
  void OnAssetLoadModuleInited(std::function<void()> onloaded);
  void RequestUnloadUnusedAssets();

  // The whole state as plain data, for people who look for asset leaks:
  // settings and timers, bundle loaders with their reference counts and
  // dependencies, bundle targets, asset lists with their loaders per load
  // path and type, scene loaders, the unload queue, pools with their free
  // and used instances, and the resource cache's live records.
  nlohmann::json State() const;

  // Counts (tests and tools).
  size_t AssetListCount() const;
  size_t BundleLoaderCount() const { return _assetBundleRequests.size(); }
  size_t LevelLoaderCount() const;
  bool Sweeping() const { return _unloadID != -1; }

  void Update() override { UpdateUnload(); }
  void UpdateUnload();

 protected:
  void Initialize() override;
  void UnInitialize() override;

 private:
  struct AssetLoadInfo {
    bool isBundleMode = false;
    std::string assetLoadPath;
    const host::TypeInfo* systemTypeInstance = nullptr;
    LoadThreadMode loadThreadMode = LoadThreadMode::Synchronous;
    bool unloadable = true;
    std::shared_ptr<AssetList> assetList;
  };
  using TypeMap = std::unordered_map<std::string, std::vector<TypeData>>;

  std::shared_ptr<AssetList> LoadAssetsWrapped(const std::string& assetLoadPath, bool loadAll,
                                               const host::TypeInfo& type, LoadThreadMode loadThreadMode,
                                               bool unloadable, Loaded loaded);
  void AccessLoadPathFiles(const std::string& loadPath, AssetLoadInfo& info);
  void LoadFile(const std::string& bundleOrPath, const std::string& assetName, AssetLoadInfo& info);
  void AssetListLoadRequest(const std::shared_ptr<AssetList>& list, LoadThreadMode mode, bool loadAll, Loaded loaded);
  static TypeData& GetTypeData(TypeMap& map, const std::string& key, const host::TypeInfo* type);
  std::shared_ptr<AssetLoader> GetUniqueAssetLoader(const std::string& assetLoadPath, const std::string& bundleName,
                                                    const std::string& assetName, const host::TypeInfo& type,
                                                    LoadThreadMode mode, bool unloadable);
  std::shared_ptr<AssetBundleLoader> GetAssetBundleLoader(const std::string& name, LoadThreadMode mode,
                                                          AssetSource source, bool unloadable);
  const std::string& GenerateUniqueName(const std::string& assetLoadPath, const std::string& assetBundleName,
                                        const std::string& assetName);
  AssetSource GetAssetSource() const;
  void LoadAssetBundleManifest();
  void OnAssetBundleManifest(const std::shared_ptr<host::AssetBundle>& bundle);
  void LogBundleVersion();
  void EnqueueDownloadCommand(QueueCommands& queue, const std::string& url,
                              std::function<void(const std::shared_ptr<host::AssetBundle>&)> access);
  void CheckPrepared();
  void ClearRequest();
  void OnAssetListAssetChanged(AssetList* list, const std::shared_ptr<AssetArray>& from);
  std::shared_ptr<LevelLoader> GetLevelLoader(const std::string& levelLoadPath, host::LoadSceneMode loadSceneMode,
                                              LoadThreadMode loadMode, bool unloadable);
  void ClearUnusedAssetLoaders(TypeMap& map);
  void TickUnferencedAssetBundleLoader();
  void TickUnloadedLoaders();
  void AssetLostUnload();
  void StartSweep();

  std::unordered_map<std::string, std::shared_ptr<AssetBundleLoader>> _assetBundleRequests;
  TypeMap _assetLoaders;
  TypeMap _assetLists;
  TypeMap _levelLoaders;
  std::unordered_map<int64_t, std::weak_ptr<AssetList>> _assetLoaderHashDict;
  std::unordered_map<int64_t, std::shared_ptr<LevelLoader>> _levelLoaderHashDict;
  std::unordered_map<std::string, std::string> _uniqueLevelNames;
  bool _unloadUnloadedLoaders = false;
  std::string _uniqueNameSB;
  CountDown ms_assetUnloadCountDown;
  CountDown ms_resourceUnloadCountDown;
  CountDown m_inverseUnloadCountDown{2.0f};
  std::shared_ptr<QueueCommands> m_initWait;
  bool prepared_ = false;
  int32_t _unloadID = -1;
  int changedToken_ = 0;
  int sceneLoadedToken_ = 0;
  int sceneUnloadedToken_ = 0;

  static inline int32_t _unusedAssetCount = 0;
  static inline bool s_destroyAllowed = false;
};

}  // namespace hybrid::ManagedAssets
