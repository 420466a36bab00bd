/*
 * Answers asset and scene loads by keeping one shared record for each key, and takes those records
 * down again in delayed stages. A load goes through LoadAssetsWrapped, which finds or makes the
 * list, resolves the path to files, attaches an asset loader (and in bundle mode a bundle loader)
 * for each, and only then issues the request. Letting go merely marks loaders as unloaded and
 * raises a flag. UpdateUnload, run every frame, then removes dead records, drops uncounted
 * bundles, and starts the engine sweep, each stage being triggered by the one before. In bundle
 * mode path loads need the version index, so callers wait for start-up through
 * OnAssetLoadModuleInited.
 */
#include "hybrid/managed_assets/manager/asset_load_manager.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "host/assets/asset_bundle.h"
#include "host/assets/bundle_assets.h"
#include "host/assets/resources.h"
#include "host/core/engine.h"
#include "host/platform/log.h"
#include "host/routine/routine.h"
#include "hybrid/managed_assets/bundle/asset_bundle_web_request_controller.h"
#include "hybrid/managed_assets/config/local_version.h"
#include "hybrid/managed_assets/config/off_size_fill_util.h"
#include "hybrid/managed_assets/config/utility.h"
#include "hybrid/managed_assets/coroutine/coroutine_root.h"
#include "hybrid/managed_assets/scenes/level_loader.h"

