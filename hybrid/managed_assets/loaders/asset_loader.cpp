/*
 * Loads the assets of one path from an asset bundle or from the engine's resources, at once or
 * through a routine. LoadRequest picks the route; the bundle route first waits for the bundle and
 * then asks it for assets, and results of either route end in OnAssetLoaded, which settles the
 * state and makes the base class call. Routine callbacks hold the loader weakly. Unloading gives
 * the bundle reference back, and a bundle whose assets may still be in use can be parked in a
 * static list until CheckUnload finds it free.
 */
#include "hybrid/managed_assets/loaders/asset_loader.h"

#include <utility>

#include "host/assets/asset_bundle.h"
#include "host/assets/resources.h"
#include "host/core/object.h"
#include "hybrid/managed_assets/coroutine/coroutine_root.h"

namespace hybrid::ManagedAssets {

namespace {

// The assets that are live engine objects of the type.
std::vector<std::shared_ptr<host::Object>> Typed(const std::vector<std::shared_ptr<host::Object>>& assets,
                                                 const host::TypeInfo& type) {
  std::vector<std::shared_ptr<host::Object>> out;
  out.reserve(assets.size());
  for (const auto& a : assets)
    if (host::Object::IsAlive(a) && a->GetType().IsA(type)) out.push_back(a);
  return out;
}

}  // namespace

void AssetLoader::UnloadedAssetLoader::Release() {
  if (assetBundleLoader) assetBundleLoader->Release();
  assetBundleLoader = nullptr;
}

std::vector<AssetLoader::UnloadedEntry>& AssetLoader::UnloadedAssets() {
  static std::vector<UnloadedEntry> entries;
  return entries;
}

void AssetLoader::CheckUnload() {
  auto& entries = UnloadedAssets();
  // An entry stays while its bundle is referenced or one of its assets is alive. The assets are
  // held weakly, so the list does not prolong their life; the bundle is released inside the
  // predicate, just before its entry goes.
  std::erase_if(entries, [](UnloadedEntry& e) {
    const auto& bundleLoader = e.loader.assetBundleLoader;
    if (bundleLoader && bundleLoader->mainAssetBundle && bundleLoader->mainAssetBundle->referenceCount > 0)
      return false;
    for (const auto& w : e.assets)
      if (auto a = w.lock(); a && host::Object::IsAlive(a)) return false;
    e.loader.Release();
    return true;
  });
}

AssetLoader::AssetLoader(std::string path, std::string name, const host::TypeInfo& type, AssetSource source,
                         std::shared_ptr<AssetBundleLoader> bundleLoader, bool useCallBack)
    : AssetLoaderBase(useCallBack), assetBundleLoader(std::move(bundleLoader)), systemTypeInstance(&type) {
  loadPath = std::move(path);
  assetName = std::move(name);
  assetSource = source;
}

AssetLoader::~AssetLoader() {
  StopRoutine(_assetBundleLoadController);
  StopRoutine(_assetLoadController);
}

void AssetLoader::StopRoutine(int32_t& id) {
  if (CoroutineRoot* root = CoroutineRoot::Peek()) root->StopCoroutine(id, false);
  // StopCoroutine leaves an id it does not know unchanged, so the id is set to -1 here in any
  // case; LoadRequest takes -1 to mean that no bundle wait is running.
  id = -1;
}

void AssetLoader::loadAllAssets(bool on) {
  // Only a switch from off to on asks for a new load; asking again for what
  // is already on leaves a load in progress alone.
  if (!on || _loadAllAssets) return;
  _loadAllAssets = true;
  loadState = LoadState::Ready;
}

// Drops the extension of the last path part: "ui/v1.2/star.png" gives "ui/v1.2/star", the dot in
// the folder being left alone. A leading dot does not count, so ".star" stays whole, and
// "/star.png" loses its slash and gives "star".
std::string AssetLoader::ResourcePath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  if (const size_t dot = file.rfind('.'); dot != std::string::npos && dot > 0) file.resize(dot);
  return dir.empty() ? file : dir + "/" + file;
}

