// AssetLoader: one asset (or an asset with its sub-assets, or every asset of
// a bundle) of one type, from the built-in resources or from the bundle that
// holds it, synchronously or asynchronously. Letting go of it lets go of its
// bundle; a bundle marked not unloadable is kept while an asset loaded from
// it still lives, and released by CheckUnload once every such asset has been
// destroyed and nothing counts the bundle. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/core/type_info.h"
#include "hybrid/managed_assets/bundle/asset_bundle_loader.h"
#include "hybrid/managed_assets/bundle/asset_loader_base.h"

namespace host {
class AsyncOperation;
class Object;
}  // namespace host

namespace hybrid::ManagedAssets {

class AssetLoader : public AssetLoaderBase {
 public:
  struct UnloadedAssetLoader {
    std::string loadPath;
    std::shared_ptr<AssetBundleLoader> assetBundleLoader;
    // Releases the bundle loader once and forgets it.
    void Release();
  };
  struct UnloadedEntry {
    UnloadedAssetLoader loader;
    std::vector<std::weak_ptr<host::Object>> assets;
  };
  // Kept bundles waiting for their assets to go (see CheckUnload).
  static std::vector<UnloadedEntry>& UnloadedAssets();
  // Releases each kept bundle whose assets have all been destroyed and that
  // nothing counts; the manager runs it every 2 seconds in the bundle modes.
  static void CheckUnload();

  AssetLoader(std::string loadPath, std::string assetName, const host::TypeInfo& systemTypeInstance,
              AssetSource assetSource, std::shared_ptr<AssetBundleLoader> assetBundleLoader, bool useCallBack);
  ~AssetLoader() override;

  std::shared_ptr<AssetBundleLoader> assetBundleLoader;
  const host::TypeInfo* systemTypeInstance;
  LoadState loadState = LoadState::Ready;

  bool loadAllAssets() const { return _loadAllAssets; }
  // On: the next request loads again, with sub-assets. Off is ignored.
  void loadAllAssets(bool on);

  bool isDone() const override { return loadState == LoadState::Loaded || loadState == LoadState::Error; }
  void LoadRequest(LoadThreadMode loadThreadMode, ThreadPriority priority) override;
  virtual void OnAssetBundleLoaded();
  void OnAssetBundleRequest(host::AsyncOperation& operation);
  void OnResourceRequest(host::AsyncOperation& operation);
  void OnAssetLoaded(const std::vector<std::shared_ptr<host::Object>>& assets);
  void OnAssetLoaded(const std::shared_ptr<host::Object>& asset);
  void LoadedCheck(bool checkState);
  // True when it held assets.
  bool UnloadLoader();
  void Unload() override { UnloadLoader(); }
  void UnloadAssetBundle();
  void ChangeAllUnloadable(bool unloadableSet);

  // The built-in resource path of a load path: without its extension.
  static std::string ResourcePath(const std::string& loadPath);

 private:
  void StopRoutine(int32_t& id);

  std::shared_ptr<host::AsyncOperation> _assetBundleRequest;
  std::shared_ptr<host::AsyncOperation> _resourceRequest;
  int32_t _assetBundleLoadController = -1;
  int32_t _assetLoadController = -1;
  bool _loadAllAssets = false;
};

}  // namespace hybrid::ManagedAssets
