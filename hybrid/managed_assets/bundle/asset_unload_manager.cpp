/*
 * Spreads bundle unloading over frames: EnqueueUnloadTarget files a target under its identity,
 * Step takes entries off the back once the counter allows, and Apply looks at the reference count
 * only then.
 */
#include "hybrid/managed_assets/bundle/asset_unload_manager.h"

#include <algorithm>

#include "hybrid/managed_assets/bundle/asset_bundle_target.h"

namespace hybrid::ManagedAssets {

void AssetUnloadManager::EnqueueUnloadTarget(const std::shared_ptr<AssetBundleTarget>& target,
                                             UnloadLogic unloadLogic) {
  if (!target) return;
  unloadingAssetBundles.Add(target->identity, UnloadTarget{unloadLogic, target}, true);
}

void AssetUnloadManager::Step() {
  if (unloadingAssetBundles.Count() == 0) return;
  // The budget grows only while something is queued, and below 1 it carries over: at 0.25 the
  // fourth frame unloads one target. At 2.5 two go in one frame, and the reset to 0 drops the
  // half.
  if (_unloadCounter < 1) _unloadCounter += std::max(0.01f, maxUnloadPerFrame);
  if (_unloadCounter < 1) return;
  const int n = std::min(unloadingAssetBundles.Count(), static_cast<int>(_unloadCounter));
  for (int i = 0; i < n && unloadingAssetBundles.Count() > 0; ++i) {
    const int last = unloadingAssetBundles.Count() - 1;
    const UnloadTarget entry = unloadingAssetBundles[last];
    unloadingAssetBundles.RemoveAt(last);
    Apply(entry);
  }
  _unloadCounter = 0;
}

void AssetUnloadManager::Apply(const UnloadTarget& entry) {
  const auto& target = entry.assetBundleTarget;
  if (!target || target->referenceCount > 0) return;
  if (entry.unloadLogic == UnloadLogic::Release)
    target->Release(true);
  else
    target->UnloadTarget();
}

}  // namespace hybrid::ManagedAssets
