// AssetBundleTarget: one bundle file (or remote bundle), shared by every
// loader that needs it, with its reference count and load state.
//
// Targets are registered by load path for the whole run: a released target
// is found and reused by the next request for the same path. Local bundles
// open at the filler offset, synchronously or on a worker thread; a
// synchronous request while an asynchronous open is in flight finishes that
// open at once. Remote bundles come through AssetBundleWebRequestController.
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "host/assets/hash128.h"
#include "hybrid/managed_assets/bundle/asset_loader_base.h"

namespace host {
class AssetBundle;
class AsyncOperation;
}  // namespace host

namespace hybrid::ManagedAssets {

class AssetBundleTarget : public AssetLoaderBase {
 public:
  // The registered target of a path, made (and registered) when missing.
  static std::shared_ptr<AssetBundleTarget> Get(const std::string& loadPath, const std::string& assetBundleName,
                                                AssetSource assetSource, const host::Hash128& assetBundleHash);
  static std::shared_ptr<AssetBundleTarget> Find(const std::string& loadPath);
  static const std::map<std::string, std::shared_ptr<AssetBundleTarget>>& AssetBundleTargets();
  // Releases every target's bundle and forgets them (tests, shutdown).
  static void ResetAllForTests();

  AssetBundleTarget(std::string loadPath, std::string assetBundleName, AssetSource assetSource,
                    host::Hash128 assetBundleHash);
  ~AssetBundleTarget() override;

  std::shared_ptr<host::AssetBundle> assetBundle;
  std::shared_ptr<host::AsyncOperation> assetBundleRequest;
  int32_t referenceCount = 0;
  LoadState loadState = LoadState::Ready;
  host::Hash128 assetBundleHash;
  bool isMain = false;
  const int32_t identity;  // the target's identity in the unload queue

  bool isDone() const override { return loadState == LoadState::Loaded || loadState == LoadState::Error; }
  void LoadRequest(LoadThreadMode loadThreadMode, ThreadPriority priority) override;
  void LoadModeChanged(LoadThreadMode loadBundleMode);
  void IncreaseReferenceCount(int32_t count) { referenceCount += count; }
  // True when the bundle went (or was gone); false when it is not unloadable.
  bool UnloadTarget();
  void Unload() override { UnloadTarget(); }
  void Release(bool forceRelease);
  void UnloadRequest(int logic);
  void ResetData();

  void OnLocalAssetBundleLoaded(host::AsyncOperation& operation);
  void OnRemoteAssetBundleLoaded(const std::shared_ptr<host::AssetBundle>& bundle);
  void OnLoaded();

 private:
  int completedToken_ = 0;
};

}  // namespace hybrid::ManagedAssets