void AssetLoader::LoadRequest(LoadThreadMode loadThreadMode, ThreadPriority priority) {
  bool modeChanged = false;
  // A repeat in the same mode leaves the load in progress alone; a different mode goes through and
  // is passed on to the bundle loader, if there is one.
  if (loadState == LoadState::Loading) {
    if (loadThreadMode == loadAssetMode) return;
    modeChanged = true;
  }
  loadAssetMode = loadThreadMode;
  std::weak_ptr<AssetLoaderBase> weak = weak_from_this();
  if (!isDone()) {
    loadState = LoadState::Loading;
    const bool bundleSource =
        assetSource == AssetSource::LocalAssetBundle || assetSource == AssetSource::RemoteAssetBundle;
    if (bundleSource) {
      if (assetBundleLoader) {
        if (modeChanged) {
          assetBundleLoader->unloadable = assetBundleLoader->unloadable && unloadable;
          assetBundleLoader->LoadRequest(loadThreadMode, priority);
        }
        if (assetBundleLoader->isDone()) {
          OnAssetBundleLoaded();
        } else if (_assetBundleLoadController == -1) {
          _assetBundleLoadController = CoroutineRoot::Instance()->StartCoroutineEx(assetBundleLoader, [weak] {
            if (auto self = weak.lock()) {
              auto& loader = static_cast<AssetLoader&>(*self);
              // The id is cleared before going on, so a later request can start a new wait.
              loader._assetBundleLoadController = -1;
              loader.OnAssetBundleLoaded();
            }
          });
        }
      } else {
        // The vector type is spelled out because a bare {} would fit both overloads of
        // OnAssetLoaded.
        OnAssetLoaded(std::vector<std::shared_ptr<host::Object>>{});
      }
    } else {
      const std::string path = ResourcePath(loadPath);
      if (loadThreadMode == LoadThreadMode::Asynchronous) {
        if (_loadAllAssets) {
          OnAssetLoaded(host::Resources::LoadAll(path, *systemTypeInstance));
          StopRoutine(_assetLoadController);
        } else if (!_resourceRequest) {
          auto request = host::Resources::LoadAsync(path, *systemTypeInstance);
          _resourceRequest = request;
          _assetLoadController = CoroutineRoot::Instance()->StartCoroutineAsyncOperation(
              request, [weak](const std::shared_ptr<host::AsyncOperation>& op) {
                if (auto self = weak.lock()) static_cast<AssetLoader&>(*self).OnResourceRequest(*op);
              });
        }
      } else if (_loadAllAssets) {
        OnAssetLoaded(host::Resources::LoadAll(path, *systemTypeInstance));
      } else {
        OnAssetLoaded(host::Resources::Load(path, *systemTypeInstance));
      }
    }
  }
  loadAssetMode = loadThreadMode;
  AssetLoaderBase::Call();
}

void AssetLoader::OnAssetBundleLoaded() {
  std::shared_ptr<host::AssetBundle> bundle;
  if (assetBundleLoader && assetBundleLoader->mainAssetBundle) bundle = assetBundleLoader->mainAssetBundle->assetBundle;
  if (!bundle || !bundle->isLoaded()) {
    OnAssetLoaded(std::vector<std::shared_ptr<host::Object>>{});
    return;
  }
  const host::TypeInfo& type = *systemTypeInstance;
  if (loadAssetMode == LoadThreadMode::Asynchronous) {
    // Load-all replaces an earlier request, which may have asked for one asset; otherwise a
    // request still pending is kept and its callback finishes the load.
    if (_loadAllAssets) {
      StopRoutine(_assetLoadController);
    } else if (_assetBundleRequest && !_assetBundleRequest->isDone()) {
      return;
    }
    std::shared_ptr<host::AssetBundleRequest> request;
    // No asset name means the whole bundle, a name with load-all adds its sub-assets, and a name
    // alone loads that asset. The synchronous branch below chooses the same way.
    if (assetName.empty())
      request = bundle->LoadAllAssetsAsync(type);
    else if (_loadAllAssets)
      request = bundle->LoadAssetWithSubAssetsAsync(assetName, type);
    else
      request = bundle->LoadAssetAsync(assetName, type);
    _assetBundleRequest = request;
    std::weak_ptr<AssetLoaderBase> weak = weak_from_this();
    _assetLoadController = CoroutineRoot::Instance()->StartCoroutineAsyncOperation(
        request, [weak](const std::shared_ptr<host::AsyncOperation>& op) {
          if (auto self = weak.lock()) static_cast<AssetLoader&>(*self).OnAssetBundleRequest(*op);
        });
    return;
  }
  if (assetName.empty())
    OnAssetLoaded(bundle->LoadAllAssets(type));
  else if (_loadAllAssets)
    OnAssetLoaded(bundle->LoadAssetWithSubAssets(assetName, type));
  else
    OnAssetLoaded(bundle->LoadAsset(assetName, type));
}

