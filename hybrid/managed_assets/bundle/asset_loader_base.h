// AssetLoaderBase: the common base of the asset system's loaders (bundle
// targets and bundle loaders here; asset loaders, asset lists and scene
// loaders build on it), and WrapCall, the completion wrapper that runs a
// loader's callbacks once it is done.
//
// A loader is itself a step sequence for CoroutineRoot: it answers "not
// finished" (wait one frame) until isDone(). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/core/object.h"
#include "host/routine/yield.h"

namespace hybrid::ManagedAssets {

enum class LoadThreadMode : int32_t { Asynchronous = 1, Synchronous = 2 };
enum class AssetSource : int32_t { Resources = 0, AssetDataBase = 1, LocalAssetBundle = 2, RemoteAssetBundle = 3 };
enum class LoadState : int32_t { Ready = 0, Loading = 1, Loaded = 2, Error = 3 };
// The host's background-load priority; every caller passes Normal.
enum class ThreadPriority : int32_t { Low = 0, BelowNormal = 1, Normal = 2, High = 4 };

class AssetLoaderBase;

// Runs a loader's callbacks once, when it is done.
class WrapCall {
 public:
  using Callback = std::function<void(AssetLoaderBase&)>;
  explicit WrapCall(AssetLoaderBase* self) : self_(self) {}
  WrapCall(const WrapCall&) = delete;
  WrapCall& operator=(const WrapCall&) = delete;
  ~WrapCall();

  void PushCall(Callback act);
  void SetCall(Callback act);
  // Callbacks are compared by identity: the one handed in (its token).
  void RemoveCall(size_t token);
  size_t lastToken() const { return nextToken_ - 1; }

  // Starts the routine that polls the loader (the first time), or runs the
  // callbacks now when that routine is done.
  void WrappedCall();
  // Takes the callbacks, clears them and runs each once with the loader.
  void Call();
  // Stops the routine without its callback and drops the callbacks.
  void Clear();

 private:
  AssetLoaderBase* self_;
  std::vector<std::pair<size_t, Callback>> call_;
  size_t nextToken_ = 1;
  int32_t _loadedCallEnumerator = -1;
};

class AssetLoaderBase : public host::IEnumerator, public std::enable_shared_from_this<AssetLoaderBase> {
 public:
  explicit AssetLoaderBase(bool useCallBack = false);
  AssetLoaderBase(const AssetLoaderBase&) = delete;
  AssetLoaderBase& operator=(const AssetLoaderBase&) = delete;
  ~AssetLoaderBase() override;

  std::string loadPath;
  std::string assetName;
  LoadThreadMode loadAssetMode = LoadThreadMode::Asynchronous;
  AssetSource assetSource = AssetSource::Resources;
  bool unloaded = false;
  std::vector<std::shared_ptr<host::Object>> Assets;
  bool unloadable = true;

  virtual bool isDone() const = 0;
  virtual void LoadRequest(LoadThreadMode loadThreadMode, ThreadPriority priority) = 0;
  virtual void Unload() = 0;

  bool haveAssets() const { return !Assets.empty(); }
  WrapCall* completed() { return completed_.get(); }
  // Nothing without a completion wrapper; the callbacks now when done;
  // otherwise the wrapper waits for the loader.
  void Call();

  // Step sequence: unfinished until done; always waits one frame.
  bool MoveNext() override { return !isDone(); }
  const host::Yield& Current() const override;

 private:
  std::unique_ptr<WrapCall> completed_;
};

}  // namespace hybrid::ManagedAssets
