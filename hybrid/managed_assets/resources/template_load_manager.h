// TemplateLoadManager: object templates loaded into named pools, instances
// spawned, despawned and destroyed, and a template's assets unloaded once no
// pool needs it any more. Game code and the start-up facade call it.
//
// An object template in this host is a prefab (an object document). The
// pools spawn from scene objects, so every prefab is built once into a
// template object: a copy kept under an inactive holder object below the
// pool manager's object, so its components never wake, and whose copies are
// the instances. The template object lives as long as its prefab: once the
// prefab was unloaded elsewhere the template stops spawning (a load of the
// path builds a new one from the reloaded prefab), and unloading a
// template's assets destroys its template object too.
//
// Pools are held weakly by name; an asynchronous load whose pool is
// destroyed before the prefab arrives spawns nothing. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/core/game_object.h"
#include "host/core/object.h"
#include "hybrid/foundation/singletons/singleton.h"

namespace host {
class Prefab;
}

namespace hybrid::ManagedAssets {

class SceneObjectPool;

class TemplateLoadManager : public Singleton<TemplateLoadManager> {
 public:
  static constexpr const char* DefaultSceneObjectPoolName = "[DefaultSceneObjectPool]";
  // The inactive holder of the template objects (below the pool manager).
  static constexpr const char* TemplateHolderName = "[Templates]";

  using PoolLoaded = std::function<void(const std::shared_ptr<host::GameObject>& templ, SceneObjectPool* pool)>;
  using Spawned = std::function<void(const std::shared_ptr<host::GameObject>& instance)>;

  std::shared_ptr<host::GameObject> Spawn(const std::string& loadPath, const std::string& poolName = "",
                                          bool active = true);
  // `loaded` only when an instance was made.
  void SpawnAsync(const std::string& loadPath, Spawned loaded, const std::string& poolName = "", bool active = true);
  // Another instance of the template `target` was spawned from.
  std::shared_ptr<host::GameObject> SpawnFromSceneObject(const std::shared_ptr<host::GameObject>& target,
                                                         const std::string& poolName = "", bool active = true);
  bool Despawn(const std::shared_ptr<host::GameObject>& go, const std::string& poolName = "");

  std::shared_ptr<host::GameObject> LoadAssetToPool(const std::string& loadPath, SceneObjectPool*& pool,
                                                    const std::string& poolName = "");
  void LoadAssetToPoolAsync(const std::string& loadPath, PoolLoaded loaded, const std::string& poolName = "");

  bool DestroySpawned(const std::shared_ptr<host::GameObject>& target, const std::string& poolName = "",
                      std::string loadPath = "", bool tryUnloadAsset = true);
  bool DestroyTargetInPool(const std::string& loadPath, const std::string& poolName = "", bool tryUnloadAsset = true);
  void DestroyPool(const std::string& poolName, bool tryUnloadAsset = true);
  void DestroyAllPools(bool tryUnloadAsset = true);
  void CheckEmptySpawned();

  SceneObjectPool* GetPool(const std::string& poolName, bool createIfNoExists);
  SceneObjectPool* GetTargetSpawnedPool(const std::shared_ptr<host::GameObject>& target, const std::string& poolName);
  SceneObjectPool* GetTargetSpawnedPool(const std::shared_ptr<host::GameObject>& target, const std::string& poolName,
                                        std::string& uniqueName);
  void OnAssetToPool(const std::string& loadPath, SceneObjectPool* pool,
                     const std::shared_ptr<host::GameObject>& templ);

  // The template object of a prefab loaded at `loadPath` (made on first use
  // for that prefab); null when the prefab cannot be built.
  std::shared_ptr<host::GameObject> TemplateObject(const std::string& loadPath,
                                                   const std::shared_ptr<host::Prefab>& prefab);

  // State for tools and tests: pool names, and the pools holding a template.
  std::vector<std::string> PoolNames() const;
  const std::map<std::string, std::set<std::string>>& templateBelongs() const { return _templateBelongs; }
  size_t TemplateObjectCount() const;

 protected:
  void Initialize() override;
  void UnInitialize() override { DestroyAllPools(true); }

 private:
  friend class Singleton<TemplateLoadManager>;
  TemplateLoadManager() = default;

  struct TemplateRecord {
    std::weak_ptr<host::Prefab> prefab;
    host::WeakRef<host::GameObject> object;
  };

  static std::string PoolKey(const std::string& poolName);
  bool OtherPoolHolds(const std::string& loadPath, const std::string& exceptPool);
  // Unloads the template's prefab from the resource cache and destroys its
  // template object.
  void UnloadTemplateAsset(const std::string& loadPath);
  host::GameObject* Holder();
  // Forgets (and destroys) the template object of a prefab that is gone.
  void DropDeadTemplate(const std::string& loadPath);

  std::map<std::string, host::WeakRef<host::Component>> _pools;
  // Load path -> names of the pools that hold that template.
  std::map<std::string, std::set<std::string>> _templateBelongs;
  std::vector<std::string> mdestroyList;
  std::map<std::string, TemplateRecord> _templates;
  host::WeakRef<host::GameObject> _holder;
};

}  // namespace hybrid::ManagedAssets
