// AssetList: the asset loaders that one asset load path resolves to (several
// bundles may hold the same asset; a folder yields every file in it), loaded
// either all together with their assets merged in loader order, or one after
// another until the first that yields assets. Completion reuses the list's
// array when the number of assets is unchanged, so the array's identity (the
// handle callers keep) survives reloads of the same size. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/core/event.h"
#include "host/core/type_info.h"
#include "hybrid/managed_assets/bundle/asset_loader_base.h"
#include "hybrid/managed_assets/coroutine/queue_commands.h"
#include "hybrid/managed_assets/loaders/asset_loader.h"

namespace hybrid::ManagedAssets {

using AssetArray = std::vector<std::shared_ptr<host::Object>>;

class AssetList : public AssetLoaderBase {
 public:
  // Raised on every completion call.
  static host::Event<AssetList*>& onAssetListLoaded();
  // Raised when completion replaces the array: the list and the array before.
  static host::Event<AssetList*, std::shared_ptr<AssetArray>>& assetChanged();

  AssetList(std::string loadPath, const host::TypeInfo& systemTypeInstance, LoadThreadMode loadMode,
            bool loadAllAssets);
  ~AssetList() override;

  const host::TypeInfo* systemTypeInstance;

  // The merged assets; null until a completion gathered any.
  const std::shared_ptr<AssetArray>& assets() const { return _assets; }
  const std::vector<std::shared_ptr<AssetLoader>>& loaders() const { return _assetList; }
  LoadThreadMode loadThreadMode() const { return loadAssetMode; }
  bool loadAll() const { return _loadAll; }
  // A first-found list switched to load all: its queue starts again and the
  // loaders it has not asked yet are asked on the next request.
  void SwitchToLoadAll();

  bool isDone() const override { return _done; }
  void LoadRequest(LoadThreadMode loadThreadMode, ThreadPriority priority) override;
  bool AddLoader(const std::shared_ptr<AssetLoader>& loader);
  // True when any loader held assets.
  bool UnloadList();
  void Unload() override { UnloadList(); }
  void ResetLoadingCommand();
  void Complete();
  void Call();

  // Lists are never polled as step sequences (std::logic_error).
  bool MoveNext() override;

 private:
  void SetLoadThreadMode(LoadThreadMode mode);
  void AssetLoaderLoad(const std::shared_ptr<AssetLoader>& loader);
  std::shared_ptr<Command> WaitCommand(const std::shared_ptr<AssetLoader>& loader);
  void AddOnLoadedCall();
  void LoadOneAssetByQueue(size_t index);
  void OneAssetLoadedCheck(size_t index);
  QueueCommands& Queue();

  static std::shared_ptr<Command> TakeCommand();
  static void Recycle(Command& command);

  std::vector<std::shared_ptr<AssetLoader>> _assetList;
  std::shared_ptr<QueueCommands> _queueCommands;
  bool _loadAll = false;
  bool _allAssetLoading = false;
  bool _done = false;
  std::shared_ptr<AssetArray> _assets;
};

}  // namespace hybrid::ManagedAssets