namespace hybrid::ManagedAssets {

namespace {

// Load paths whose records have been recycled but which no sweep has picked up yet.
std::set<std::string>& UnloadingAssets() {
  static std::set<std::string> paths;
  return paths;
}
// Load paths taken over by the running sweep. Keeping them apart from UnloadingAssets means a path
// recycled while the engine is sweeping waits for the next sweep instead of being reported too
// early.
std::set<std::string>& UnloadedAssetPaths() {
  static std::set<std::string> paths;
  return paths;
}

// Only '/' separates, so callers pass paths through Utility::LeftSlash first. "ui/icons/a.png"
// gives "a.png", "a.png" comes back unchanged, and "ui/" gives an empty name.
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Recycling a record remembers its load path for the next engine sweep.
void Recycle(AssetLoadManager::TypeData& data) {
  // The path must be read before the loader is reset, as the record may hold the last reference to
  // it.
  if (data.loader) UnloadingAssets().insert(data.loader->loadPath);
  data.loader = nullptr;
  data.type = nullptr;
}

}  // namespace

// Takes a snapshot: later changes of the game config do not reach `configs`. Forced unloading
// follows the resources mode, so both flags come from the same setting.
AssetLoadManager::Configs AssetLoadManager::Configs::LoadFromGameConfig() {
  GameConfig* g = GameConfig::Instance();
  Configs c;
  c.isBundleMode = g->isBundleMode();
  c.isResourcesMode = g->isResourcesMode();
  c.isRemoteAssets = g->isRemoteAssets();
  c.downloadTimes = g->gameConfigSetting().DownloadTryTimes;
  c.forceUnloadMode = g->isResourcesMode();
  return c;
}

// The identity is the array's address, so it is unique only while that array lives. This is why
// entries keyed by it have to be removed when a list gives up its array.
int64_t AssetLoadManager::HashOf(const std::shared_ptr<AssetArray>& assets) {
  return static_cast<int64_t>(reinterpret_cast<std::uintptr_t>(assets.get()));
}

host::Event<const std::set<std::string>&>& AssetLoadManager::onResourcesUnloaded() {
  static host::Event<const std::set<std::string>&> event;
  return event;
}

void AssetLoadManager::DestroyForTests() {
  // UnInitialize throws unless this flag is set, so it is raised just around Destroy.
  s_destroyAllowed = true;
  Destroy();
  s_destroyAllowed = false;
  // The counter and the two path sets are static and survive the instance. Without this reset the
  // next manager would start with the counts and paths of the previous one.
  _unusedAssetCount = 0;
  UnloadingAssets().clear();
  UnloadedAssetPaths().clear();
}

// The settings have to be read before the mode is tested, and the event tokens are kept for
// UnInitialize. In the remote mode this returns with the manager still unprepared, and the
// download callbacks finish the job.
void AssetLoadManager::Initialize() {
  CoroutineRoot::Instance();
  prepared_ = false;
  configs = Configs::LoadFromGameConfig();
  GameConfigSetting& s = GameConfig::Instance()->gameConfigSetting();
  host::Debug::Log("Program Basic Version is : " + s.Version);
  host::Debug::Log(std::string("Asset Load Mode is : ") + ResourcesLoadModeName(s.ResourcesLoadModeRuntime));
  if (configs.isBundleMode) {
    LoadAssetBundleManifest();
    m_inverseUnloadCountDown = CountDown(2.0f);
    m_inverseUnloadCountDown.Start();
  }
  changedToken_ = AssetList::assetChanged().Add(
      [this](AssetList* list, std::shared_ptr<AssetArray> from) { OnAssetListAssetChanged(list, from); });
  sceneLoadedToken_ = host::SceneManager::sceneLoaded().Add(
      [](host::Scene scene, host::LoadSceneMode mode) { LevelLoader::OnSceneLoaded(scene, mode); });
  sceneUnloadedToken_ =
      host::SceneManager::sceneUnloaded().Add([](host::Scene scene) { LevelLoader::OnSceneUnloaded(scene); });
  // Outside bundle mode this is the call that marks the manager as prepared, since
  // LoadAssetBundleManifest is skipped there.
  CheckPrepared();
}

void AssetLoadManager::UnInitialize() {
  if (!s_destroyAllowed) throw std::runtime_error("Don't Destroy AssetLoadManager in Runtime !");
  AssetList::assetChanged().Remove(changedToken_);
  // The scene events are touched only while an engine exists. The asset list event above has no
  // such condition.
  if (host::Engine::CurrentOrNull() != nullptr) {
    host::SceneManager::sceneLoaded().Remove(sceneLoadedToken_);
    host::SceneManager::sceneUnloaded().Remove(sceneUnloadedToken_);
  }
  LevelLoader::ResetStatics();
  if (m_initWait) m_initWait->Clear();
  // The sweep routine holds a pointer to _unloadID and writes to it when it ends, so it must be
  // stopped before this object goes away.
  if (CoroutineRoot* root = CoroutineRoot::Peek(); root && _unloadID != -1) root->StopCoroutine(_unloadID, false);
}

// Remote mode starts two downloads and returns at once. Otherwise the manifest is read from disk
// within the call, and an empty path is passed on as a null bundle, which leaves the manifest
// unset and the manager unprepared.
void AssetLoadManager::LoadAssetBundleManifest() {
  const std::string manifestName(GameConfig::AssetBundleManifestName);
  if (configs.isRemoteAssets) {
    const std::string& remote = GameConfig::Instance()->gameConfigSetting().RemoteURL;
    // Set before the first download is started, so that both use the configured number of tries.
    AssetBundleWebRequestController::Instance()->MaxFailedCount = configs.downloadTimes;
    // The queue exists only in remote mode, and its presence is what OnAssetLoadModuleInited
    // tests. It is never reset here, so later callers go through it too.
    m_initWait = std::make_shared<QueueCommands>();
    EnqueueDownloadCommand(*m_initWait, remote + "/" + manifestName,
                           [this](const std::shared_ptr<host::AssetBundle>& b) {
                             OnAssetBundleManifest(b);
                             // The index may have arrived first: the manager is
                             // prepared by whichever of the two comes last.
                             CheckPrepared();
                           });
    EnqueueDownloadCommand(*m_initWait, remote + "/" + std::string(LocalVersion::VersionInfoBundleName),
                           [this](const std::shared_ptr<host::AssetBundle>& b) {
                             LocalVersion::Instance()->versionInfo = LocalVersion::OnVersionInfoAssetBundle(b);
                             LogBundleVersion();
                             CheckPrepared();
                           });
    return;
  }
  const std::string path = Utility::AssetBundleNameToAssetBundlePath(manifestName, GameConfig::Instance()->resourceLoadMode());
  OnAssetBundleManifest(path.empty() ? nullptr : OffSizeFillUtil::AssetBundleLoad(path));
  LogBundleVersion();
  CheckPrepared();
}

void AssetLoadManager::LogBundleVersion() {
  if (const auto& info = LocalVersion::Instance()->versionInfo)
    host::Debug::Log("Current BundleVerison Version is : [" + info->bundleVerison + "]");
}

// Ties a download to a queue command through a shared flag, which keeps whatever is queued behind
// it waiting until the result has been handled.
void AssetLoadManager::EnqueueDownloadCommand(QueueCommands& queue, const std::string& url,
                                              std::function<void(const std::shared_ptr<host::AssetBundle>&)> access) {
  auto command = std::make_shared<Command>();
  auto flag = std::make_shared<bool>(false);
  command->data = flag;
  // The cast must name exactly the type stored in `data` above, a shared_ptr<bool>; any other type
  // makes any_cast throw.
  command->finishFunc = [](Command& c) { return *std::any_cast<std::shared_ptr<bool>>(c.data); };
  // Both downloads start at once; their results are taken in queue order.
  AssetBundleWebRequestController::Instance()->DownloadAssetBundle(
      url, std::nullopt, [access = std::move(access), flag](const std::shared_ptr<host::AssetBundle>& b) {
        // `access` runs straight from the download callback, not from the queue. The flag is set
        // afterwards, so the command counts as finished only once the result has been stored.
        access(b);
        *flag = true;
      });
  queue.Enqueue(command, true);
}

// A null bundle leaves the current manifest untouched. Otherwise the manifest is taken out and
// shared with the bundle loaders before its bundle is unloaded.
void AssetLoadManager::OnAssetBundleManifest(const std::shared_ptr<host::AssetBundle>& bundle) {
  if (!bundle) return;
  assetBundleManifest = bundle->LoadAsset<host::AssetBundleManifest>(GameConfig::AssetBundleManifestName);
  AssetBundleLoader::AssetBundleManifest() = assetBundleManifest;
  bundle->Unload(false);
}

// Can be called any number of times and in any order, because it recomputes the state from what is
// present. Bundle mode needs both the manifest and the version index.
void AssetLoadManager::CheckPrepared() {
  if (!configs.isBundleMode) {
    prepared_ = true;
    return;
  }
  prepared_ = assetBundleManifest != nullptr && LocalVersion::Instance()->versionInfo != nullptr;
}

// An empty callback is ignored. Without a queue it runs inside this call, otherwise it lines up
// behind the two downloads. prepared_ is not consulted, so a caller that depends on the manifest
// has to ask Prepared() itself.
void AssetLoadManager::OnAssetLoadModuleInited(std::function<void()> onloaded) {
  if (!onloaded) return;
  if (!m_initWait) {
    onloaded();
    return;
  }
  auto command = std::make_shared<Command>();
  command->cmd = [onloaded = std::move(onloaded)](Command&) { onloaded(); };
  m_initWait->Enqueue(command, true);
}

// The six public loads differ only in what they pass to LoadAssetsWrapped: all or first,
// synchronous or not, with or without a callback. The forms returning an array give the object
// whose HashOf value UnloadAsset expects.
std::shared_ptr<AssetArray> AssetLoadManager::LoadAssets(const std::string& path, const host::TypeInfo& type,
                                                         bool unloadable) {
  return LoadAssetsWrapped(path, false, type, LoadThreadMode::Synchronous, unloadable, nullptr)->assets();
}
std::shared_ptr<AssetList> AssetLoadManager::LoadAssetList(const std::string& path, const host::TypeInfo& type,
                                                           bool unloadable) {
  return LoadAssetsWrapped(path, false, type, LoadThreadMode::Synchronous, unloadable, nullptr);
}
// `loaded` may run before this returns, namely when the list is already done after the request.
std::shared_ptr<AssetList> AssetLoadManager::LoadAssetsAsync(const std::string& path, const host::TypeInfo& type,
                                                             bool unloadable, Loaded loaded) {
  return LoadAssetsWrapped(path, false, type, LoadThreadMode::Asynchronous, unloadable, std::move(loaded));
}
std::shared_ptr<AssetArray> AssetLoadManager::LoadAllAssets(const std::string& path, const host::TypeInfo& type,
                                                            bool unloadable) {
  return LoadAssetsWrapped(path, true, type, LoadThreadMode::Synchronous, unloadable, nullptr)->assets();
}
std::shared_ptr<AssetList> AssetLoadManager::LoadAllAssetList(const std::string& path, const host::TypeInfo& type,
                                                              bool unloadable) {
  return LoadAssetsWrapped(path, true, type, LoadThreadMode::Synchronous, unloadable, nullptr);
}
std::shared_ptr<AssetList> AssetLoadManager::LoadAllAssetsAsync(const std::string& path, const host::TypeInfo& type,
                                                                bool unloadable, Loaded loaded) {
  return LoadAssetsWrapped(path, true, type, LoadThreadMode::Asynchronous, unloadable, std::move(loaded));
}

// There are three cases. A missing or unloaded list is replaced and filled; a live list that
// already covers the request is reused; a live list that holds only the first asset while all are
// wanted walks its files again and is then switched over.
std::shared_ptr<AssetList> AssetLoadManager::LoadAssetsWrapped(const std::string& assetLoadPath, bool loadAll,
                                                               const host::TypeInfo& type, LoadThreadMode mode,
                                                               bool unloadable, Loaded loaded) {
  // This reference points into a vector, so it must not be used after anything that could add to
  // or clean up the same entry.
  TypeData& data = GetTypeData(_assetLists, assetLoadPath, &type);
  std::shared_ptr<AssetList> list = data.assetList();
  // An unloaded list stays in the map until the next TickUnloadedLoaders, so a load arriving in
  // between has to replace it rather than revive it.
  if (!list || list->unloaded) {
    list = std::make_shared<AssetList>(assetLoadPath, type, mode, loadAll);
    data.loader = list;
  } else if (!loadAll || list->loadAll()) {
    // The flag can only be narrowed: after one load with false, a later one with true gives false
    // && true, which stays false.
    list->unloadable = list->unloadable && unloadable;
    AssetListLoadRequest(list, mode, loadAll, std::move(loaded));
    return list;
  }
  AssetLoadInfo info;
  info.isBundleMode = configs.isBundleMode;
  info.assetLoadPath = assetLoadPath;
  info.systemTypeInstance = &type;
  info.loadThreadMode = mode;
  info.unloadable = unloadable;
  info.assetList = list;
  // The loaders have to be attached before the request below, as that is what sets the list
  // loading.
  AccessLoadPathFiles(assetLoadPath, info);
  list->unloadable = list->unloadable && unloadable;
  AssetListLoadRequest(list, mode, loadAll, std::move(loaded));
  return list;
}

// Turns one load path into LoadFile calls. Outside bundle mode there is exactly one. In bundle
// mode a folder yields one per bundle of each file directly in it, and a single file one per
// bundle listed for it. If nothing is found the list stays without new loaders, yet the caller
// still issues its request.
void AssetLoadManager::AccessLoadPathFiles(const std::string& rawPath, AssetLoadInfo& info) {
  const std::string loadPath = Utility::LeftSlash(rawPath);
  if (!configs.isBundleMode) {
    LoadFile(loadPath, FileNameOf(loadPath), info);
    return;
  }
  const auto& index = LocalVersion::Instance()->versionInfo;
  if (!index) {
    host::Debug::LogWarning("AssetLoadManager: \"" + loadPath +
                            "\" loads nothing: the version index is not there (wait for OnAssetLoadModuleInited)");
    return;
  }
  if (index->IsFolder(loadPath)) {
    // Collected first, so the walk over the index is finished before any loader is created.
    std::vector<std::pair<std::string, std::string>> files;  // bundle, file name
    index->AccessFilesEnumerable(loadPath, SearchOption::TopDirectoryOnly, [&](AssetFile& f) {
      for (const auto& bundle : f.FinalFullNames) files.emplace_back(bundle, f.FileName());
    });
    for (const auto& [bundle, name] : files) LoadFile(bundle, name, info);
    return;
  }
  const AssetFile* f = index->SearchFile(loadPath);
  if (f == nullptr || f->FinalFullNames.empty()) {
    host::Debug::LogWarning("AssetLoadManager: \"" + loadPath + "\" loads nothing: no bundle of the version index holds it");
    return;
  }
  // Copied because `f` points into the index, and the loop should not depend on that record while
  // loaders are being created.
  const AssetFile file = *f;
  for (const auto& bundle : file.FinalFullNames) LoadFile(bundle, file.FileName(), info);
}

// The first argument matters only in bundle mode. Otherwise the load path as the caller wrote it
// takes its place in the loader's key.
void AssetLoadManager::LoadFile(const std::string& bundleOrPath, const std::string& assetName, AssetLoadInfo& info) {
  auto loader = GetUniqueAssetLoader(info.assetLoadPath, info.isBundleMode ? bundleOrPath : info.assetLoadPath,
                                     assetName, *info.systemTypeInstance, info.loadThreadMode, info.unloadable);
  info.assetList->AddLoader(loader);
}

// Widening to all assets has to come before the request, so that the request already covers them.
void AssetLoadManager::AssetListLoadRequest(const std::shared_ptr<AssetList>& list, LoadThreadMode mode, bool loadAll,
                                            Loaded loaded) {
  if (!list->loadAll() && loadAll) list->SwitchToLoadAll();
  list->LoadRequest(mode, ThreadPriority::Normal);
  if (!loaded) return;
  // Tested after the request, because a synchronous load or a reused list can be finished by now.
  // Only an unfinished list gets the callback queued on its completion.
  if (list->isDone()) {
    loaded(list->assets());
  } else {
    // The cast holds because the event belongs to this list, which passes itself as the argument.
    list->completed()->PushCall([loaded](AssetLoaderBase& l) { loaded(static_cast<AssetList&>(l).assets()); });
  }
}

// Finds the record for a key and type or appends an empty one, so callers must expect a null
// loader. Types are compared by address. The returned reference is invalidated when another type
// is added under the same key.
AssetLoadManager::TypeData& AssetLoadManager::GetTypeData(TypeMap& map, const std::string& key,
                                                           const host::TypeInfo* type) {
  std::vector<TypeData>& list = map[key];
  for (TypeData& d : list)
    if (d.type == type) return d;
  list.push_back(TypeData{type, nullptr});
  return list.back();
}

// Builds the key in a shared buffer, so the result is valid only until the next call. An empty
// part is left out with its colon: "ui/a.png", "ui.ab" and "a.png" give "ui/a.png:ui.ab:a.png",
// and without a bundle name "ui/a.png:a.png".
const std::string& AssetLoadManager::GenerateUniqueName(const std::string& assetLoadPath,
                                                        const std::string& assetBundleName,
                                                        const std::string& assetName) {
  _uniqueNameSB = assetLoadPath;
  if (!assetBundleName.empty()) {
    _uniqueNameSB += ':';
    _uniqueNameSB += assetBundleName;
  }
  if (!assetName.empty()) {
    _uniqueNameSB += ':';
    _uniqueNameSB += assetName;
  }
  return _uniqueNameSB;
}

AssetSource AssetLoadManager::GetAssetSource() const {
  return AssetBundleLoader::SourceOf(GameConfig::Instance()->resourceLoadMode());
}

// A live loader is returned with the bundle loader it was made with. The bundle is looked up and
// requested only when a new asset loader is needed.
std::shared_ptr<AssetLoader> AssetLoadManager::GetUniqueAssetLoader(const std::string& assetLoadPath,
                                                                    const std::string& bundleName,
                                                                    const std::string& assetName,
                                                                    const host::TypeInfo& type, LoadThreadMode mode,
                                                                    bool unloadable) {
  // A copy, since the reference returned points to the shared buffer.
  const std::string key = GenerateUniqueName(assetLoadPath, bundleName, assetName);
  TypeData& data = GetTypeData(_assetLoaders, key, &type);
  std::shared_ptr<AssetLoader> loader = data.assetLoader();
  if (!loader || loader->unloaded) {
    const AssetSource source = GetAssetSource();
    std::shared_ptr<AssetBundleLoader> bundleLoader;
    if (configs.isBundleMode) bundleLoader = GetAssetBundleLoader(bundleName, mode, source, unloadable);
    loader = std::make_shared<AssetLoader>(assetLoadPath, assetName, type, source, bundleLoader, false);
    data.loader = loader;
  }
  loader->unloadable = loader->unloadable && unloadable;
  return loader;
}

// Replaces a missing or unloaded entry in place, then issues a request even for an existing one,
// so a later synchronous caller gets its mode passed on.
std::shared_ptr<AssetBundleLoader> AssetLoadManager::GetAssetBundleLoader(const std::string& name, LoadThreadMode mode,
                                                                          AssetSource source, bool unloadable) {
  std::shared_ptr<AssetBundleLoader>& slot = _assetBundleRequests[name];
  if (!slot || slot->unloaded) slot = std::make_shared<AssetBundleLoader>(name, source);
  slot->unloadable = slot->unloadable && unloadable;
  slot->LoadRequest(mode, ThreadPriority::Normal);
  return slot;
}

// Keeps the handle table in step with the arrays that lists hand out. It stores weak pointers, so
// the table does not keep a list alive. The old entry is removed because a later array could
// receive the same address.
void AssetLoadManager::OnAssetListAssetChanged(AssetList* list, const std::shared_ptr<AssetArray>& from) {
  if (list == nullptr) return;
  if (list->assets())
    _assetLoaderHashDict[HashOf(list->assets())] =
        std::static_pointer_cast<AssetList>(list->shared_from_this());
  if (from) _assetLoaderHashDict.erase(HashOf(from));
}

// An unknown handle is ignored, and so is a second call with the same one.
void AssetLoadManager::UnloadAsset(int64_t hashCode) {
  auto it = _assetLoaderHashDict.find(hashCode);
  if (it == _assetLoaderHashDict.end()) return;
  std::shared_ptr<AssetList> list = it->second.lock();
  // Erased before UnloadList, which could change this table through OnAssetListAssetChanged and
  // leave `it` dangling.
  _assetLoaderHashDict.erase(it);
  if (!list) return;
  const bool held = list->UnloadList();
  // In bundle mode the count is raised later, in TickUnferencedAssetBundleLoader, by the number
  // each bundle loader reports.
  if (!configs.isBundleMode && held) ++_unusedAssetCount;
  ClearRequest();
}

// Sets durations and raises the flag but starts no countdown; that happens in
// ClearUnusedAssetLoaders once a key has become empty. With the default padding of 30, bundle mode
// waits 30 for the bundles, 30 before the sweep is considered and 30 inside the sweep; other modes
// skip the first wait.
void AssetLoadManager::ClearRequest() {
  _unloadUnloadedLoaders = true;
  ms_assetUnloadCountDown.countDownTime = configs.isBundleMode ? unloadPaddingTime : 0;
  ms_resourceUnloadCountDown.countDownTime = unloadPaddingTime;
}

size_t AssetLoadManager::LevelLoaderCount() const {
  size_t n = 0;
  for (const auto& [key, list] : _levelLoaders) n += list.size();
  return n;
}

// Registers a loader under two keys: its address, which is the handle, and its load path. Earlier
// loaders of the same path are not looked up, so loading a path twice gives two records in its
// list.
std::shared_ptr<LevelLoader> AssetLoadManager::GetLevelLoader(const std::string& levelLoadPath,
                                                              host::LoadSceneMode loadSceneMode,
                                                              LoadThreadMode loadMode, bool unloadable) {
  // For "scenes/Main.unity" the name is "Main", so two folders holding a scene of that file name
  // collide here.
  const std::string levelName = AssetLoader::ResourcePath(FileNameOf(levelLoadPath));
  std::shared_ptr<AssetBundleLoader> bundleLoader;
  if (configs.isBundleMode) {
    // A scene name is loaded from one path at a time: a different earlier
    // path of the same name lets go of its bundle at once.
    if (auto it = _uniqueLevelNames.find(levelName); it != _uniqueLevelNames.end() && it->second != levelLoadPath) {
      // Computed before the erase, which destroys the path it is read from.
      const std::string earlier = Utility::AssetPathToAssetBundleName(it->second);
      _uniqueLevelNames.erase(it);
      if (auto found = _assetBundleRequests.find(earlier); found != _assetBundleRequests.end() && found->second &&
                                                            found->second->mainAssetBundle)
        found->second->mainAssetBundle->Release(true);
    }
    bundleLoader =
        GetAssetBundleLoader(Utility::AssetPathToAssetBundleName(levelLoadPath), loadMode, GetAssetSource(), unloadable);
    _uniqueLevelNames[levelName] = levelLoadPath;
  }
  auto loader = LevelLoader::Create(levelLoadPath, levelName, loadSceneMode, GetAssetSource(), bundleLoader);
  loader->unloadable = unloadable;
  const int64_t handle = static_cast<int64_t>(reinterpret_cast<std::uintptr_t>(loader.get()));
  // This shared pointer keeps the loader alive until UnloadLevel, so its address stays a valid
  // handle even after the path record has been cleaned up.
  _levelLoaderHashDict[handle] = loader;
  _levelLoaders[levelLoadPath].push_back(TypeData{nullptr, loader});
  return loader;
}

int64_t AssetLoadManager::LoadLevel(const std::string& levelLoadPath, LoadThreadMode loadMode,
                                    host::LoadSceneMode loadSceneMode, LevelCall callBack) {
  auto loader = GetLevelLoader(Utility::LeftSlash(levelLoadPath), loadSceneMode, loadMode, true);
  const int64_t handle = static_cast<int64_t>(reinterpret_cast<std::uintptr_t>(loader.get()));
  // Queued before the request, because a synchronous load may complete inside LoadRequest.
  if (callBack)
    loader->completed()->PushCall([handle, callBack = std::move(callBack)](AssetLoaderBase& l) {
      callBack(handle, static_cast<LevelLoader&>(l).scene);
    });
  // Counted before loading starts, as TickUnferencedAssetBundleLoader drops a bundle whose count
  // is zero or less.
  if (loader->assetBundleLoader) loader->assetBundleLoader->IncreaseReferenceCount(1);
  loader->LoadRequest(loadMode, ThreadPriority::Normal);
  return handle;
}

// Removes the handle first, so a repeated call returns false. The rest happens in the scene's
// notification, which captures the loader weakly and copies the path, since the loader may be gone
// by then.
bool AssetLoadManager::UnloadLevel(int64_t hashCode, LevelCall unloaded, host::UnloadSceneOptions ops) {
  auto it = _levelLoaderHashDict.find(hashCode);
  if (it == _levelLoaderHashDict.end()) return false;
  std::shared_ptr<LevelLoader> loader = it->second;
  _levelLoaderHashDict.erase(it);
  loader->m_ops = ops;
  std::weak_ptr<LevelLoader> weak = loader;
  const std::string path = loader->loadPath;
  // The notification may outlive the manager (taken down in tests).
  host::WeakRef<host::Component> self(std::static_pointer_cast<host::Component>(shared_from_this()));
  loader->UnloadScene([this, self, weak, hashCode, path, unloaded = std::move(unloaded)](const host::Scene& scene) {
    if (!self.IsAlive()) {
      if (unloaded) unloaded(hashCode, scene);
      return;
    }
    ClearRequest();
    auto l = weak.lock();
    // Runs the cleanup at once instead of waiting for the next frame, so the test below sees
    // whether this path still has a live scene loader.
    if (configs.forceUnloadMode || (l && !l->unloadable)) {
      TickUnloadedLoaders();
      if (!_levelLoaders.contains(path)) {
        ++_unusedAssetCount;
        // If the cleanup has just started the asset countdown, that one requests the sweep when it
        // ends; only without it is the request made here.
        if (!ms_assetUnloadCountDown.started) RequestUnloadUnusedAssets();
      }
    }
    if (unloaded) unloaded(hashCode, scene);
  });
  return true;
}

// The handle stays registered, so the scene itself can still be unloaded with it afterwards.
bool AssetLoadManager::UnloadLevelAssets(int64_t hashCode) {
  auto it = _levelLoaderHashDict.find(hashCode);
  if (it == _levelLoaderHashDict.end()) return false;
  std::shared_ptr<LevelLoader> loader = it->second;
  loader->ChangeAllUnloadable(false);
  loader->Unload(false);
  ClearRequest();
  return true;
}

// Only starts a countdown. When it ends, UpdateUnload still requires enough counted unloads before
// it sweeps.
void AssetLoadManager::RequestUnloadUnusedAssets() { ms_resourceUnloadCountDown.Start(); }

size_t AssetLoadManager::AssetListCount() const {
  size_t n = 0;
  for (const auto& [key, list] : _assetLists) n += list.size();
  return n;
}

// Works in two passes: dead records are recycled first, which saves their load paths, and then
// erased. This invalidates references obtained from GetTypeData for the same map.
void AssetLoadManager::ClearUnusedAssetLoaders(TypeMap& map) {
  for (auto it = map.begin(); it != map.end();) {
    auto& list = it->second;
    for (auto& d : list)
      if (!d.loader || d.loader->unloaded) Recycle(d);
    std::erase_if(list, [](const TypeData& d) { return d.loader == nullptr; });
    if (list.empty()) {
      // Started only when idle, so a steady flow of unloads cannot keep pushing the end of the
      // countdown back.
      if (!ms_assetUnloadCountDown.started) ms_assetUnloadCountDown.Start();
      it = map.erase(it);
    } else {
      ++it;
    }
  }
}

void AssetLoadManager::TickUnloadedLoaders() {
  // Lowered before the passes, so that a ClearRequest made while they run is kept for the next
  // frame.
  _unloadUnloadedLoaders = false;
  ClearUnusedAssetLoaders(_assetLists);
  ClearUnusedAssetLoaders(_assetLoaders);
  ClearUnusedAssetLoaders(_levelLoaders);
}

// Drops bundle loaders that nobody counts or that are already unloaded. One without a main bundle
// yet, for example while it is still loading, is kept whatever its state.
void AssetLoadManager::TickUnferencedAssetBundleLoader() {
  std::vector<std::shared_ptr<AssetBundleLoader>> removed;
  for (auto it = _assetBundleRequests.begin(); it != _assetBundleRequests.end();) {
    const auto& loader = it->second;
    const bool drop = !loader || (loader->mainAssetBundle &&
                                  (loader->mainAssetBundle->referenceCount <= 0 || loader->unloaded));
    if (drop) {
      removed.push_back(loader);
      it = _assetBundleRequests.erase(it);
    } else {
      ++it;
    }
  }
  // Unloading waits until the walk is over, so nothing it triggers can disturb the iteration
  // above. Only loaders whose UnloadLoader returns true add to the count.
  for (const auto& loader : removed)
    if (loader && loader->UnloadLoader()) _unusedAssetCount += loader->unmanagedAssetCount;
}

// The order lets one stage feed the next within a frame: cleaning records can start the asset
// countdown, and its end starts the resource countdown.
void AssetLoadManager::UpdateUnload() {
  if (_unloadUnloadedLoaders) TickUnloadedLoaders();
  if (ms_assetUnloadCountDown.Finished()) {
    if (configs.isBundleMode) TickUnferencedAssetBundleLoader();
    RequestUnloadUnusedAssets();
  }
  // The comparison is strict: with the default of 60 it takes 61 counted unloads. Below that the
  // count is kept and adds up towards a later countdown.
  if (ms_resourceUnloadCountDown.Finished() && _unusedAssetCount > minUnloadAssetCounter) {
    _unusedAssetCount = 0;
    if (_unloadID == -1) StartSweep();
  }
  if (configs.isBundleMode) AssetLostUnload();
}

// Paused while a sweep is running. The countdown is restarted before the check, which makes the
// check periodic.
void AssetLoadManager::AssetLostUnload() {
  if (_unloadID != -1 || !m_inverseUnloadCountDown.Finished()) return;
  m_inverseUnloadCountDown.Start();
  AssetLoader::CheckUnload();
}

namespace {
// `id` must outlive the routine, which sets it to -1 at its end to show that a new sweep may
// start.
host::Routine UnloadUnusedAssetsRoutine(float padding, int32_t* id) {
  co_yield host::WaitForSeconds(padding);
  // Taken over after the padding wait, so paths recycled during that wait are still reported by
  // this sweep.
  auto& unloading = UnloadingAssets();
  UnloadedAssetPaths().insert(unloading.begin(), unloading.end());
  unloading.clear();
  co_yield host::Yield(host::Resources::UnloadUnusedAssets());
  auto& event = AssetLoadManager::onResourcesUnloaded();
  // Listeners get a reference to the set that is emptied right after, so one that needs the paths
  // later has to copy them.
  if (event.size() > 0) event.Invoke(UnloadedAssetPaths());
  UnloadedAssetPaths().clear();
  *id = -1;
}
}  // namespace

// The caller must have found _unloadID at -1; a second routine would overwrite the id of the
// first, which could then no longer be stopped.
void AssetLoadManager::StartSweep() {
  // The routine's first step waits, so it cannot end inside this call.
  _unloadID = CoroutineRoot::Instance()->StartCoroutineEx(
      std::make_shared<host::Routine>(UnloadUnusedAssetsRoutine(unloadPaddingTime, &_unloadID)), nullptr, false);
}

}  // namespace hybrid::ManagedAssets
