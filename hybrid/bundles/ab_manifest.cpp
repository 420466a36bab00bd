/*
 * Fetches the manifest bundle through the cache and answers dependency queries from a private copy
 * of its table.
 */
#include "hybrid/bundles/ab_manifest.h"

#include <map>

#include "host/assets/asset_bundle.h"
#include "host/assets/bundle_assets.h"
#include "hybrid/bundles/ab_load_resource.h"
#include "hybrid/foundation/log/tcfc.h"

namespace hybrid {

ABManifest::ABManifest(std::string_view strPath) {
  std::string path(strPath);
  static constexpr std::string_view kSuffix = ".manifest";
  // Every occurrence goes, not just one at the end: "Res.manifest" becomes "Res".
  for (size_t at; (at = path.find(kSuffix)) != std::string::npos;) path.erase(at, kSuffix.size());
  ABLoadResource* cache = ABLoadResource::Inst();
  if (cache == nullptr) {
    TCFC::TERRO("ABManifest Error ABLoadResource is null path = " + path);
    return;
  }
  // Held weakly so that a pending load does not keep the state of a destroyed ABManifest alive;
  // the callback then skips the copy but still releases the bundle.
  std::weak_ptr<State> state = m_state;
  cache->LoadElement(path, [state](const std::string& p, const std::shared_ptr<host::AssetBundle>& bundle) {
    std::shared_ptr<host::AssetBundleManifest> loaded;
    if (bundle != nullptr) loaded = bundle->LoadAsset<host::AssetBundleManifest>("AssetBundleManifest");
    if (loaded == nullptr) {
      TCFC::TERRO("ABManifest Error AssetPath = " + p);
    } else if (auto s = state.lock()) {
      std::map<std::string, host::AssetBundleManifest::BundleInfo> bundles(loaded->bundles().begin(),
                                                                          loaded->bundles().end());
      s->m_manifest = std::make_shared<host::AssetBundleManifest>(loaded->Name(), std::move(bundles));
    }
    // Also runs after a failed load, which takes the empty entry out of use. The instance is asked
    // for again because the cache may have gone by the time the load ends.
    if (ABLoadResource* c = ABLoadResource::Inst()) c->RemoveCache(p, 5);
  });
}

std::vector<std::string> ABManifest::GetAllDependencies(std::string_view strPath) const {
  if (m_state->m_manifest == nullptr) return {};
  return m_state->m_manifest->GetAllDependencies(strPath);
}

}  // namespace hybrid
