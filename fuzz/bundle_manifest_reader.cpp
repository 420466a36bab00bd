// The bundle manifest comes from the manifest bundle on disk or from the
// remote root: any text must be refused with a reason or answer every query
// in bounded time (dependency cycles included).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/assets/bundle_assets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto m = host::AssetBundleManifest::FromJson("AssetBundleManifest",
                                               std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (!m) {
    if (error.empty()) std::abort();
    return 0;
  }
  const auto all = m->GetAllAssetBundles();
  for (const auto& b : all) {
    const auto deps = m->GetAllDependencies(b);
    if (deps.size() >= all.size()) std::abort();  // each once, never the bundle itself
    for (const auto& d : deps)
      if (d == b) std::abort();
    m->GetDirectDependencies(b);
    m->GetAssetBundleHash(b).ToString();
  }
  // What it writes reads back the same.
  auto again = host::AssetBundleManifest::FromJson("AssetBundleManifest", m->ToJson(), &error);
  if (!again || again->ToJson() != m->ToJson()) std::abort();
  return 0;
}
