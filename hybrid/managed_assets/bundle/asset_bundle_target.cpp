/*
 * Keeps one shared target per load path and takes it through Ready, Loading, and Loaded or Error.
 * LoadRequest opens a local bundle itself or asks AssetBundleWebRequestController for a remote
 * one, and both ways end in OnLoaded, which sets the final state from whether a bundle arrived.
 * Release undoes this and returns the target to Ready, still registered, so the next request for
 * the path starts over on the same object.
 */
#include "hybrid/managed_assets/bundle/asset_bundle_target.h"

#include <utility>

#include "host/assets/asset_bundle.h"
#include "host/platform/log.h"
#include "hybrid/managed_assets/bundle/asset_bundle_web_request_controller.h"
#include "hybrid/managed_assets/bundle/asset_unload_manager.h"
#include "hybrid/managed_assets/config/off_size_fill_util.h"
#include "hybrid/managed_assets/coroutine/id_gen.h"

namespace hybrid::ManagedAssets {

namespace {
// Being a function-local static, the map is built on first use, whatever the order in which other
// static objects are initialised.
std::map<std::string, std::shared_ptr<AssetBundleTarget>>& Registry() {
  static std::map<std::string, std::shared_ptr<AssetBundleTarget>> targets;
  return targets;
}
}  // namespace

std::shared_ptr<AssetBundleTarget> AssetBundleTarget::Get(const std::string& loadPath,
                                                          const std::string& assetBundleName, AssetSource assetSource,
                                                          const host::Hash128& assetBundleHash) {
  auto& targets = Registry();
  // For a known path the name, source and hash passed in are ignored.
  if (auto it = targets.find(loadPath); it != targets.end()) return it->second;
  auto target = std::make_shared<AssetBundleTarget>(loadPath, assetBundleName, assetSource, assetBundleHash);
  targets.emplace(loadPath, target);
  return target;
}

std::shared_ptr<AssetBundleTarget> AssetBundleTarget::Find(const std::string& loadPath) {
  auto& targets = Registry();
  auto it = targets.find(loadPath);
  return it == targets.end() ? nullptr : it->second;
}

const std::map<std::string, std::shared_ptr<AssetBundleTarget>>& AssetBundleTarget::AssetBundleTargets() {
  return Registry();
}

void AssetBundleTarget::ResetAllForTests() {
  // The map is emptied before the releases, so the loop runs over a private copy. A target still
  // held elsewhere lives on, but the next Get for its path makes a new one.
  auto targets = std::move(Registry());
  Registry().clear();
  for (auto& [path, t] : targets) t->Release(true);
}

AssetBundleTarget::AssetBundleTarget(std::string path, std::string name, AssetSource source, host::Hash128 hash)
    : assetBundleHash(hash), identity(IDGen::GetNewID()) {
  loadPath = std::move(path);
  assetName = std::move(name);
  assetSource = source;
}

AssetBundleTarget::~AssetBundleTarget() {
  // Token 0 means that no completion callback is registered.
  if (assetBundleRequest && completedToken_ != 0) assetBundleRequest->RemoveCompleted(completedToken_);
}

void AssetBundleTarget::LoadRequest(LoadThreadMode loadThreadMode, ThreadPriority priority) {
  unloaded = false;
  if (loadState == LoadState::Loaded) return;
  if (loadState == LoadState::Loading) {
    // A repeat in the same mode just waits for the load in flight. A change of mode goes on below,
    // so a synchronous request can overtake an asynchronous open.
    if (loadThreadMode == loadAssetMode) return;
    loadState = LoadState::Ready;
    priority = ThreadPriority::Normal;
  }
  (void)priority;
  loadAssetMode = loadThreadMode;
  // Set before the switch because the load can finish inside it; setting it afterwards would
  // overwrite Loaded or Error.
  loadState = LoadState::Loading;
  switch (assetSource) {
    case AssetSource::LocalAssetBundle:
      if (loadThreadMode == LoadThreadMode::Synchronous) {
        if (!assetBundle) {
          // An open already on its way is finished here rather than started
          // twice: the host keeps one bundle of a name at a time.
          if (auto pending = std::dynamic_pointer_cast<host::AssetBundleCreateRequest>(assetBundleRequest))
            assetBundle = pending->assetBundle();
          else
            assetBundle = OffSizeFillUtil::AssetBundleLoad(loadPath);
        }
        OnLoaded();
      } else if (assetBundle) {
        OnLoaded();
      } else {
        auto request = OffSizeFillUtil::AssetBundleLoadAsync(loadPath);
        assetBundleRequest = request;
        // The callback holds a weak handle, so a pending open does not keep the target alive, and
        // a completion after its destruction does nothing.
        std::weak_ptr<AssetLoaderBase> self = weak_from_this();
        completedToken_ = request->AddCompleted([self](host::AsyncOperation& op) {
          if (auto t = self.lock()) static_cast<AssetBundleTarget&>(*t).OnLocalAssetBundleLoaded(op);
        });
      }
      break;
    case AssetSource::RemoteAssetBundle: {
      std::weak_ptr<AssetLoaderBase> self = weak_from_this();
      // The controller runs the callback during this call when it already has the bundle, so the
      // state may be Loaded by the time the call returns.
      assetBundleRequest = AssetBundleWebRequestController::Instance()->DownloadAssetBundle(
          loadPath, assetBundleHash, [self](const std::shared_ptr<host::AssetBundle>& b) {
            if (auto t = self.lock()) static_cast<AssetBundleTarget&>(*t).OnRemoteAssetBundleLoaded(b);
          });
      // A synchronous request is met only when the bundle was already downloaded. Otherwise the
      // error is logged and the download goes on, to be delivered later through the callback.
      if (loadThreadMode == LoadThreadMode::Synchronous && loadState != LoadState::Loaded)
        host::Debug::LogError("Remote Mode do not support load Sync " + loadPath);
      break;
    }
    default:
      break;
  }
}

void AssetBundleTarget::LoadModeChanged(LoadThreadMode loadBundleMode) {
  if (loadBundleMode != loadAssetMode) LoadRequest(loadBundleMode, ThreadPriority::Normal);
}

void AssetBundleTarget::OnLocalAssetBundleLoaded(host::AsyncOperation& operation) {
  // The callback has fired, so neither Release nor the destructor has anything left to remove.
  completedToken_ = 0;
  // A synchronous request may have taken the bundle from this same open already; then the one in
  // hand is kept.
  if (operation.isDone() && !assetBundle)
    if (auto* request = dynamic_cast<host::AssetBundleCreateRequest*>(&operation)) assetBundle = request->assetBundle();
  OnLoaded();
}

void AssetBundleTarget::OnRemoteAssetBundleLoaded(const std::shared_ptr<host::AssetBundle>& bundle) {
  assetBundle = bundle;
  OnLoaded();
}

// A missing bundle gives Error, which isDone accepts as finished, so loaders waiting on the target
// are not held up by a failure.
void AssetBundleTarget::OnLoaded() { loadState = assetBundle ? LoadState::Loaded : LoadState::Error; }

bool AssetBundleTarget::UnloadTarget() {
  if (unloaded) return true;
  // The flag is read before Release, because ResetData sets unloadable back to true.
  unloaded = unloadable;
  if (!unloadable) return false;
  Release(true);
  return true;
}

void AssetBundleTarget::Release(bool forceRelease) {
  // The callback is removed first, so that finishing the pending open below does not run OnLoaded
  // on a target being released.
  if (assetBundleRequest && completedToken_ != 0) assetBundleRequest->RemoveCompleted(completedToken_);
  completedToken_ = 0;
  // An open still on its way would leave a loaded bundle that nobody holds
  // (and that blocks the next open of the same bundle): finish and drop it.
  if (auto pending = std::dynamic_pointer_cast<host::AssetBundleCreateRequest>(assetBundleRequest);
      pending && !pending->isDone() && !assetBundle)
    assetBundle = pending->assetBundle();
  // The controller holds the remote bundle and unloads it itself. It is called even when no bundle
  // has arrived, since its Unload also aborts a running download. HasInstance avoids creating the
  // controller just to release something.
  if (assetSource == AssetSource::RemoteAssetBundle) {
    if (AssetBundleWebRequestController::HasInstance())
      AssetBundleWebRequestController::Instance()->Unload(loadPath, forceRelease);
  } else if (assetBundle) {
    assetBundle->Unload(forceRelease);
  }
  ResetData();
  unloaded = true;
}

void AssetBundleTarget::UnloadRequest(int logic) {
  // The queue receives a shared handle, so the target stays alive until its turn. This requires
  // the target to be owned by a shared_ptr, as those from Get are.
  AssetUnloadManager::Instance()->EnqueueUnloadTarget(
      std::static_pointer_cast<AssetBundleTarget>(shared_from_this()), static_cast<AssetUnloadManager::UnloadLogic>(logic));
}

void AssetBundleTarget::ResetData() {
  loadState = LoadState::Ready;
  assetBundle = nullptr;
  assetBundleRequest = nullptr;
  // Loaders only narrow this flag when they request a target, so a reused target has to start from
  // true. The reference count and isMain are left as they are.
  unloadable = true;
}

}  // namespace hybrid::ManagedAssets
