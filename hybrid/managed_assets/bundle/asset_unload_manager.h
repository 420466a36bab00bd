// AssetUnloadManager: the queue through which bundles are unloaded, at most
// `maxUnloadPerFrame` per frame (fractions spread one over several frames),
// most recently queued first. A target queued twice keeps its first place
// and takes the latest logic; a target referenced again by the time it comes
// up is skipped. A persistent component stepped every frame; main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "hybrid/foundation/containers/ordered_dictionary.h"
#include "hybrid/foundation/singletons/singleton_component.h"

namespace hybrid::ManagedAssets {

class AssetBundleTarget;

class AssetUnloadManager : public SingletonComponent<AssetUnloadManager> {
  HOST_COMPONENT(AssetUnloadManager, SingletonComponent<AssetUnloadManager>)

 public:
  enum class UnloadLogic : int32_t { Unload = 0, Release = 1 };
  struct UnloadTarget {
    UnloadLogic unloadLogic = UnloadLogic::Unload;
    std::shared_ptr<AssetBundleTarget> assetBundleTarget;
  };

  float maxUnloadPerFrame = 1.0f;

  void EnqueueUnloadTarget(const std::shared_ptr<AssetBundleTarget>& target, UnloadLogic unloadLogic);
  int Count() const { return unloadingAssetBundles.Count(); }
  // One frame's work (Update calls it).
  void Step();
  void Update() override { Step(); }

 private:
  static void Apply(const UnloadTarget& entry);

  float _unloadCounter = 0;
  Containers::OrderedDictionary<int32_t, UnloadTarget> unloadingAssetBundles;
};

}  // namespace hybrid::ManagedAssets
