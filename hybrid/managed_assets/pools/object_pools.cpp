/*
 * Keeps templates and spawned instances by unique name through weak references, so the pools'
 * tables do not keep an object alive. Spawn and Despawn move an instance between the spawnedList
 * and freeList of its SpawnCache, while m_spawnedInv maps its instance ID to the name in both
 * states, which is how Despawn finds the right cache. The manager puts each pool on a holder
 * object; DoDestroy destroys that holder, and the pool's OnDestroy disposes of the instances.
 */
#include "hybrid/managed_assets/pools/object_pools.h"

#include "host/core/engine.h"
#include "host/scene/document.h"
#include "hybrid/foundation/utils/transform_ops.h"

namespace hybrid::ManagedAssets {

namespace {
// Null and dead objects are ignored, so teardown loops can pass whatever a weak reference yields.
void DestroyObject(const std::shared_ptr<host::GameObject>& go) {
  if (!go || !host::Object::IsAlive(go)) return;
  if (auto* engine = host::Engine::CurrentOrNull()) engine->Destroy(go.get());
}
}  // namespace

// ---- EngineObjectPool ---------------------------------------------------

void EngineObjectPool::PoolName(const std::string& name) {
  if (_PoolName.empty()) _PoolName = name;
}

bool EngineObjectPool::Register(const std::string& uniqueName, const std::shared_ptr<host::Object>& obj) {
  if (!host::Object::IsAlive(obj)) return false;
  // Adding under a name already in use replaces the template; instances spawned from the earlier
  // one are not touched.
  m_engineObjs[uniqueName].Set(obj);
  return true;
}

bool EngineObjectPool::Add(const std::string& uniqueName, const std::shared_ptr<host::Object>& obj) {
  return Register(uniqueName, obj);
}

std::shared_ptr<host::Object> EngineObjectPool::GetObject(const std::string& uniqueName) const {
  auto it = m_engineObjs.find(uniqueName);
  return it == m_engineObjs.end() ? nullptr : it->second.Get();
}

// Asks for a live object, not just a known name. A dead template's name stays in GetObjectNames
// until Remove or OnDestroy erases it.
bool EngineObjectPool::Contains(const std::string& uniqueName) const { return GetObject(uniqueName) != nullptr; }

bool EngineObjectPool::Remove(const std::string& uniqueName) { return m_engineObjs.erase(uniqueName) > 0; }

std::vector<std::string> EngineObjectPool::GetObjectNames() const {
  std::vector<std::string> names;
  for (const auto& [name, ref] : m_engineObjs) names.push_back(name);
  return names;
}

void EngineObjectPool::DoDestroy() {
  destroied = true;
  if (auto* engine = host::Engine::CurrentOrNull(); engine && gameObject()) engine->Destroy(gameObject());
}

void EngineObjectPool::OnDestroy() { m_engineObjs.clear(); }

// ---- SceneObjectPool ----------------------------------------------------

bool SceneObjectPool::Add(const std::string& uniqueName, const std::shared_ptr<host::Object>& obj) {
  // Only the kind of object is tested here; Register then rejects one that is no longer alive.
  if (!host::Cast<host::GameObject>(obj)) return false;
  return Register(uniqueName, obj);
}

std::shared_ptr<host::GameObject> SceneObjectPool::Spawn(const std::string& uniqueName,
                                                         const std::shared_ptr<host::GameObject>& templ, bool active) {
  // Creates the cache entry on first use, even if no instance can be made below.
  SpawnCache& cache = m_spawnCaches[uniqueName];
  std::shared_ptr<host::GameObject> instance;
  // Takes from the back and discards references whose object is gone: with A and then a dead B in
  // the list, the first pass drops B and the second returns A.
  while (!instance && !cache.freeList.empty()) {
    instance = cache.freeList.back().Get();
    cache.freeList.pop_back();
  }
  if (!instance) {
    // A live template passed by the caller wins over the registered one, so a name can be spawned
    // without having been added.
    std::shared_ptr<host::GameObject> source = host::Object::IsAlive(templ) ? templ : Get<host::GameObject>(uniqueName);
    if (!source) return nullptr;
    instance = host::Instantiate(*source);
    if (!instance) return nullptr;
    instance->SetName(source->Name());
    // Recorded only on instantiation, because a reused instance kept its entry while it sat in the
    // free list.
    m_spawnedInv[instance->GetInstanceID()] = uniqueName;
  }
  cache.spawnedList[instance->GetInstanceID()].Set(instance);
  instance->SetActive(active);
  return instance;
}

bool SceneObjectPool::Despawn(const std::shared_ptr<host::GameObject>& go) {
  if (!host::Object::IsAlive(go)) return false;
  auto known = m_spawnedInv.find(go->GetInstanceID());
  if (known == m_spawnedInv.end()) return false;
  SpawnCache& cache = m_spawnCaches[known->second];
  cache.spawnedList.erase(go->GetInstanceID());
  // A second Despawn of the same object stops here. Without this check it would be listed twice,
  // and two Spawn calls could hand out one instance.
  for (const auto& free : cache.freeList)
    if (free.Get() == go) return false;
  cache.freeList.emplace_back(go);
  go->SetActive(false);
  // Spawn does not undo this parenting, so a caller reusing the instance has to set the parent it
  // wants.
  if (gameObject()) TransformOps::SetParentKeepWorld(go->transform(), gameObject());
  return true;
}

bool SceneObjectPool::DestroyTargetSpawned(const std::string& uniqueName) {
  if (auto it = m_spawnCaches.find(uniqueName); it != m_spawnCaches.end()) {
    // The cache is moved out and its entry erased before anything is destroyed, so the loops run
    // over a local object that changes to the map cannot disturb.
    SpawnCache cache = std::move(it->second);
    m_spawnCaches.erase(it);
    auto drop = [this](const std::shared_ptr<host::GameObject>& go) {
      if (!go) return;
      m_spawnedInv.erase(go->GetInstanceID());
      DestroyObject(go);
    };
    for (auto& [id, ref] : cache.spawnedList) drop(ref.Get());
    for (auto& ref : cache.freeList) drop(ref.Get());
  }
  // The result tells only whether a template was registered; it can be false although instances
  // were destroyed above.
  return Remove(uniqueName);
}

// Looks in spawnedList only, so an instance waiting in the free list is not destroyed and gives
// false. Both the ID and the object itself must match.
bool SceneObjectPool::DestroyRecorded(SpawnCache& cache, const std::shared_ptr<host::GameObject>& target) {
  auto it = cache.spawnedList.find(target->GetInstanceID());
  if (it == cache.spawnedList.end() || it->second.Get() != target) return false;
  cache.spawnedList.erase(it);
  m_spawnedInv.erase(target->GetInstanceID());
  DestroyObject(target);
  return true;
}

bool SceneObjectPool::DestroyOneSpawned(const std::shared_ptr<host::GameObject>& target, std::string& uniqueName) {
  if (!host::Object::IsAlive(target)) return false;
  // The incoming name is a hint. When empty it is looked up by instance ID; if the named cache
  // does not hold the target, all caches are searched. uniqueName is written only on success, with
  // the name of the cache that held it.
  std::string name = uniqueName;
  if (name.empty())
    if (auto it = m_spawnedInv.find(target->GetInstanceID()); it != m_spawnedInv.end()) name = it->second;
  if (auto it = m_spawnCaches.find(name); it != m_spawnCaches.end() && DestroyRecorded(it->second, target)) {
    uniqueName = name;
    return true;
  }
  for (auto& [cacheName, cache] : m_spawnCaches) {
    if (DestroyRecorded(cache, target)) {
      uniqueName = cacheName;
      return true;
    }
  }
  return false;
}

bool SceneObjectPool::HasSpawned(const std::string& uniqueName) const {
  auto it = m_spawnCaches.find(uniqueName);
  if (it == m_spawnCaches.end()) return false;
  for (const auto& [id, ref] : it->second.spawnedList)
    if (ref.IsAlive()) return true;
  return false;
}

// Lists names with no live instance out. Free instances do not count, so a name with 0 out and 3
// free is listed.
void SceneObjectPool::CheckEmptySpawned(std::vector<std::string>& destroyList) const {
  destroyList.clear();
  for (const auto& [name, cache] : m_spawnCaches) {
    bool live = false;
    for (const auto& [id, ref] : cache.spawnedList) live = live || ref.IsAlive();
    if (!live) destroyList.push_back(name);
  }
}

bool SceneObjectPool::IsSpawnedFromThis(int hashCode, std::string& uniqueName) const {
  // Instances in the free list are still known here, so true means "made by this pool", not
  // "currently out".
  auto it = m_spawnedInv.find(hashCode);
  if (it == m_spawnedInv.end()) return false;
  uniqueName = it->second;
  return true;
}

bool SceneObjectPool::IsSpawnedFromThis(const std::shared_ptr<host::GameObject>& go) const {
  return go && IsSpawnedFromThis(go->GetInstanceID());
}

std::map<std::string, SceneObjectPool::CacheCounts> SceneObjectPool::Counts() const {
  std::map<std::string, CacheCounts> counts;
  for (const auto& [name, cache] : m_spawnCaches) {
    CacheCounts& c = counts[name];
    for (const auto& [id, ref] : cache.spawnedList) c.spawned += ref.IsAlive() ? 1 : 0;
    for (const auto& ref : cache.freeList) c.free += ref.IsAlive() ? 1 : 0;
  }
  return counts;
}

void SceneObjectPool::OnDestroy() {
  // Instances still handed out are destroyed along with the free ones, so holders of a spawned
  // object lose it when the pool goes. The base call comes last and clears the templates.
  for (auto& [name, cache] : m_spawnCaches) {
    for (auto& [id, ref] : cache.spawnedList) DestroyObject(ref.Get());
    for (auto& ref : cache.freeList) DestroyObject(ref.Get());
  }
  m_spawnCaches.clear();
  m_spawnedInv.clear();
  EngineObjectPool::OnDestroy();
}

// ---- EngineObjectPoolManager --------------------------------------------

EngineObjectPool* EngineObjectPoolManager::GetPool(const std::string& poolName, bool create, const host::TypeInfo& type,
                                                   EngineObjectPool* (*make)(host::GameObject&)) {
  // DestroyPool maps an empty name the same way, so both reach the same default entry.
  const std::string name = poolName.empty() ? std::string(DefaultPoolName) : poolName;
  // A pool that has died, or one of a type other than the requested one, counts as not found.
  if (auto it = _pools.find(name); it != _pools.end())
    if (auto pool = it->second.Get(); pool && pool->GetType().IsA(type))
      return static_cast<EngineObjectPool*>(pool.get());
  if (!create) return nullptr;
  std::shared_ptr<host::GameObject> holder = host::GameObject::Create(name);
  if (gameObject()) holder->transform().SetParent(gameObject());
  EngineObjectPool* pool = make(*holder);
  if (pool == nullptr) return nullptr;
  pool->PoolName(name);
  // Held weakly: the component belongs to its holder object, and once that is destroyed Pools()
  // leaves the name out.
  _pools[name].Set(std::static_pointer_cast<host::Component>(pool->shared_from_this()));
  return pool;
}

std::map<std::string, EngineObjectPool*> EngineObjectPoolManager::Pools() const {
  std::map<std::string, EngineObjectPool*> pools;
  for (const auto& [name, ref] : _pools)
    if (auto pool = ref.Get()) pools[name] = static_cast<EngineObjectPool*>(pool.get());
  return pools;
}

void EngineObjectPoolManager::DestroyPool(const std::string& poolName) {
  const std::string name = poolName.empty() ? std::string(DefaultPoolName) : poolName;
  auto it = _pools.find(name);
  if (it == _pools.end()) return;
  // The entry is erased below even when its pool is already gone, which also clears stale names.
  if (auto pool = it->second.Get()) static_cast<EngineObjectPool*>(pool.get())->DoDestroy();
  _pools.erase(it);
}

}  // namespace hybrid::ManagedAssets
