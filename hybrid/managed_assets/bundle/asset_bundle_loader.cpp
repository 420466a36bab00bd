/*
 * Turns one bundle name into a group of shared targets, the main bundle plus the dependencies the
 * manifest lists, and passes load, reference-count and unload calls on to them. LoadRequest fills
 * the dependency array and the main target, the done checks poll them, and UnloadLoader or Release
 * hands them to AssetUnloadManager and gives the array back to its pool. Targets come from a
 * registry keyed by load path, so a flag changed here is seen by other loaders of the same bundle.
 */
#include "hybrid/managed_assets/bundle/asset_bundle_loader.h"

#include <algorithm>
#include <optional>

#include "host/assets/bundle_assets.h"
#include "hybrid/managed_assets/bundle/asset_unload_manager.h"
#include "hybrid/managed_assets/config/utility.h"

namespace hybrid::ManagedAssets {

namespace {
std::optional<ResourcesLoadMode>& ModeOverride() {
  static std::optional<ResourcesLoadMode> mode;
  return mode;
}
using TargetArrays = GlobalArrayAllocator<std::shared_ptr<AssetBundleTarget>>;
}  // namespace

std::shared_ptr<host::AssetBundleManifest>& AssetBundleLoader::AssetBundleManifest() {
  static std::shared_ptr<host::AssetBundleManifest> manifest;
  return manifest;
}

ResourcesLoadMode AssetBundleLoader::ms_currentLoadMode() {
  // The override is tested on each call, but the settings are read once, on the first call without
  // an override, and that mode is kept for the rest of the run.
  if (ModeOverride()) return *ModeOverride();
  static const ResourcesLoadMode mode = GameConfig::Instance()->resourceLoadMode();
  return mode;
}

void AssetBundleLoader::SetCurrentLoadModeForTests(std::optional<ResourcesLoadMode> mode) { ModeOverride() = mode; }

AssetSource AssetBundleLoader::SourceOf(ResourcesLoadMode mode) {
  switch (mode) {
    case ResourcesLoadMode::AssetBundle_StreamingAssets:
    case ResourcesLoadMode::AssetBundle_PersistentDataPath: return AssetSource::LocalAssetBundle;
    case ResourcesLoadMode::AssetBundle_Remote: return AssetSource::RemoteAssetBundle;
    case ResourcesLoadMode::Resources: break;
  }
  return AssetSource::Resources;
}

AssetBundleLoader::AssetBundleLoader(std::string assetBundleName, AssetSource source) {
  assetName = std::move(assetBundleName);
  assetSource = source;
  loadPath = Utility::AssetBundleNameToAssetBundlePath(assetName, ms_currentLoadMode());
}

AssetBundleLoader::~AssetBundleLoader() { GiveBackDependencies(); }

bool AssetBundleLoader::isDependencesAllDone() const {
  if (!_dependenceList) return true;
  // The pooled array can be longer than the dependency list (three dependencies sit in four
  // slots), so the loop stops at _dependencesCount. A dependency that failed counts as done too,
  // which keeps a bad bundle from holding the loader up.
  for (int32_t i = 0; i < _dependencesCount; ++i) {
    const auto& d = (*_dependenceList)[static_cast<size_t>(i)];
    if (d && !d->isDone()) return false;
  }
  return true;
}

std::shared_ptr<AssetBundleTarget> AssetBundleLoader::LoadAssetBundle(const std::string& path,
                                                                      const std::string& name, AssetSource source,
                                                                      bool unloadableFlag, bool main) {
  const auto& manifest = AssetBundleManifest();
  const host::Hash128 hash = manifest ? manifest->GetAssetBundleHash(name) : host::Hash128{};
  // Get uses the source and the hash only when it creates the target; a target already registered
  // for this path keeps its own.
  auto target = AssetBundleTarget::Get(path, name, source, hash);
  // Both flags are merged because the target is shared: isMain stays set once one loader asked for
  // it as main, and a single request with unloadableFlag false keeps the target loaded for the
  // others as well.
  target->isMain = target->isMain || main;
  target->unloadable = target->unloadable && unloadableFlag;
  return target;
}

void AssetBundleLoader::LoadRequest(LoadThreadMode loadThreadMode, ThreadPriority priority) {
  loadStarted = true;
  // The targets are looked up again on the first load, after this loader was unloaded, or when the
  // shared main target was released through someone else.
  if (!mainAssetBundle || unloaded || mainAssetBundle->unloaded) {
    unloaded = false;
    if (const auto& manifest = AssetBundleManifest()) {
      const std::vector<std::string> deps = manifest->GetAllDependencies(assetName);
      if (!deps.empty()) {
        // An array that is long enough is reused and its slots overwritten. With four slots, a
        // list of three fits, while a list of five gives the array back and allocates a larger
        // one.
        if (!_dependenceList || _dependenceList->size() < deps.size())
        {
          GiveBackDependencies();
          _dependenceList = TargetArrays::Allocate(std::max<int>(2, static_cast<int>(deps.size())), true);
        }
        _dependencesCount = static_cast<int32_t>(deps.size());
        for (size_t i = 0; i < deps.size(); ++i) {
          const std::string path = Utility::AssetBundleNameToAssetBundlePath(deps[i], ms_currentLoadMode());
          auto target = LoadAssetBundle(path, deps[i], assetSource, unloadable, false);
          (*_dependenceList)[i] = target;
          target->LoadRequest(loadThreadMode, priority);
        }
      }
    }
    mainAssetBundle = LoadAssetBundle(loadPath, assetName, assetSource, unloadable, true);
  } else if (_dependenceList) {
    for (int32_t i = 0; i < _dependencesCount; ++i) {
      const auto& d = (*_dependenceList)[static_cast<size_t>(i)];
      // Finished dependencies, failed ones included, are not requested again; those still loading
      // are, so that a change from asynchronous to synchronous reaches them.
      if (!d || d->isDone()) continue;
      d->unloadable = d->unloadable && unloadable;
      d->LoadRequest(loadThreadMode, priority);
    }
  }
  // Needed for the path that kept the existing main target, where LoadAssetBundle did not merge
  // the flag.
  mainAssetBundle->unloadable = mainAssetBundle->unloadable && unloadable;
  mainAssetBundle->LoadRequest(loadThreadMode, priority);
  loadAssetMode = loadThreadMode;
}

void AssetBundleLoader::IncreaseReferenceCount(int32_t count) {
  // A decrease that would take the main count below zero is skipped whole: with a count of 1,
  // adding -2 leaves it at 1. Dependency counts are added without this check, and the unload code
  // treats zero or less as unused.
  if (mainAssetBundle && mainAssetBundle->referenceCount + count >= 0) mainAssetBundle->IncreaseReferenceCount(count);
  if (!_dependenceList) return;
  for (int32_t i = 0; i < _dependencesCount; ++i)
    if (const auto& d = (*_dependenceList)[static_cast<size_t>(i)]) d->IncreaseReferenceCount(count);
}

bool AssetBundleLoader::UnloadLoader() {
  if (unloaded) return false;
  unloaded = true;
  unmanagedAssetCount = 0;
  bool stays = false;
  // Targets are queued for AssetUnloadManager rather than released here. One that is not
  // unloadable stays loaded and is counted in unmanagedAssetCount.
  auto queue = [&](const std::shared_ptr<AssetBundleTarget>& t) {
    if (t->unloadable) {
      t->UnloadRequest(static_cast<int>(AssetUnloadManager::UnloadLogic::Unload));
    } else {
      ++unmanagedAssetCount;
      stays = true;
    }
  };
  if (mainAssetBundle) queue(mainAssetBundle);
  // A dependency with a positive count is still used by another loader, so it is passed over and
  // does not affect the answer.
  if (_dependenceList)
    for (int32_t i = 0; i < _dependencesCount; ++i)
      if (const auto& d = (*_dependenceList)[static_cast<size_t>(i)]; d && d->referenceCount <= 0) queue(d);
  // Comes after the loop, which still reads the array. With releaseMark set the array is kept, so
  // a later Release can reach the dependencies.
  if (!releaseMark) GiveBackDependencies();
  return stays;
}

// Unlike UnloadLoader, this runs even when the loader is already unloaded and does not look at
// unloadable; it skips the targets that are already gone.
void AssetBundleLoader::Release() {
  unloaded = true;
  const int release = static_cast<int>(AssetUnloadManager::UnloadLogic::Release);
  if (mainAssetBundle && !mainAssetBundle->unloaded) mainAssetBundle->UnloadRequest(release);
  if (_dependenceList)
    for (int32_t i = 0; i < _dependencesCount; ++i)
      if (const auto& d = (*_dependenceList)[static_cast<size_t>(i)]; d && d->referenceCount <= 0 && !d->unloaded)
        d->UnloadRequest(release);
  GiveBackDependencies();
}

// Assigns the flag outright, so this can make a target unloadable again, which the merging in
// LoadAssetBundle cannot.
void AssetBundleLoader::ChangeAllUnloadable(bool unloadableSet) {
  unloadable = unloadableSet;
  if (mainAssetBundle) mainAssetBundle->unloadable = unloadableSet;
  if (!_dependenceList) return;
  for (int32_t i = 0; i < _dependencesCount; ++i)
    if (const auto& d = (*_dependenceList)[static_cast<size_t>(i)]) d->unloadable = unloadableSet;
}

// May be called repeatedly: without an array it merely clears the fields. The count is zeroed with
// the pointer so that no loop runs over an array that went back to the pool.
void AssetBundleLoader::GiveBackDependencies() {
  if (_dependenceList) TargetArrays::DeAllocate(std::move(_dependenceList), true);
  _dependenceList = nullptr;
  _dependencesCount = 0;
}

}  // namespace hybrid::ManagedAssets
