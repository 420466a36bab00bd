// AssetLoadManager::State: the asset system's state as JSON.
#include <algorithm>
#include <tuple>

#include <nlohmann/json.hpp>

#include "host/assets/asset_bundle.h"
#include "hybrid/managed_assets/bundle/asset_bundle_target.h"
#include "hybrid/managed_assets/bundle/asset_unload_manager.h"
#include "hybrid/managed_assets/config/game_config.h"
#include "hybrid/managed_assets/config/local_version.h"
#include "hybrid/managed_assets/manager/asset_load_manager.h"
#include "hybrid/managed_assets/pools/object_pools.h"
#include "hybrid/managed_assets/resources/resource_pool.h"
#include "hybrid/managed_assets/scenes/level_loader.h"

namespace hybrid::ManagedAssets {

namespace {

using nlohmann::json;

// The switch has no default, so a compiler's enum warning can point at a newly added state; a
// value outside the four cases falls through to "?".
const char* StateName(LoadState s) {
  switch (s) {
    case LoadState::Ready: return "Ready";
    case LoadState::Loading: return "Loading";
    case LoadState::Loaded: return "Loaded";
    case LoadState::Error: return "Error";
  }
  return "?";
}

// "waiting" is the time left at the moment of the call, 0 when the timer is not running. It comes
// from waitingTime() because Finished() would clear an expired timer, and reporting must not
// change it.
json Timer(const CountDown& c) {
  return {{"length", c.countDownTime}, {"started", c.started}, {"waiting", c.waitingTime()}};
}

// An empty pointer becomes JSON null instead of being dropped, so a dependency keeps its position
// in the list it came from.
json Target(const std::shared_ptr<AssetBundleTarget>& t) {
  if (!t) return nullptr;
  return {{"name", t->assetName},
          {"path", t->loadPath},
          {"referenceCount", t->referenceCount},
          {"state", StateName(t->loadState)},
          {"loaded", t->assetBundle != nullptr && t->assetBundle->isLoaded()},
          {"unloadable", t->unloadable}};
}

// Holding a pointer does not mean the engine object still lives, hence the separate "alive" flag
// next to name and type.
json Asset(const std::shared_ptr<host::Object>& a) {
  if (!a) return nullptr;
  return {{"name", a->Name()}, {"type", a->GetType().name}, {"alive", host::Object::IsAlive(a)}};
}

}  // namespace

// Builds a fresh snapshot on each call, section by section, and leaves the manager's own members
// unchanged. The helpers above turn null pointers into JSON null, while null loaders and lists are
// skipped in the loops below.
json AssetLoadManager::State() const {
  json out;
  GameConfig* config = GameConfig::Instance();
  out["mode"] = ResourcesLoadModeName(config->resourceLoadMode());
  out["prepared"] = prepared_;
  // Without version info the key is left out altogether, so a reader must expect it to be absent
  // rather than null.
  if (const auto& index = LocalVersion::Instance()->versionInfo) out["bundleVersion"] = index->bundleVerison;
  out["unloadPaddingTime"] = unloadPaddingTime;
  out["minUnloadAssetCounter"] = minUnloadAssetCounter;
  out["unusedAssetCount"] = _unusedAssetCount;
  // -1 is the idle value of _unloadID; any other value is reported as a sweep in progress.
  out["sweeping"] = _unloadID != -1;
  out["timers"] = {{"assetUnload", Timer(ms_assetUnloadCountDown)},
                   {"resourceUnload", Timer(ms_resourceUnloadCountDown)},
                   {"releasedBundleCheck", Timer(m_inverseUnloadCountDown)}};

  json bundles = json::array();
  for (const auto& [name, loader] : _assetBundleRequests) {
    if (!loader) continue;
    json deps = json::array();
    // The loop is bounded by both the loader's count and the list's size, so a count of 3 with a
    // list of 2 gives 2 entries and never reads past the end. A missing list gives an empty array.
    if (const auto* list = loader->dependenceList())
      for (int i = 0; i < loader->dependencesCount() && i < static_cast<int>(list->size()); ++i)
        deps.push_back(Target((*list)[i]));
    bundles.push_back({{"name", name},
                       {"done", loader->isDone()},
                       {"unloaded", loader->unloaded},
                       {"unloadable", loader->unloadable},
                       {"releaseMark", loader->releaseMark},
                       {"main", Target(loader->mainAssetBundle)},
                       {"dependencies", deps}});
  }
  out["bundleLoaders"] = bundles;

  json targets = json::array();
  // Walks the static table of targets, not the loaders, so a target appears here whether or not a
  // loader above refers to it.
  for (const auto& [path, target] : AssetBundleTarget::AssetBundleTargets()) targets.push_back(Target(target));
  out["bundleTargets"] = targets;

  json lists = json::array();
  // Each path holds several possible entries, so one path can appear more than once in the output;
  // "type" tells those rows apart.
  for (const auto& [path, entries] : _assetLists) {
    for (const auto& entry : entries) {
      auto list = entry.assetList();
      if (!list) continue;
      json loaders = json::array();
      for (const auto& l : list->loaders())
        loaders.push_back({{"bundle", l->assetBundleLoader ? json(l->assetBundleLoader->AssetBundleName()) : json(nullptr)},
                           {"asset", l->assetName},
                           {"state", StateName(l->loadState)},
                           {"assets", l->Assets.size()},
                           {"unloaded", l->unloaded}});
      // An absent asset list and an empty one both give [] here; "handle" below separates them,
      // being null only when the list is absent.
      json assets = json::array();
      if (list->assets())
        for (const auto& a : *list->assets()) assets.push_back(Asset(a));
      lists.push_back({{"path", path},
                       {"type", entry.type ? entry.type->name : "?"},
                       {"loadAll", list->loadAll()},
                       {"done", list->isDone()},
                       {"unloaded", list->unloaded},
                       {"unloadable", list->unloadable},
                       {"handle", list->assets() ? json(HashOf(list->assets())) : json(nullptr)},
                       {"assets", assets},
                       {"loaders", loaders}});
    }
  }
  out["assetLists"] = lists;
  size_t loaderCount = 0;
  // Sums the entries, not the keys: two keys with 2 and 1 entries give 3.
  for (const auto& [key, entries] : _assetLoaders) loaderCount += entries.size();
  out["assetLoaderCount"] = loaderCount;

  json levels = json::array();
  // Entries whose loader is empty or is not a LevelLoader fail the cast and are left out. "scene"
  // stays null until the level's scene is valid.
  for (const auto& [path, entries] : _levelLoaders)
    for (const auto& entry : entries)
      if (auto level = std::dynamic_pointer_cast<LevelLoader>(entry.loader))
        levels.push_back({{"path", path},
                          {"state", StateName(level->loadState)},
                          {"started", level->loadLevelStarted},
                          {"scene", level->scene.IsValid() ? json(level->scene.path()) : json(nullptr)},
                          {"unloaded", level->unloaded}});
  out["levelLoaders"] = levels;

  // Peek may give null. The section is still written then, with 0 pending and a rate of 1, so its
  // shape does not depend on the queue existing.
  AssetUnloadManager* queue = AssetUnloadManager::Peek();
  out["unloadQueue"] = {{"pending", queue ? queue->Count() : 0},
                        {"maxUnloadPerFrame", queue ? queue->maxUnloadPerFrame : 1.0f}};

  json pools = json::array();
  if (EngineObjectPoolManager* manager = EngineObjectPoolManager::Peek()) {
    for (const auto& [name, pool] : manager->Pools()) {
      json templates = json::array();
      // A pool that is not a SceneObjectPool spawns nothing, so the cast yields null, the counts
      // stay empty and its templates show 0 spawned and 0 free.
      auto* scenePool = dynamic_cast<SceneObjectPool*>(pool);
      const auto counts = scenePool ? scenePool->Counts() : std::map<std::string, SceneObjectPool::CacheCounts>{};
      // Rows come from the registered names, so instances spawned under a name that was never
      // added do not show here. "live" turns false when the template object is gone although its
      // name is still registered.
      for (const auto& path : pool->GetObjectNames()) {
        auto it = counts.find(path);
        templates.push_back({{"path", path},
                             {"live", pool->Contains(path)},
                             {"spawned", it == counts.end() ? 0 : it->second.spawned},
                             {"free", it == counts.end() ? 0 : it->second.free}});
      }
      pools.push_back({{"name", name}, {"destroyed", pool->destroied}, {"templates", templates}});
    }
  }
  out["pools"] = pools;

  json records = json::array();
  ResourcePool::ForEachRecord([&](const std::string& path, const ResourcePool::TypeData& r) {
    // The records hold weak references, so each must be locked and then checked for life: three
    // references with one dead give an "all" of 2.
    size_t live = 0;
    for (const auto& w : r.mutiAssetsRef)
      if (auto a = w.lock(); host::Object::IsAlive(a)) ++live;
    auto single = r.singleAssetRef.lock();
    if (!host::Object::IsAlive(single) && live == 0) return;  // only live entries
    records.push_back({{"path", path},
                       {"type", r.type ? r.type->name : "?"},
                       {"single", host::Object::IsAlive(single) ? Asset(single) : json(nullptr)},
                       {"all", live},
                       {"unloadable", r.unloadable},
                       {"anyUnloaded", r.anyUnloaded}});
  });
  // Sorting by path, then type, makes the output independent of the order in which the records
  // were visited. The const operator[] needs the key to exist, so both keys must stay in every
  // record pushed above.
  std::sort(records.begin(), records.end(),
            [](const json& a, const json& b) { return std::tie(a["path"], a["type"]) < std::tie(b["path"], b["type"]); });
  out["resourcePool"] = records;
  return out;
}

}  // namespace hybrid::ManagedAssets
