// ResourcePool and ResourceLoadManager: the asset interface of game code.
//
// Loads go through the asset load manager, and every completed asset list is
// recorded here by (load path, type) through weak references, so a second
// request for a living asset costs no load at all. Unloading by path or by
// object unloads the lists behind the records; records whose assets are all
// gone are dropped after the next engine sweep. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/core/object.h"
#include "host/core/type_info.h"
#include "host/routine/async_operation.h"
#include "hybrid/foundation/singletons/singleton.h"
#include "hybrid/managed_assets/loaders/asset_list.h"

namespace hybrid::ManagedAssets {

// A wait for one asset: done at once when the cache had it, else when its
// asset list is done.
class ResourceRequest final : public host::CustomYieldInstruction {
 public:
  std::shared_ptr<AssetList> loader;
  std::weak_ptr<host::Object> assetObj;

  bool isDone() const;
  bool keepWaiting() override { return !isDone(); }
  std::shared_ptr<host::Object> asset() const;
  void Set(const std::shared_ptr<host::Object>& obj) { assetObj = obj; }
  void Set(const std::shared_ptr<AssetList>& list) { loader = list; }
};

class ResourcePool {
 public:
  ResourcePool() = delete;

  struct TypeData {
    const host::TypeInfo* type = nullptr;
    std::weak_ptr<AssetArray> singleAsset;
    int64_t singleAssetHash = 0;
    std::weak_ptr<AssetArray> allAssets;
    int64_t allAssetsHash = 0;
    std::weak_ptr<host::Object> singleAssetRef;
    int singleAssetRefHash = 0;
    std::vector<std::weak_ptr<host::Object>> mutiAssetsRef;
    std::vector<int> mutiAssetsHash;
    std::weak_ptr<AssetArray> _allObjs;
    bool unloadable = true;
    bool anyUnloaded = false;

    void UnloadAll();
    // False when the record did not hold the target.
    bool Unload(const std::shared_ptr<host::Object>& target);
    bool AllGone() const;
  };

  using Loaded = std::function<void(const std::shared_ptr<host::Object>&)>;
  using LoadedAll = std::function<void(const std::shared_ptr<AssetArray>&)>;

  static std::shared_ptr<host::Object> Load(const std::string& path, const host::TypeInfo& type, bool unloadable);
  static std::shared_ptr<AssetArray> LoadAll(const std::string& path, const host::TypeInfo& type, bool unloadable);
  static void LoadAsync(const std::string& path, const host::TypeInfo& type, Loaded loaded, bool unloadable);
  static std::shared_ptr<ResourceRequest> LoadAsync(const std::string& path, const host::TypeInfo& type,
                                                    bool unloadable);
  static void LoadAllAsync(const std::string& path, const host::TypeInfo& type, LoadedAll loaded, bool unloadable);

  static void UnloadAsset(const std::string& path, const host::TypeInfo& type, bool inherit);
  static void UnloadAsset(const std::shared_ptr<host::Object>& asset);
  static void UnloadAsset(const std::shared_ptr<host::Object>& asset, const host::TypeInfo& loadType);
  static void UnloadAllAssets();

  static void OnLoaded(AssetList* assetList);
  static std::shared_ptr<host::Object> GetAssetFromCache(const std::string& path, const host::TypeInfo& type,
                                                         bool unloadable);
  static std::shared_ptr<AssetArray> GetAllAssetsFromCache(const std::string& path, const host::TypeInfo& type,
                                                           bool unloadable);
  static void CheckUnloadedAssets(const std::set<std::string>& unloadedAssets);
  static void OnSingleAssetUnload(const host::TypeInfo& type, int hash);

  // Records (tests and tools).
  static size_t RecordCount();
  static void ForEachRecord(const std::function<void(const std::string& path, const TypeData& record)>& visit);
  // Subscribes to the asset lists and the engine sweep (done on first use).
  static void EnsureWired();
  static void ResetForTests();
};

class ResourceLoadManager : public Singleton<ResourceLoadManager> {
 public:
  static inline bool atlasLoadImmediate = true;

  std::shared_ptr<host::Object> Load(const std::string& loadPath, const host::TypeInfo& type);
  std::shared_ptr<host::Object> Load(const std::string& loadPath) { return Load(loadPath, host::Object::StaticType()); }
  template <class T>
  std::shared_ptr<T> Load(const std::string& loadPath) {
    return host::Cast<T>(Load(loadPath, T::StaticType()));
  }
  std::shared_ptr<AssetArray> LoadAll(const std::string& loadPath, const host::TypeInfo& type);
  void LoadAsync(const std::string& loadPath, const host::TypeInfo& type, ResourcePool::Loaded loaded);
  std::shared_ptr<ResourceRequest> LoadAsync(const std::string& loadPath, const host::TypeInfo& type);
  void LoadAllAsync(const std::string& loadPath, const host::TypeInfo& type, ResourcePool::LoadedAll loaded);
  void UnloadAsset(const std::string& loadPath, const host::TypeInfo& type, bool inherit);
  void UnloadAsset(const std::shared_ptr<host::Object>& target) { ResourcePool::UnloadAsset(target); }
  void UnloadAsset(const std::shared_ptr<host::Object>& target, const host::TypeInfo& type) {
    ResourcePool::UnloadAsset(target, type);
  }
  void UnloadAllAssets() { ResourcePool::UnloadAllAssets(); }
  // The sprite atlas "Assets/ManagedAssetsSpriteAtlas/<tag>": at once (before
  // returning) with atlasLoadImmediate outside the remote mode, else later.
  void RequestAtlas(const std::string& tag, const ResourcePool::Loaded& callback);

 protected:
  void Initialize() override { ResourcePool::EnsureWired(); }

 private:
  friend class Singleton<ResourceLoadManager>;
  ResourceLoadManager() = default;
};

}  // namespace hybrid::ManagedAssets