void AssetLoader::OnAssetBundleRequest(host::AsyncOperation& operation) {
  // After a switch to synchronous mode the load may already be finished when the older request
  // reports; its result is then dropped.
  if (isDone()) return;
  auto* request = dynamic_cast<host::AssetBundleRequest*>(&operation);
  if (request != nullptr && request->isDone())
    OnAssetLoaded(request->allAssets());
  else
    OnAssetLoaded(std::vector<std::shared_ptr<host::Object>>{});
}

void AssetLoader::OnResourceRequest(host::AsyncOperation& operation) {
  // An unfinished operation is ignored here, whereas the bundle callback turns it into an empty
  // result.
  if (isDone() || !operation.isDone()) return;
  auto* request = dynamic_cast<host::ResourceRequest*>(&operation);
  OnAssetLoaded(request != nullptr ? request->asset() : nullptr);
}

void AssetLoader::OnAssetLoaded(const std::vector<std::shared_ptr<host::Object>>& assets) {
  if (isDone()) return;
  // An empty result leaves earlier assets in place, and the state then follows those. If three
  // objects arrive and two fit the type, Assets holds two and the state is Loaded; if none fits,
  // Assets becomes empty and the state is Error.
  if (!assets.empty()) Assets = Typed(assets, *systemTypeInstance);
  loadState = Assets.empty() ? LoadState::Error : LoadState::Loaded;
  AssetLoaderBase::Call();
}

void AssetLoader::OnAssetLoaded(const std::shared_ptr<host::Object>& asset) {
  if (isDone()) return;
  if (host::Object::IsAlive(asset)) Assets = Typed({asset}, *systemTypeInstance);
  loadState = Assets.empty() ? LoadState::Error : LoadState::Loaded;
  AssetLoaderBase::Call();
}

void AssetLoader::LoadedCheck(bool checkState) {
  if (checkState) loadState = Assets.empty() ? LoadState::Error : LoadState::Loaded;
  AssetLoaderBase::Call();
}

bool AssetLoader::UnloadLoader() {
  const bool held = haveAssets();
  if (unloaded) return held;
  unloaded = true;
  // This has to run before Assets is cleared, because it records the assets still held.
  UnloadAssetBundle();
  Assets.clear();
  if (completed()) completed()->Clear();
  return held;
}

void AssetLoader::UnloadAssetBundle() {
  if (!assetBundleLoader) return;
  StopRoutine(_assetBundleLoadController);
  assetBundleLoader->IncreaseReferenceCount(-1);
  const auto& main = assetBundleLoader->mainAssetBundle;
  if (main && !main->unloadable) {
    // Assets may outlive the loader, so the bundle is parked with weak pointers to them, and the
    // entry's own pointer keeps the bundle loader alive after it is cleared below. Without assets
    // the bundle is released at once, provided the count is 0.
    if (haveAssets()) {
      UnloadedEntry entry{{loadPath, assetBundleLoader}, {}};
      for (const auto& a : Assets) entry.assets.push_back(a);
      UnloadedAssets().push_back(std::move(entry));
      assetBundleLoader->releaseMark = true;
    } else if (main->referenceCount == 0) {
      assetBundleLoader->Release();
    }
  }
  assetBundleLoader = nullptr;
}

void AssetLoader::ChangeAllUnloadable(bool unloadableSet) {
  // Sets the flag outright, on or off, whereas a load request can just turn it off.
  unloadable = unloadableSet;
  if (assetBundleLoader) assetBundleLoader->ChangeAllUnloadable(unloadableSet);
}

}  // namespace hybrid::ManagedAssets
