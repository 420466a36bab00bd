/*
 * Turns an asset path into a loaded bundle in steps: walk up the path to an existing bundle file,
 * request its dependencies from the cache, then request the bundle itself once the last of them
 * has answered. The count of answers in m_dwLoadDependNum, compared with the set m_mDependence,
 * drives the step from dependencies to host. GetTgtAsset gives an asset only after the host bundle
 * has arrived. The release methods work from the stored paths, so they must run on the same task
 * that loaded.
 */
#include "hybrid/bundles/ab_load_task.h"

#include <exception>

#include "host/assets/asset_bundle.h"
#include "hybrid/bundles/ab_load_resource.h"
#include "hybrid/bundles/ab_manifest.h"
#include "hybrid/bundles/ab_tools.h"
#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/update/paths/cres_path.h"

namespace hybrid {

namespace {

// Logs the missing cache under the caller's name and returns null, on which each caller gives up
// its step.
ABLoadResource* CacheOrLog(std::string_view what) {
  ABLoadResource* cache = ABLoadResource::Inst();
  if (cache == nullptr) TCFC::TERRO(std::string(what) + " ABLoadResource is null");
  return cache;
}

}  // namespace

// The file test, the dependency set and the host path all go through here, so a bundle has one
// spelling as cache key. With hashing off, "ui/login.ab" becomes "Res/ui/login.ab" before CResPath
// places it.
std::string ABLoadTask::GetBundleLocalPath(std::string_view name) {
  return CResPath::GetAssetBundle_LocalPath(std::string(_ExportDir) + "/" + ABTools::GetAssetPathHash(name));
}

// Worked out anew on each call, so ABTools::IsHash must not change between a load and its release,
// or the release names another path.
std::string ABLoadTask::HostLocalPath() const {
  return m_strABPath.empty() ? std::string() : GetBundleLocalPath(m_strABPath);
}

void ABLoadTask::Proc_53(const std::string& strAsset, const host::TypeInfo& type,
                         OnBundle_LoadElementCompleted fnLoad) {
  try {
    m_strAsset = strAsset;
    // Kept by address and read later in GetTgtAsset, so the caller's TypeInfo must outlive the
    // task.
    m_objType = &type;
    m_dgLoadAsset = std::move(fnLoad);
    m_strExportDir = std::string(_ExportDir);
    m_mDependence.clear();
    m_dwLoadDependNum = 0;

    // The bundle of the asset itself, else of each folder above it.
    std::string candidate = strAsset + std::string(_Extensions);
    // Cutting at the last slash drops the old extension together with the name, so ".ab" is simply
    // added again. Without a slash left the candidate becomes empty and ends the loop.
    while (!candidate.empty() && !XTFile::ExistFile(GetBundleLocalPath(candidate))) {
      const size_t slash = candidate.rfind('/');
      candidate = slash == std::string::npos ? std::string() : candidate.substr(0, slash) + std::string(_Extensions);
    }
    if (candidate.empty()) {
      TCFC::TERRO("Proc Non-Find m_szTgtAsset = " + strAsset);
      return;
    }
    m_strABPath = candidate;

    if (_Manifest == nullptr || !_Manifest->IsInit()) {
      TCFC::LOG("_Manifest Invalid.");
    } else {
      // The manifest speaks in relative names; they are stored as local paths because the cache
      // reports a finished load by that path.
      for (const auto& dep : _Manifest->GetAllDependencies(candidate)) m_mDependence.insert(GetBundleLocalPath(dep));
    }

    ABLoadResource* cache = CacheOrLog("Proc_53");
    if (cache == nullptr) return;
    if (m_mDependence.empty()) {
      RequestHost();
      return;
    }
    auto self = shared_from_this();
    // A copy: a dependency already in use answers inside the call.
    const auto deps = m_mDependence;
    for (const auto& dep : deps)
      cache->LoadElement(dep, [self](const std::string& p, const std::shared_ptr<host::AssetBundle>& b) {
        self->OnLoadDependAsset(p, b);
      });
  } catch (const std::exception& e) {
    TCFC::TERRO(e.what());
  }
}

// Reached directly from Proc_53 when there are no dependencies, otherwise from the last
// dependency's answer.
void ABLoadTask::RequestHost() {
  const std::string host = HostLocalPath();
  if (host.empty()) {
    TCFC::TERRO("## SearchDependes Error m_szTgtAsset = " + m_strAsset);
    return;
  }
  ABLoadResource* cache = CacheOrLog("RequestHost");
  if (cache == nullptr) return;
  auto self = shared_from_this();
  cache->LoadElement(host, [self](const std::string& p, const std::shared_ptr<host::AssetBundle>& b) {
    self->OnLoadHostAsset(p, b);
  });
}

// The bundle is not looked at: a dependency that failed to load counts as answered too, so it does
// not hold back the host. With three dependencies the third answer requests the host.
void ABLoadTask::OnLoadDependAsset(const std::string& path, const std::shared_ptr<host::AssetBundle>&) {
  if (!m_mDependence.contains(path)) {
    TCFC::TERRO("OnLoadDependAsset Error AssetPath = " + path);
    return;
  }
  ++m_dwLoadDependNum;
  if (m_dwLoadDependNum == m_mDependence.size()) RequestHost();
}

// On a null bundle m_ab stays as it was and the caller's callback is not run; the log line is the
// only sign.
void ABLoadTask::OnLoadHostAsset(const std::string& path, const std::shared_ptr<host::AssetBundle>& bundle) {
  if (bundle == nullptr) {
    TCFC::TERRO("OnLoadHostAsset Error AssetPath = " + path);
    return;
  }
  m_ab = bundle;
  if (m_dgLoadAsset) m_dgLoadAsset(m_strAsset, bundle);
}

std::shared_ptr<host::Object> ABLoadTask::GetTgtAsset() {
  try {
    if (m_objTgtCache != nullptr) return m_objTgtCache;
    if (m_ab != nullptr) {
      m_objTgtCache = m_ab->mainAsset();
      if (m_objTgtCache == nullptr) {
        const size_t slash = m_strAsset.rfind('/');
        // Bundle assets are asked for by bare name: "ui/login" is looked up as "login".
        const std::string name = slash == std::string::npos ? m_strAsset : m_strAsset.substr(slash + 1);
        m_objTgtCache = m_ab->LoadAsset(name, *m_objType);
      }
    }
    // A miss is not remembered, so a later call searches again.
    if (m_objTgtCache == nullptr) TCFC::TERRO("GetTgtAsset Error AssetPath = " + m_strAsset);
    return m_objTgtCache;
  } catch (const std::exception& e) {
    TCFC::TERRO(e.what());
    return nullptr;
  }
}

// Adds to the references the load itself took; ReleaseDependCacha gives back one on each
// dependency. The host bundle is not touched by either.
void ABLoadTask::AddDependCacha() {
  ABLoadResource* cache = CacheOrLog("AddDependCacha");
  if (cache == nullptr) return;
  for (const auto& dep : m_mDependence) cache->AddElementDef(dep);
}

void ABLoadTask::ReleaseDependCacha() {
  ABLoadResource* cache = CacheOrLog("ReleaseDependCacha");
  if (cache == nullptr) return;
  for (const auto& dep : m_mDependence) {
    // Caught per dependency, so a failed check on one does not keep the rest from being released.
    try {
      cache->RemoveCacheWithRef(dep, 5);
    } catch (const std::exception& e) {
      TCFC::TERRO(e.what());
    }
  }
}

void ABLoadTask::ReleaseCacha(bool bForce) {
  const std::string host = HostLocalPath();
  // An empty path means the walk in Proc_53 found no bundle, so nothing was requested that could
  // be given back.
  if (host.empty()) {
    TCFC::TERRO("## ReleaseCacha Error " + m_strABPath);
    return;
  }
  ABLoadResource* cache = CacheOrLog("ReleaseCacha");
  if (cache == nullptr) return;
  std::vector<std::string> paths{host};
  paths.insert(paths.end(), m_mDependence.begin(), m_mDependence.end());
  // Each bundle on its own: one that is already waiting (a dependency
  // shared with another task released before) must not keep the others.
  for (const auto& p : paths) {
    try {
      if (bForce)
        cache->RemoveCache(p, 0);
      else
        cache->RemoveCacheWithRef(p, 5);
    } catch (const std::exception& e) {
      TCFC::TERRO(e.what());
    }
  }
}

}  // namespace hybrid
