/*
 * Turns prefabs into template objects, registers them in named scene pools and spawns from there.
 * A spawn finds or creates the pool, drops a template whose prefab is gone, takes the pool's
 * template or loads the prefab and builds one, then lets the pool make the instance. _templates
 * keeps one template object per load path, shared by the pools, and _templateBelongs records which
 * pools took it. Teardown consults that map, so that a prefab and its template object are unloaded
 * when no other pool holds the path.
 */
#include "hybrid/managed_assets/resources/template_load_manager.h"

#include <exception>
#include <sstream>
#include <utility>

#include "host/assets/asset.h"
#include "host/core/engine.h"
#include "host/platform/log.h"
#include "host/scene/document.h"
#include "hybrid/managed_assets/pools/object_pools.h"
#include "hybrid/managed_assets/resources/resource_pool.h"

namespace hybrid::ManagedAssets {

namespace {

// Without a current engine nothing is destroyed, so callers may use this at any stage.
void DestroyNow(const std::shared_ptr<host::GameObject>& go) {
  if (!host::Object::IsAlive(go)) return;
  if (auto* engine = host::Engine::CurrentOrNull()) engine->Destroy(go.get());
}

}  // namespace

void TemplateLoadManager::Initialize() { ResourceLoadManager::Instance(); }

std::string TemplateLoadManager::PoolKey(const std::string& poolName) {
  return poolName.empty() ? std::string(DefaultSceneObjectPoolName) : poolName;
}

// Makes the holder again if the old one has died. It is deactivated before it is returned, because
// TemplateObject instantiates right under it and components must not wake there.
host::GameObject* TemplateLoadManager::Holder() {
  if (auto h = _holder.Get()) return h.get();
  EngineObjectPoolManager* manager = EngineObjectPoolManager::Instance();
  auto holder = host::GameObject::Create(TemplateHolderName, manager->gameObject());
  holder->SetActive(false);
  _holder = holder;
  return holder.get();
}

std::shared_ptr<host::GameObject> TemplateLoadManager::TemplateObject(const std::string& loadPath,
                                                                      const std::shared_ptr<host::Prefab>& prefab) {
  if (!host::Object::IsAlive(prefab)) return nullptr;
  TemplateRecord& record = _templates[loadPath];
  // Reuse requires the very same prefab object, not just the same path. After an unload and reload
  // the path yields a different prefab, so the old template object is destroyed and a new one
  // built.
  if (auto existing = record.object.Get(); existing && record.prefab.lock() == prefab) return existing;
  DestroyNow(record.object.Get());
  record = TemplateRecord{};
  std::shared_ptr<host::GameObject> built;
  try {
    built = prefab->Instantiate(Holder());
  } catch (const std::exception& e) {
    host::Debug::LogError("TemplateLoadManager: the template \"" + loadPath + "\" cannot be built: " + e.what());
  }
  // The lookup above already inserted an empty record; it is erased so a failed build leaves no
  // entry. The record reference is invalid from here on.
  if (!built) {
    _templates.erase(loadPath);
    return nullptr;
  }
  built->SetName(prefab->Name());
  record.prefab = prefab;
  record.object = built;
  return built;
}

// Does nothing while the prefab lives or when the path has no template. Otherwise the template is
// taken out of the pools that hold this same object; a pool with a different object under the path
// keeps it. Names stay in _templateBelongs, which is why OtherPoolHolds checks the pools
// themselves.
void TemplateLoadManager::DropDeadTemplate(const std::string& loadPath) {
  auto it = _templates.find(loadPath);
  if (it == _templates.end() || host::Object::IsAlive(it->second.prefab.lock())) return;
  // The prefab was unloaded elsewhere: its template stops spawning.
  auto object = it->second.object.Get();
  _templates.erase(it);
  if (auto belongs = _templateBelongs.find(loadPath); belongs != _templateBelongs.end())
    for (const auto& name : belongs->second)
      if (SceneObjectPool* pool = GetPool(name, false); pool && pool->Get<host::GameObject>(loadPath) == object)
        pool->Remove(loadPath);
  DestroyNow(object);
}

size_t TemplateLoadManager::TemplateObjectCount() const {
  size_t n = 0;
  for (const auto& [path, r] : _templates) n += r.object.IsAlive() ? 1 : 0;
  return n;
}

std::vector<std::string> TemplateLoadManager::PoolNames() const {
  std::vector<std::string> names;
  for (const auto& [name, ref] : _pools)
    if (ref.IsAlive()) names.push_back(name);
  return names;
}

// Returns the remembered pool if it is alive and not flagged destroied; a flagged pool counts as
// missing even while its component still exists. An empty name means the default pool.
SceneObjectPool* TemplateLoadManager::GetPool(const std::string& poolName, bool createIfNoExists) {
  const std::string name = PoolKey(poolName);
  if (auto it = _pools.find(name); it != _pools.end()) {
    if (auto live = it->second.Get()) {
      auto* pool = dynamic_cast<SceneObjectPool*>(live.get());
      if (pool != nullptr && !pool->destroied) return pool;
    }
  }
  // Without creation, only pools this manager already remembers are found; EngineObjectPoolManager
  // is not asked.
  if (!createIfNoExists) return nullptr;
  SceneObjectPool* pool = EngineObjectPoolManager::Instance()->GetObjectPool<SceneObjectPool>(name, true);
  if (pool == nullptr) return nullptr;
  _pools[name].Set(std::static_pointer_cast<host::Component>(pool->shared_from_this()));
  return pool;
}

void TemplateLoadManager::OnAssetToPool(const std::string& loadPath, SceneObjectPool* pool,
                                        const std::shared_ptr<host::GameObject>& templ) {
  if (pool == nullptr || pool->destroied) return;
  // The pool is noted as a holder only when Add accepts the template. The set absorbs a repeated
  // registration.
  if (pool->Add(loadPath, templ)) _templateBelongs[loadPath].insert(pool->PoolName());
}

// Sets pool even when the result is null, so a caller can tell a missing pool from a failed load.
std::shared_ptr<host::GameObject> TemplateLoadManager::LoadAssetToPool(const std::string& loadPath,
                                                                       SceneObjectPool*& pool,
                                                                       const std::string& poolName) {
  pool = GetPool(poolName, true);
  if (pool == nullptr) return nullptr;
  // Must come before the pool lookup, which would otherwise hand back the template of an unloaded
  // prefab.
  DropDeadTemplate(loadPath);
  if (auto held = pool->Get<host::GameObject>(loadPath)) return held;
  auto prefab = host::Cast<host::Prefab>(ResourcePool::Load(loadPath, host::Prefab::StaticType(), true));
  auto templ = TemplateObject(loadPath, prefab);
  OnAssetToPool(loadPath, pool, templ);
  return templ;
}

std::shared_ptr<host::GameObject> TemplateLoadManager::Spawn(const std::string& loadPath, const std::string& poolName,
                                                             bool active) {
  SceneObjectPool* pool = nullptr;
  auto templ = LoadAssetToPool(loadPath, pool, poolName);
  if (!templ || pool == nullptr) return nullptr;
  return pool->Spawn(loadPath, templ, active);
}

void TemplateLoadManager::LoadAssetToPoolAsync(const std::string& loadPath, PoolLoaded loaded,
                                               const std::string& poolName) {
  SceneObjectPool* pool = GetPool(poolName, true);
  // With no pool the callback is not called at all, unlike a pool that dies during the load, which
  // is reported as null.
  if (pool == nullptr) return;
  DropDeadTemplate(loadPath);
  if (auto held = pool->Get<host::GameObject>(loadPath)) {
    if (loaded) loaded(held, pool);
    return;
  }
  // The pool may be destroyed before the prefab arrives: it is held weakly
  // and a dead pool gets nothing.
  host::WeakRef<host::Component> weakPool(std::static_pointer_cast<host::Component>(pool->shared_from_this()));
  // The lambda captures this, so the manager has to outlive the load. On a cached prefab it runs
  // before this method returns.
  ResourcePool::LoadAsync(
      loadPath, host::Prefab::StaticType(),
      [this, loadPath, weakPool, loaded = std::move(loaded)](const std::shared_ptr<host::Object>& obj) {
        auto livePool = weakPool.Get();
        auto* p = livePool ? dynamic_cast<SceneObjectPool*>(livePool.get()) : nullptr;
        if (p != nullptr && p->destroied) p = nullptr;
        std::shared_ptr<host::GameObject> templ;
        if (p != nullptr) {
          // Another load of the same path may have filled the pool while this one waited; its
          // template is reused instead of asking for a second one.
          templ = p->Get<host::GameObject>(loadPath);
          if (!templ) templ = TemplateObject(loadPath, host::Cast<host::Prefab>(obj));
          OnAssetToPool(loadPath, p, templ);
        }
        // Called even on failure: both arguments are null if the pool is gone, and the template
        // alone is null if the prefab could not be loaded or built.
        if (loaded) loaded(templ, p);
      },
      true);
}

void TemplateLoadManager::SpawnAsync(const std::string& loadPath, Spawned loaded, const std::string& poolName,
                                     bool active) {
  LoadAssetToPoolAsync(
      loadPath,
      [loadPath, active, loaded = std::move(loaded)](const std::shared_ptr<host::GameObject>& templ,
                                                     SceneObjectPool* pool) {
        if (!templ || pool == nullptr) return;
        // The instance is spawned even when no callback was given to receive it.
        auto instance = pool->Spawn(loadPath, templ, active);
        if (instance && loaded) loaded(instance);
      },
      poolName);
}

// poolName is just a hint here: the named pool is tried first, then the other remembered pools.
// Despawn and DestroySpawned therefore work even if the caller names the wrong pool.
SceneObjectPool* TemplateLoadManager::GetTargetSpawnedPool(const std::shared_ptr<host::GameObject>& target,
                                                            const std::string& poolName) {
  if (!host::Object::IsAlive(target)) return nullptr;
  const int hash = target->GetInstanceID();
  if (SceneObjectPool* named = GetPool(poolName, false); named && named->IsSpawnedFromThis(hash)) return named;
  for (const auto& [name, ref] : _pools) {
    auto live = ref.Get();
    auto* pool = live ? dynamic_cast<SceneObjectPool*>(live.get()) : nullptr;
    if (pool != nullptr && !pool->destroied && pool->IsSpawnedFromThis(hash)) return pool;
  }
  return nullptr;
}

// Stricter than the overload above: only the named pool is asked, with no search of the others,
// and uniqueName receives the name the target was spawned under.
SceneObjectPool* TemplateLoadManager::GetTargetSpawnedPool(const std::shared_ptr<host::GameObject>& target,
                                                            const std::string& poolName, std::string& uniqueName) {
  if (!host::Object::IsAlive(target)) return nullptr;
  SceneObjectPool* named = GetPool(poolName, false);
  if (named != nullptr && named->IsSpawnedFromThis(target->GetInstanceID(), uniqueName)) return named;
  return nullptr;
}

std::shared_ptr<host::GameObject> TemplateLoadManager::SpawnFromSceneObject(
    const std::shared_ptr<host::GameObject>& target, const std::string& poolName, bool active) {
  std::string uniqueName;
  SceneObjectPool* pool = GetTargetSpawnedPool(target, poolName, uniqueName);
  if (pool == nullptr) return nullptr;
  // That name doubles as the load path. No template is passed to Spawn below, so the pool has to
  // use its own, and one whose prefab is gone must be removed from it first.
  DropDeadTemplate(uniqueName);
  return pool->Spawn(uniqueName, nullptr, active);
}

bool TemplateLoadManager::Despawn(const std::shared_ptr<host::GameObject>& go, const std::string& poolName) {
  if (!host::Object::IsAlive(go)) return false;
  SceneObjectPool* pool = GetTargetSpawnedPool(go, poolName);
  return pool != nullptr && pool->Despawn(go);
}

bool TemplateLoadManager::DestroySpawned(const std::shared_ptr<host::GameObject>& target, const std::string& poolName,
                                         std::string loadPath, bool tryUnloadAsset) {
  if (!host::Object::IsAlive(target)) return false;
  SceneObjectPool* pool = GetTargetSpawnedPool(target, poolName);
  if (pool == nullptr) return false;
  if (!pool->DestroyOneSpawned(target, loadPath)) {
    host::Debug::LogWarning("DestroySpawned FAILED : " + target->Name());
    return false;
  }
  // Asked after the instance is destroyed, so the last one takes the template with it: with two
  // instances under a path, the first call leaves the template and the second removes it.
  if (tryUnloadAsset && !pool->HasSpawned(loadPath)) DestroyTargetInPool(loadPath, pool->PoolName(), true);
  return true;
}

// The recorded names can be out of date, so a pool counts only if it still exists and really
// contains the path. GetPool is told not to create, or the check itself would bring pools back.
bool TemplateLoadManager::OtherPoolHolds(const std::string& loadPath, const std::string& exceptPool) {
  auto it = _templateBelongs.find(loadPath);
  if (it == _templateBelongs.end()) return false;
  for (const auto& name : it->second) {
    if (name == exceptPool) continue;
    SceneObjectPool* other = GetPool(name, false);
    if (other != nullptr && other->Contains(loadPath)) return true;
  }
  return false;
}

void TemplateLoadManager::UnloadTemplateAsset(const std::string& loadPath) {
  // Unloads the record of exactly the Prefab type, then the template object, so the next load of
  // the path starts from a new prefab.
  ResourcePool::UnloadAsset(loadPath, host::Prefab::StaticType(), false);
  if (auto it = _templates.find(loadPath); it != _templates.end()) {
    DestroyNow(it->second.object.Get());
    _templates.erase(it);
  }
}

// Removes the path from one pool and, if asked, unloads its asset once no other pool holds it.
// With a path in pools A and B, the call for A leaves B in the set and keeps the prefab; the call
// for B then unloads it. The result tells whether this pool held the path, but the unload does not
// depend on it.
bool TemplateLoadManager::DestroyTargetInPool(const std::string& loadPath, const std::string& poolName,
                                              bool tryUnloadAsset) {
  SceneObjectPool* pool = GetPool(poolName, false);
  if (pool == nullptr) return false;
  const std::string name = pool->PoolName();
  const bool held = pool->DestroyTargetSpawned(loadPath);
  auto belongs = _templateBelongs.find(loadPath);
  if (held && belongs != _templateBelongs.end()) belongs->second.erase(name);
  if (tryUnloadAsset && !OtherPoolHolds(loadPath, name)) {
    if (belongs != _templateBelongs.end() && belongs->second.empty()) _templateBelongs.erase(belongs);
    UnloadTemplateAsset(loadPath);
  }
  return held;
}

void TemplateLoadManager::DestroyPool(const std::string& poolName, bool tryUnloadAsset) {
  const std::string name = PoolKey(poolName);
  SceneObjectPool* pool = GetPool(name, false);
  if (pool == nullptr) {
    _pools.erase(name);
    return;
  }
  // The paths are copied out first, because the pool pointer must not be used after DestroyPool.
  const std::vector<std::string> paths = pool->GetObjectNames();
  EngineObjectPoolManager::Instance()->DestroyPool(name);
  _pools.erase(name);
  for (const auto& path : paths) {
    auto belongs = _templateBelongs.find(path);
    if (belongs != _templateBelongs.end()) belongs->second.erase(name);
    // Without tryUnloadAsset the prefab and template object stay, ready for another pool to use.
    if (!tryUnloadAsset || OtherPoolHolds(path, name)) continue;
    if (belongs != _templateBelongs.end() && belongs->second.empty()) _templateBelongs.erase(belongs);
    UnloadTemplateAsset(path);
  }
}

// Collects the paths into a set before the pools go, so a template shared by several pools is
// unloaded once. No holder check is needed, since all remembered pools are destroyed first.
void TemplateLoadManager::DestroyAllPools(bool tryUnloadAsset) {
  std::set<std::string> paths;
  std::vector<std::string> names;
  for (const auto& [name, ref] : _pools) {
    names.push_back(name);
    auto live = ref.Get();
    if (auto* pool = live ? dynamic_cast<SceneObjectPool*>(live.get()) : nullptr)
      for (const auto& p : pool->GetObjectNames()) paths.insert(p);
  }
  if (EngineObjectPoolManager* manager = EngineObjectPoolManager::Peek())
    for (const auto& name : names) manager->DestroyPool(name);
  if (tryUnloadAsset)
    for (const auto& path : paths) UnloadTemplateAsset(path);
  _pools.clear();
  _templateBelongs.clear();
}

// Works in two passes: the pools are asked for their targets first, and templates are destroyed
// after the walk over _pools has ended, since DestroyTargetInPool looks pools up again and changes
// their contents.
void TemplateLoadManager::CheckEmptySpawned() {
  const double start = host::Engine::CurrentOrNull() ? host::Time::realtimeSinceStartupAsDouble() : 0.0;
  int count = 0;
  std::vector<std::pair<std::string, std::string>> targets;  // pool, path
  for (const auto& [name, ref] : _pools) {
    auto live = ref.Get();
    auto* pool = live ? dynamic_cast<SceneObjectPool*>(live.get()) : nullptr;
    if (pool == nullptr || pool->destroied) continue;
    pool->CheckEmptySpawned(mdestroyList);
    for (const auto& path : mdestroyList) targets.emplace_back(name, path);
  }
  mdestroyList.clear();
  for (const auto& [pool, path] : targets) {
    DestroyTargetInPool(path, pool, true);
    // Counts the targets tried, whatever DestroyTargetInPool returned.
    ++count;
  }
  // Without an engine both clock readings are 0, so the logged time is 0 as well.
  const double elapsed = (host::Engine::CurrentOrNull() ? host::Time::realtimeSinceStartupAsDouble() : 0.0) - start;
  std::ostringstream line;
  line << "CheckEmptySpawned End. CostTime: " << elapsed << " S Count:" << count;
  host::Debug::LogWarning(line.str());
}

}  // namespace hybrid::ManagedAssets
