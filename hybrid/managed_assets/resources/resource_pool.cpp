/*
 * Answers asset requests from weak records before turning to AssetLoadManager, and keeps those
 * records in step with what the manager reports. A request wires the two event handlers, tries the
 * cache, and on a miss lets the manager load; the completed list comes back through OnLoaded,
 * which fills the record. Unloading by object goes through an index from instance id to record,
 * and sweep reports prune the dead records. Everything shares one static state, so the handlers
 * must be wired before a load completes or its list goes unrecorded.
 */
#include "hybrid/managed_assets/resources/resource_pool.h"

#include <algorithm>
#include <map>

#include "host/assets/bundle_assets.h"
#include "hybrid/managed_assets/config/game_config.h"
#include "hybrid/managed_assets/manager/asset_load_manager.h"

namespace hybrid::ManagedAssets {

namespace {

using Record = std::shared_ptr<ResourcePool::TypeData>;

// Two views of the same records: pool owns them by load path, while resInv finds them by load type
// and instance id. resInv is weak, so an entry left behind by a dropped record simply fails to
// lock.
struct PoolState {
  std::unordered_map<std::string, std::vector<Record>> pool;  // looked up on every cached request
  std::unordered_map<const host::TypeInfo*, std::unordered_map<int, std::weak_ptr<ResourcePool::TypeData>>> resInv;
  bool wired = false;
  int listToken = 0;
  int sweepToken = 0;
};
PoolState& State() {
  static PoolState state;
  return state;
}

// Types are compared by address and must match exactly: a record made for a base type does not
// answer a request for a derived one.
Record Find(const std::string& path, const host::TypeInfo& type) {
  auto it = State().pool.find(path);
  if (it == State().pool.end()) return nullptr;
  for (const auto& r : it->second)
    if (r->type == &type) return r;
  return nullptr;
}

Record FindOrMake(const std::string& path, const host::TypeInfo& type) {
  if (auto r = Find(path, type)) return r;
  auto r = std::make_shared<ResourcePool::TypeData>();
  r->type = &type;
  State().pool[path].push_back(r);
  return r;
}

// A lock can succeed on an object that was already destroyed but still has an owner; such an
// object counts as gone here.
std::shared_ptr<host::Object> Live(const std::weak_ptr<host::Object>& w) {
  auto p = w.lock();
  return host::Object::IsAlive(p) ? p : nullptr;
}

std::shared_ptr<host::Object> FirstOf(const std::shared_ptr<AssetArray>& assets) {
  return assets && !assets->empty() ? assets->front() : nullptr;
}

}  // namespace

// ---- ResourceRequest ----------------------------------------------------

bool ResourceRequest::isDone() const {
  if (Live(assetObj)) return true;
  return loader && loader->isDone();
}

std::shared_ptr<host::Object> ResourceRequest::asset() const {
  if (auto a = Live(assetObj)) return a;
  return loader ? FirstOf(loader->assets()) : nullptr;
}

// ---- TypeData -----------------------------------------------------------

void ResourcePool::TypeData::UnloadAll() {
  auto* manager = AssetLoadManager::Peek();
  if (!singleAsset.expired() && manager) manager->UnloadAsset(singleAssetHash);
  if (!allAssets.expired() && manager) manager->UnloadAsset(allAssetsHash);
  // A record latched as not unloadable keeps its weak references, so an asset that stays alive can
  // still be served from the cache.
  if (!unloadable) return;
  mutiAssetsRef.clear();
  mutiAssetsHash.clear();
  singleAssetRef.reset();
  _allObjs.reset();
}

// Empties the single slot and the full list alike, since a Load and a LoadAll of one path can
// leave the target in both. The lists are unloaded once no tracked asset is alive: with three
// assets from a LoadAll, the first two calls just empty their slots and the third reaches
// UnloadAll.
bool ResourcePool::TypeData::Unload(const std::shared_ptr<host::Object>& target) {
  bool held = false;
  if (Live(singleAssetRef) == target) {
    OnSingleAssetUnload(*type, singleAssetRefHash);
    singleAssetRef.reset();
    held = true;
  }
  // The loop goes on after a match, because the list may hold the same object twice and AllGone
  // needs both slots empty.
  for (size_t i = 0; i < mutiAssetsRef.size(); ++i) {
    if (Live(mutiAssetsRef[i]) != target) continue;
    mutiAssetsRef[i].reset();
    OnSingleAssetUnload(*type, mutiAssetsHash[i]);
    held = true;
  }
  if (!held) return false;
  if (AllGone()) UnloadAll();
  return true;
}

// Also true for a record that tracks nothing, such as one made from an empty list, so the next
// sweep naming its path removes it.
bool ResourcePool::TypeData::AllGone() const {
  if (Live(singleAssetRef)) return false;
  for (const auto& w : mutiAssetsRef)
    if (Live(w)) return false;
  return true;
}

// ---- ResourcePool -------------------------------------------------------

void ResourcePool::EnsureWired() {
  PoolState& s = State();
  if (s.wired) return;
  s.wired = true;
  s.listToken = AssetList::onAssetListLoaded().Add([](AssetList* list) { OnLoaded(list); });
  s.sweepToken = AssetLoadManager::onResourcesUnloaded().Add(
      [](const std::set<std::string>& paths) { CheckUnloadedAssets(paths); });
}

void ResourcePool::ResetForTests() {
  PoolState& s = State();
  // The handlers must go before the state is replaced, because the tokens that remove them live in
  // it.
  if (s.wired) {
    AssetList::onAssetListLoaded().Remove(s.listToken);
    AssetLoadManager::onResourcesUnloaded().Remove(s.sweepToken);
  }
  s = PoolState{};
}

size_t ResourcePool::RecordCount() {
  size_t n = 0;
  for (const auto& [path, records] : State().pool) n += records.size();
  return n;
}

void ResourcePool::ForEachRecord(const std::function<void(const std::string&, const TypeData&)>& visit) {
  for (const auto& [path, records] : State().pool)
    for (const auto& r : records) visit(path, *r);
}

// Files a completed list under its load path and type. A full load fills the mutiAssets fields and
// a single load the singleAsset fields, each leaving the other side as it was, so one record can
// serve both kinds of request.
void ResourcePool::OnLoaded(AssetList* list) {
  if (list == nullptr || list->systemTypeInstance == nullptr) return;
  const host::TypeInfo& type = *list->systemTypeInstance;
  Record r = FindOrMake(list->loadPath, type);
  const std::shared_ptr<AssetArray>& assets = list->assets();
  r->anyUnloaded = false;
  if (list->loadAll()) {
    r->allAssets = assets;
    r->allAssetsHash = AssetLoadManager::HashOf(assets);
    r->mutiAssetsRef.clear();
    r->mutiAssetsHash.clear();
    if (assets)
      for (const auto& a : *assets) {
        // Unload uses one index for both vectors, so a null asset still takes a slot, with hash 0.
        r->mutiAssetsRef.push_back(a);
        r->mutiAssetsHash.push_back(a ? a->GetInstanceID() : 0);
      }
  } else {
    r->singleAsset = assets;
    r->singleAssetHash = AssetLoadManager::HashOf(assets);
    const auto first = FirstOf(assets);
    r->singleAssetRef = first;
    r->singleAssetRefHash = first ? first->GetInstanceID() : 0;
  }
  // A one-way latch: true then false gives false, and a later true leaves it false. One load that
  // forbids unloading holds for the life of the record.
  r->unloadable = r->unloadable && list->unloadable;
  // Null or destroyed assets get no index entry. If one object arrives through two paths under the
  // same type, the later record replaces the earlier one in the index.
  if (assets)
    for (const auto& a : *assets)
      if (host::Object::IsAlive(a)) State().resInv[&type][a->GetInstanceID()] = r;
}

std::shared_ptr<host::Object> ResourcePool::GetAssetFromCache(const std::string& path, const host::TypeInfo& type,
                                                              bool unloadable) {
  Record r = Find(path, type);
  if (!r) return nullptr;
  // Latched before the lookup, so the flag sticks even if the asset turns out to be gone.
  r->unloadable = r->unloadable && unloadable;
  if (auto a = Live(r->singleAssetRef)) return a;
  // A full load can serve a single request, but just through its first asset: if that one is gone
  // the result is null and the caller loads again, even when later ones are alive.
  if (!r->mutiAssetsRef.empty()) return Live(r->mutiAssetsRef.front());
  return nullptr;
}

std::shared_ptr<AssetArray> ResourcePool::GetAllAssetsFromCache(const std::string& path, const host::TypeInfo& type,
                                                                bool unloadable) {
  Record r = Find(path, type);
  // A full answer needs the whole list: the loaded array still held somewhere, nothing unloaded by
  // object since the last load, and at least one asset. A single dead entry is a miss too.
  if (!r || r->allAssets.expired() || r->anyUnloaded || r->mutiAssetsRef.empty()) return nullptr;
  for (const auto& w : r->mutiAssetsRef)
    if (!Live(w)) return nullptr;
  r->unloadable = r->unloadable && unloadable;
  // The rebuilt array is kept weakly: callers share one copy while somebody holds it, and the pool
  // prolongs no lifetime.
  if (auto held = r->_allObjs.lock()) return held;
  auto rebuilt = std::make_shared<AssetArray>();
  for (const auto& w : r->mutiAssetsRef) rebuilt->push_back(Live(w));
  r->_allObjs = rebuilt;
  return rebuilt;
}

std::shared_ptr<host::Object> ResourcePool::Load(const std::string& path, const host::TypeInfo& type,
                                                 bool unloadable) {
  EnsureWired();
  if (auto cached = GetAssetFromCache(path, type, unloadable)) return cached;
  return FirstOf(AssetLoadManager::Instance()->LoadAssets(path, type, unloadable));
}

std::shared_ptr<AssetArray> ResourcePool::LoadAll(const std::string& path, const host::TypeInfo& type,
                                                  bool unloadable) {
  EnsureWired();
  if (auto cached = GetAllAssetsFromCache(path, type, unloadable)) return cached;
  return AssetLoadManager::Instance()->LoadAllAssets(path, type, unloadable);
}

void ResourcePool::LoadAsync(const std::string& path, const host::TypeInfo& type, Loaded loaded, bool unloadable) {
  EnsureWired();
  if (auto cached = GetAssetFromCache(path, type, unloadable)) {
    // On a cache hit the callback runs before LoadAsync returns, so callers cannot count on it
    // being deferred.
    if (loaded) loaded(cached);
    return;
  }
  AssetLoadManager::Loaded done;
  if (loaded) done = [loaded](const std::shared_ptr<AssetArray>& a) { loaded(FirstOf(a)); };
  AssetLoadManager::Instance()->LoadAssetsAsync(path, type, unloadable, std::move(done));
}

std::shared_ptr<ResourceRequest> ResourcePool::LoadAsync(const std::string& path, const host::TypeInfo& type,
                                                         bool unloadable) {
  EnsureWired();
  auto request = std::make_shared<ResourceRequest>();
  if (auto cached = GetAssetFromCache(path, type, unloadable)) {
    request->Set(cached);
    return request;
  }
  request->Set(AssetLoadManager::Instance()->LoadAssetsAsync(path, type, unloadable, nullptr));
  return request;
}

void ResourcePool::LoadAllAsync(const std::string& path, const host::TypeInfo& type, LoadedAll loaded,
                                bool unloadable) {
  EnsureWired();
  if (auto cached = GetAllAssetsFromCache(path, type, unloadable)) {
    if (loaded) loaded(cached);
    return;
  }
  AssetLoadManager::Instance()->LoadAllAssetsAsync(path, type, unloadable, std::move(loaded));
}

void ResourcePool::UnloadAsset(const std::string& path, const host::TypeInfo& type, bool inherit) {
  auto it = State().pool.find(path);
  if (it == State().pool.end()) return;
  // The copy keeps the records alive and the loop valid should the pool change during the
  // manager's unload.
  const std::vector<Record> records = it->second;
  for (auto r = records.rbegin(); r != records.rend(); ++r)
    if ((*r)->type == &type || (inherit && (*r)->type->IsA(type))) (*r)->UnloadAll();
}

// Looks under the asset's own type. An asset loaded under a base type is not found this way and
// needs the overload that takes loadType.
void ResourcePool::UnloadAsset(const std::shared_ptr<host::Object>& asset) {
  if (!host::Object::IsAlive(asset)) return;
  UnloadAsset(asset, asset->GetType());
}

void ResourcePool::UnloadAsset(const std::shared_ptr<host::Object>& asset, const host::TypeInfo& loadType) {
  if (!asset) return;
  auto byType = State().resInv.find(&loadType);
  if (byType == State().resInv.end()) return;
  auto it = byType->second.find(asset->GetInstanceID());
  if (it == byType->second.end()) return;
  Record r = it->second.lock();
  // anyUnloaded blocks full-list answers until the next completed load of this record. The strong
  // pointer r keeps the record valid while Unload erases its index entries.
  if (r && r->Unload(asset)) r->anyUnloaded = true;
}

void ResourcePool::UnloadAllAssets() {
  std::vector<Record> all;
  for (const auto& [path, records] : State().pool) all.insert(all.end(), records.begin(), records.end());
  for (const auto& r : all) r->UnloadAll();
}

void ResourcePool::CheckUnloadedAssets(const std::set<std::string>& paths) {
  for (const auto& path : paths) {
    auto it = State().pool.find(path);
    if (it == State().pool.end()) continue;
    std::erase_if(it->second, [](const Record& r) { return r->AllGone(); });
    if (it->second.empty()) State().pool.erase(it);
  }
}

void ResourcePool::OnSingleAssetUnload(const host::TypeInfo& type, int hash) {
  auto it = State().resInv.find(&type);
  if (it != State().resInv.end()) it->second.erase(hash);
}

// ---- ResourceLoadManager ------------------------------------------------

std::shared_ptr<host::Object> ResourceLoadManager::Load(const std::string& loadPath, const host::TypeInfo& type) {
  return ResourcePool::Load(loadPath, type, true);
}
std::shared_ptr<AssetArray> ResourceLoadManager::LoadAll(const std::string& loadPath, const host::TypeInfo& type) {
  return ResourcePool::LoadAll(loadPath, type, true);
}
void ResourceLoadManager::LoadAsync(const std::string& loadPath, const host::TypeInfo& type,
                                    ResourcePool::Loaded loaded) {
  // An asset that is not of the requested type reaches the callback as null. type is captured by
  // reference, so it must outlive the load.
  ResourcePool::LoadAsync(loadPath, type, [loaded, &type](const std::shared_ptr<host::Object>& o) {
    if (loaded) loaded(o && o->GetType().IsA(type) ? o : nullptr);
  }, true);
}
std::shared_ptr<ResourceRequest> ResourceLoadManager::LoadAsync(const std::string& loadPath,
                                                                const host::TypeInfo& type) {
  return ResourcePool::LoadAsync(loadPath, type, true);
}
void ResourceLoadManager::LoadAllAsync(const std::string& loadPath, const host::TypeInfo& type,
                                       ResourcePool::LoadedAll loaded) {
  ResourcePool::LoadAllAsync(loadPath, type, std::move(loaded), true);
}
void ResourceLoadManager::UnloadAsset(const std::string& loadPath, const host::TypeInfo& type, bool inherit) {
  ResourcePool::UnloadAsset(loadPath, type, inherit);
}

void ResourceLoadManager::RequestAtlas(const std::string& tag, const ResourcePool::Loaded& callback) {
  const std::string path = std::string(GameConfig::SpriteAtlasFolderEditor) + "/" + tag;
  const bool remote = GameConfig::Instance()->isRemoteAssets();
  // The immediate branch loads only if there is a callback to receive the atlas, while the
  // asynchronous one loads either way. With a cached atlas the callback runs before the return in
  // both.
  if (atlasLoadImmediate && !remote) {
    if (callback) callback(Load(path, host::SpriteAtlas::StaticType()));
    return;
  }
  LoadAsync(path, host::SpriteAtlas::StaticType(), callback);
}

}  // namespace hybrid::ManagedAssets
