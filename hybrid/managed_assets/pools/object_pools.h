// Named pools of loaded engine objects and of the scene objects spawned from
// templates.
//
// EngineObjectPool keeps weak references to engine objects (the templates)
// by unique name (their load path); SceneObjectPool also spawns: it
// instantiates a template (the instance carries exactly the template's
// name), hands instances out, takes them back into a free list and reuses
// the most recently returned one before instantiating again, and destroys
// them singly, per template or all with the pool. EngineObjectPoolManager
// makes, finds and destroys pools by name; each pool is a component on a
// scene object of its own under the manager's object. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/core/component.h"
#include "host/core/game_object.h"
#include "host/core/object.h"
#include "hybrid/foundation/singletons/singleton_component.h"

namespace hybrid::ManagedAssets {

class EngineObjectPool : public host::Component {
  HOST_COMPONENT(EngineObjectPool, host::Component)

 public:
  const std::string& PoolName() const { return _PoolName; }
  // Set once only (while empty).
  void PoolName(const std::string& name);
  bool destroied = false;

  virtual bool Add(const std::string& uniqueName, const std::shared_ptr<host::Object>& obj);
  template <class T>
  std::shared_ptr<T> Get(const std::string& uniqueName) const {
    return host::Cast<T>(GetObject(uniqueName));
  }
  std::shared_ptr<host::Object> GetObject(const std::string& uniqueName) const;
  bool Contains(const std::string& uniqueName) const;
  bool Remove(const std::string& uniqueName);
  std::vector<std::string> GetObjectNames() const;
  void DoDestroy();

  void OnDestroy() override;

 protected:
  bool Register(const std::string& uniqueName, const std::shared_ptr<host::Object>& obj);

 private:
  std::string _PoolName;
  std::map<std::string, host::WeakRef<host::Object>> m_engineObjs;
};

class SceneObjectPool : public EngineObjectPool {
  HOST_COMPONENT(SceneObjectPool, EngineObjectPool)

 public:
  struct SpawnCache {
    std::map<int, host::WeakRef<host::GameObject>> spawnedList;  // out, by instance identity
    std::vector<host::WeakRef<host::GameObject>> freeList;       // despawned, newest last
  };

  // Only live scene objects are taken.
  bool Add(const std::string& uniqueName, const std::shared_ptr<host::Object>& obj) override;
  std::shared_ptr<host::GameObject> Spawn(const std::string& uniqueName,
                                          const std::shared_ptr<host::GameObject>& templ, bool active);
  bool Despawn(const std::shared_ptr<host::GameObject>& go);
  bool DestroyTargetSpawned(const std::string& uniqueName);
  bool DestroyOneSpawned(const std::shared_ptr<host::GameObject>& target, std::string& uniqueName);
  bool HasSpawned(const std::string& uniqueName) const;
  void CheckEmptySpawned(std::vector<std::string>& destroyList) const;
  bool IsSpawnedFromThis(int hashCode) const { return m_spawnedInv.contains(hashCode); }
  bool IsSpawnedFromThis(int hashCode, std::string& uniqueName) const;
  bool IsSpawnedFromThis(const std::shared_ptr<host::GameObject>& go) const;
  // Live instances out and free per unique name (tools and tests).
  struct CacheCounts {
    size_t spawned = 0;
    size_t free = 0;
  };
  std::map<std::string, CacheCounts> Counts() const;

  void OnDestroy() override;

 private:
  bool DestroyRecorded(SpawnCache& cache, const std::shared_ptr<host::GameObject>& target);

  std::map<std::string, SpawnCache> m_spawnCaches;
  std::unordered_map<int, std::string> m_spawnedInv;
};

class EngineObjectPoolManager : public SingletonComponent<EngineObjectPoolManager> {
  HOST_COMPONENT(EngineObjectPoolManager, SingletonComponent<EngineObjectPoolManager>)

 public:
  static constexpr const char* DefaultPoolName = "[DefaultPool]";

  template <class T>
  T* GetObjectPool(const std::string& poolName, bool createIfNoExists) {
    return dynamic_cast<T*>(GetPool(poolName, createIfNoExists, T::StaticType(),
                                    [](host::GameObject& go) -> EngineObjectPool* { return go.AddComponent<T>(); }));
  }
  void DestroyPool(const std::string& poolName);
  // The live pools by name (tools and tests).
  std::map<std::string, EngineObjectPool*> Pools() const;

 private:
  EngineObjectPool* GetPool(const std::string& poolName, bool create, const host::TypeInfo& type,
                            EngineObjectPool* (*make)(host::GameObject&));

  std::map<std::string, host::WeakRef<host::Component>> _pools;
};

}  // namespace hybrid::ManagedAssets
