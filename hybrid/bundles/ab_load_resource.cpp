/*
 * Loads bundles by local path, shares them by reference count and unloads them after a delay. A
 * path moves from m_mLoadElement (loading) to m_mAssetCache (in use) and, once released, to
 * m_mDestroyCache (waiting); a new request can bring it back from there. LoadElement looks through
 * these tables before starting a load, and Update empties the waiting one. Each successful request
 * takes one reference, which RemoveCacheWithRef gives back.
 */
#include "hybrid/bundles/ab_load_resource.h"

#include <exception>

#include "host/assets/asset_bundle.h"
#include "host/core/engine.h"
#include "host/core/game_object.h"
#include "hybrid/bundles/ab_create_object.h"
#include "hybrid/bundles/ab_load_mgr.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/log/tck.h"

namespace hybrid {

// A wait of 5 seconds begun at 12.0 ends at 17.0. A wait of 0 is already over at the next check.
bool ABDestroyCache::CanBeDestroy() const { return host::Time::time() - m_StartTime >= m_fClearTime; }

void ABLoadResource::Awake() {
  StoreIfEmpty(this);
  if (gameObject()->GetComponent<ABLoadMgr>() == nullptr) gameObject()->AddComponent<ABLoadMgr>();
  if (gameObject()->GetComponent<ABCreateObject>() == nullptr) gameObject()->AddComponent<ABCreateObject>();
}

void ABLoadResource::OnDestroy() {
  Clear();
  CheckedDestroy(this);
}

// The callback may run before this returns: at once for a bundle in use or waiting, and also when
// the load way is synchronous. Callers must have their state ready before calling.
void ABLoadResource::LoadElement(const std::string& szLocalPath, OnBundle_LoadElementCompleted fnComplete) {
  try {
    if (auto it = m_mAssetCache.find(szLocalPath); it != m_mAssetCache.end()) {
      if (!fnComplete) {
        // Nobody would hold the reference; the bundle stays as it is.
        TCFC::TERRO("LoadElement Error AssetPath = " + szLocalPath);
        return;
      }
      if (it->second == nullptr || it->second->m_asset == nullptr) {
        // The file could not be opened last time: forget that and try again.
        TCFC::TERRO("LoadElement Error AssetPath = " + szLocalPath);
        m_mAssetCache.erase(it);
      } else {
        // The reference is counted and the bundle pointer copied before the callback runs, because
        // the callback may release the path or change the table.
        it->second->AddRef(1);
        const auto bundle = it->second->m_asset;
        fnComplete(szLocalPath, bundle);
        return;
      }
    }
    if (!fnComplete) {
      TCFC::TERRO("LoadElement Error AssetPath = " + szLocalPath);
      return;
    }
    if (auto it = m_mLoadElement.find(szLocalPath); it != m_mLoadElement.end()) {
      // Joins the running load without counting yet; FuncLoadElementCompletePre adds the
      // references when it ends. Three requests for one path give one load, three references and
      // three callbacks.
      it->second->m_lstFnComplete.push_back(std::move(fnComplete));
      return;
    }
    if (auto it = m_mDestroyCache.find(szLocalPath); it != m_mDestroyCache.end()) {
      auto cache = it->second->m_AssetCache;
      // Leaving the waiting table cancels the unload. A bundle released at 10 s with a 5 s wait
      // and requested again at 13 s is back in use without a new load.
      m_mDestroyCache.erase(it);
      cache->AddRef(1);
      m_mAssetCache[szLocalPath] = cache;
      const auto bundle = cache->m_asset;
      fnComplete(szLocalPath, bundle);
      return;
    }
    auto element = std::make_shared<ABLoadElement>();
    element->m_strPath = szLocalPath;
    element->m_lstFnComplete.push_back(std::move(fnComplete));
    // Both callbacks hold a plain this, so Clear has to replace them on elements still loading.
    element->m_fnCompletePre = [this](const std::string& p) { FuncLoadElementCompletePre(p); };
    element->m_fnCompleteAfter = [this](const std::string& p) { FuncLoadElementCompleteAfter(p); };
    // The element must be in the table before the load starts: a synchronous load completes inside
    // StartLoad, and the completion steps look it up by path.
    m_mLoadElement[szLocalPath] = element;
    StartLoad(element);
  } catch (const CheckError&) {
    // Failed checks go on to the caller, while other standard exceptions end here as a log line.
    throw;
  } catch (const std::exception& e) {
    TCFC::TERRO(e.what());
  }
}

void ABLoadResource::StartLoad(const std::shared_ptr<ABLoadElement>& element) {
  // Counts loads started, not requests; joined and cached requests do not reach this.
  ++loadsStarted_;
  switch (m_emLoadWay) {
    case EM_LoadWay::emLoadWay_FileAsync:
      StartCoroutine(element->CoLoadElement_LoadFromFileAsync());
      break;
    case EM_LoadWay::emLoadWay_WWW:
      StartCoroutine(element->CoLoadElement_WWW());
      break;
    case EM_LoadWay::emLoadWay_FileSync:
      element->LoadEleament_LoadFromFile();
      break;
  }
}

// Runs before the waiting callbacks, so one that asks for the same opened bundle again finds it in
// use. A failed load also leaves an entry, with a null m_asset, which LoadElement recognises and
// drops on the next request.
void ABLoadResource::FuncLoadElementCompletePre(const std::string& path) {
  auto element = m_mLoadElement.find(path);
  auto& cache = m_mAssetCache[path];
  if (cache == nullptr) {
    cache = std::make_shared<ABAssetCache>();
    if (element != m_mLoadElement.end()) cache->m_asset = element->second->m_ab;
  }
  if (element != m_mLoadElement.end()) cache->AddRef(static_cast<int>(element->second->m_lstFnComplete.size()));
}

void ABLoadResource::FuncLoadElementCompleteAfter(const std::string& path) {
  auto it = m_mLoadElement.find(path);
  if (it == m_mLoadElement.end()) {
    TCFC::TERRO("FuncLoadElementCompleteAfter Error !");
    return;
  }
  it->second->m_lstFnComplete.clear();
  // The running load holds its own reference to the element, so this erase does not destroy the
  // function being called.
  m_mLoadElement.erase(it);
}

// Adds a reference to a path already in use. A path that is still loading or waiting to be
// unloaded is logged, not revived.
void ABLoadResource::AddElementDef(const std::string& szAssetPath) {
  auto it = m_mAssetCache.find(szAssetPath);
  if (it == m_mAssetCache.end()) {
    TCFC::TERRO("##AddElementDef = " + szAssetPath);
    return;
  }
  if (it->second == nullptr) {
    TCFC::TERRO("##cache == null  _szAssetPath = " + szAssetPath);
    return;
  }
  it->second->AddRef(1);
}

// Adds no reference, so the entry can still move to the waiting table while the caller holds it.
std::shared_ptr<ABAssetCache> ABLoadResource::GetCache(const std::string& szAssetPath) const {
  auto it = m_mAssetCache.find(szAssetPath);
  return it == m_mAssetCache.end() ? nullptr : it->second;
}

// Moves the entry to the waiting table whatever its count is; RemoveCacheWithRef is the counted
// way in. The checks keep a path from being in use and waiting at once.
void ABLoadResource::RemoveCache(const std::string& szAssetPath, float fClearTime) {
  auto it = m_mAssetCache.find(szAssetPath);
  TCK::CHECK(it != m_mAssetCache.end(), "RemoveCache not in use szAssetPath = " + szAssetPath);
  TCK::CHECK(!m_mDestroyCache.contains(szAssetPath), "RemoveCache already waiting szAssetPath = " + szAssetPath);
  auto wait = std::make_shared<ABDestroyCache>();
  wait->m_StartTime = host::Time::time();
  wait->m_szAssetPath = szAssetPath;
  wait->m_AssetCache = it->second;
  wait->m_fClearTime = fClearTime;
  m_mAssetCache.erase(it);
  m_mDestroyCache[szAssetPath] = std::move(wait);
}

void ABLoadResource::RemoveCacheWithRef(const std::string& szAssetPath, float fClearTime) {
  auto it = m_mAssetCache.find(szAssetPath);
  if (it == m_mAssetCache.end() || it->second == nullptr) return;
  TCK::CHECK(it->second->GetRef() - 1 >= 0, "RemoveCacheWithRef count below 0 szAssetPath = " + szAssetPath);
  it->second->DelRef(1);
  // With two references the first call leaves one and the bundle stays; the second reaches zero
  // and starts the wait. RemoveCache erases the entry, so the iterator must not be used
  // afterwards.
  if (it->second->GetRef() == 0) RemoveCache(szAssetPath, fClearTime);
}

void ABLoadResource::Update() {
  // While m_bCanDestroy is false the waits still run on, so overdue bundles are unloaded together
  // at the first update after it is set.
  if (m_mDestroyCache.empty() || !m_bCanDestroy) return;
  m_lstTempDestroy.clear();
  for (const auto& [path, wait] : m_mDestroyCache)
    if (wait->CanBeDestroy()) m_lstTempDestroy.push_back(path);
  for (const auto& path : m_lstTempDestroy) {
    auto it = m_mDestroyCache.find(path);
    if (it == m_mDestroyCache.end()) continue;
    auto cache = it->second->m_AssetCache;
    m_mDestroyCache.erase(it);
    if (cache != nullptr && cache->m_asset != nullptr) {
      cache->m_asset->Unload(false);
      // Anyone still holding this cache record sees null instead of an unloaded bundle.
      cache->m_asset = nullptr;
    }
  }
  m_lstTempDestroy.clear();
}

// Empties the three tables, unloading bundles in use with true and waiting ones with false.
// Reference counts are ignored, so holders lose their bundles.
void ABLoadResource::Clear() {
  for (const auto& [path, cache] : m_mAssetCache) {
    if (cache == nullptr || cache->m_asset == nullptr) continue;
    TCFC::LOG("cache[" + cache->m_asset->bundleName() + "]Unload");
    cache->m_asset->Unload(true);
    cache->m_asset = nullptr;
  }
  m_mAssetCache.clear();
  // A load still running belongs to nobody now: what it opens is unloaded
  // when it arrives, and its callbacks are dropped.
  for (const auto& [path, element] : m_mLoadElement) {
    // The new function is stored in the element itself, so it captures a plain pointer; a shared
    // one would form a cycle and the element would never be freed. The running routine keeps the
    // element alive until the load completes.
    ABLoadElement* loading = element.get();
    loading->m_lstFnComplete.clear();
    // The old function would call back into this component, which may be gone by then.
    loading->m_fnCompleteAfter = nullptr;
    loading->m_fnCompletePre = [loading](const std::string&) {
      if (loading->m_ab != nullptr) loading->m_ab->Unload(true);
      loading->m_ab = nullptr;
    };
  }
  m_mLoadElement.clear();
  for (const auto& [path, wait] : m_mDestroyCache) {
    if (wait->m_AssetCache == nullptr || wait->m_AssetCache->m_asset == nullptr) continue;
    wait->m_AssetCache->m_asset->Unload(false);
    wait->m_AssetCache->m_asset = nullptr;
  }
  m_mDestroyCache.clear();
}

}  // namespace hybrid
