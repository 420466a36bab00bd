// AssetBundleLoader: one requested bundle together with every bundle it
// depends on according to the manifest. Dependencies are requested before
// the bundle itself, so a synchronous load opens every dependency first.
// The asset load manager owns the loaders and decides when to unload them;
// the targets they hold are shared. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hybrid/foundation/pools/array_allocator.h"
#include "hybrid/managed_assets/bundle/asset_bundle_target.h"
#include "hybrid/managed_assets/config/game_config.h"

namespace host {
class AssetBundleManifest;
}

namespace hybrid::ManagedAssets {

class AssetBundleLoader : public AssetLoaderBase {
 public:
  // The manifest every loader asks for dependencies and hashes (set by the
  // asset load manager).
  static std::shared_ptr<host::AssetBundleManifest>& AssetBundleManifest();
  // The load mode, read from the settings on first use.
  static ResourcesLoadMode ms_currentLoadMode();
  static void SetCurrentLoadModeForTests(std::optional<ResourcesLoadMode> mode);
  // The source of a bundle in a load mode (2, 3: local; 4: remote).
  static AssetSource SourceOf(ResourcesLoadMode mode);

  AssetBundleLoader(std::string assetBundleName, AssetSource assetSource);
  ~AssetBundleLoader() override;

  const std::string& AssetBundleName() const { return assetName; }

  std::shared_ptr<AssetBundleTarget> mainAssetBundle;
  bool loadStarted = false;
  bool releaseMark = false;
  int32_t unmanagedAssetCount = 0;

  int32_t dependencesCount() const { return _dependencesCount; }
  // The pooled dependency array (its length is a power of two, at least 2).
  const std::vector<std::shared_ptr<AssetBundleTarget>>* dependenceList() const { return _dependenceList.get(); }

  bool selfDone() const { return !mainAssetBundle || mainAssetBundle->isDone(); }
  bool isDependencesAllDone() const;
  bool isDone() const override { return loadStarted && selfDone() && isDependencesAllDone(); }

  void LoadRequest(LoadThreadMode loadThreadMode, ThreadPriority priority) override;
  std::shared_ptr<AssetBundleTarget> LoadAssetBundle(const std::string& loadPath, const std::string& assetBundleName,
                                                     AssetSource assetSource, bool unloadable, bool isMain);
  void IncreaseReferenceCount(int32_t count);
  // True when some bundle had to stay loaded (it is not unloadable).
  bool UnloadLoader();
  void Unload() override { UnloadLoader(); }
  void Release();
  void ChangeAllUnloadable(bool unloadableSet);

 private:
  void GiveBackDependencies();

  ArrayPtr<std::shared_ptr<AssetBundleTarget>> _dependenceList;
  int32_t _dependencesCount = 0;
};

}  // namespace hybrid::ManagedAssets
