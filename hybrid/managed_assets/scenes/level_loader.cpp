/*
 * Takes one scene from request to unload and matches the host's notifications, which carry only
 * the scene, back to the loader that asked. Create queues a loader under its full path and
 * LoadLevel asks the host. OnSceneLoaded then takes the first living loader from that queue,
 * completes it and files it under the scene's handle, where OnSceneUnloaded finds it. Both tables
 * hold weak references, so neither keeps a loader alive.
 */
#include "hybrid/managed_assets/scenes/level_loader.h"

#include <algorithm>
#include <utility>

#include "host/assets/asset_bundle.h"
#include "host/core/engine.h"
#include "host/platform/log.h"
#include "hybrid/managed_assets/config/game_config.h"

namespace hybrid::ManagedAssets {

namespace {

struct LevelState {
  // Full load path -> loaders waiting for that scene, in request order.
  std::map<std::string, std::vector<std::weak_ptr<LevelLoader>>> sceneLoadedCalls;
  // Scene handle -> its loader.
  std::map<int, std::weak_ptr<LevelLoader>> loadedScenes;
  // Mode 1: key -> build-list scene path; built on first use.
  std::map<std::string, std::string> allBuildSettingScenes;
  // Set even when the build list is empty, so the list is read once until ResetStatics clears the
  // flag.
  bool buildListRead = false;
};
LevelState& State() {
  static LevelState state;
  return state;
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Cuts the folders and the last extension: "Assets/Maps/Town.unity" gives "Town".
std::string StemOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  if (const size_t dot = file.rfind('.'); dot != std::string::npos) file.resize(dot);
  return file;
}

// Files each scene under up to three keys: "Assets/Resources/Maps/Town.unity" is found as "Town",
// "Maps/Town.unity" and "Resources/Maps/Town.unity". When two scenes share a key, the later build
// index wins.
void ReadBuildList() {
  LevelState& s = State();
  if (s.buildListRead) return;
  s.buildListRead = true;
  const int count = host::SceneManager::sceneCountInBuildSettings();
  for (int i = 0; i < count; ++i) {
    std::string path = host::SceneManager::GetScenePathByBuildIndex(i);
    std::replace(path.begin(), path.end(), '\\', '/');
    s.allBuildSettingScenes[StemOf(path)] = path;
    const size_t res = path.rfind("Resources/");
    s.allBuildSettingScenes[res == std::string::npos ? path : path.substr(res + 10)] = path;
    const size_t assets = path.find("Assets/");
    s.allBuildSettingScenes[assets == std::string::npos ? path : path.substr(assets + 7)] = path;
  }
}

}  // namespace

std::shared_ptr<LevelLoader> LevelLoader::Create(const std::string& loadPath, const std::string& levelName,
                                                 host::LoadSceneMode loadSceneMode, AssetSource assetSource,
                                                 std::shared_ptr<AssetBundleLoader> assetBundleLoader) {
  auto loader =
      std::make_shared<LevelLoader>(loadPath, levelName, loadSceneMode, assetSource, std::move(assetBundleLoader));
  // Queued here and not in the constructor, because a weak reference can be taken only once a
  // shared_ptr owns the loader.
  State().sceneLoadedCalls[loader->levelFullLoadPath].push_back(loader);
  return loader;
}

LevelLoader::LevelLoader(const std::string& loadPath, const std::string& levelName, host::LoadSceneMode mode,
                         AssetSource source, std::shared_ptr<AssetBundleLoader> bundleLoader)
    : AssetLoader(loadPath, levelName, host::Object::StaticType(), source, std::move(bundleLoader), true),
      loadSceneMode(mode),
      levelName_(levelName) {
  const std::string ext(host::SceneManager::kSceneFileExtension);
  // The extension is added only when absent, so a path given with or without it leads to the same
  // queue.
  levelLoadPathExt = EndsWith(loadPath, ext) ? loadPath : loadPath + ext;
  levelFullLoadPath = levelLoadPathExt;
  if (GameConfig::Instance()->isResourcesMode()) {
    ReadBuildList();
    const auto& keys = State().allBuildSettingScenes;
    // The path with its extension is tried before the bare name, being the more exact key. When
    // neither is known the load path stays as given, and LoadLevel fails the loader if the host
    // has no build index for it.
    auto hit = keys.find(levelLoadPathExt);
    if (hit == keys.end()) hit = keys.find(levelName);
    levelFullLoadPath = hit != keys.end() ? hit->second : loadPath;
  }
}

LevelLoader::~LevelLoader() = default;

void LevelLoader::LoadRequest(LoadThreadMode mode, ThreadPriority priority) {
  // Kept because OnAssetBundleLoaded passes it to LoadLevel once the bundle has arrived.
  loadAssetMode = mode;
  if (isDone()) return;
  if (assetBundleLoader)
    AssetLoader::LoadRequest(mode, priority);
  else
    LoadLevel(levelName_, loadSceneMode, mode);
}

void LevelLoader::OnAssetBundleLoaded() {
  if (!assetBundleLoader || !assetBundleLoader->isDone()) return;
  const auto& main = assetBundleLoader->mainAssetBundle;
  // A bundle loader can be done and still have no usable bundle, so each level is checked before
  // the host is asked.
  if (!main || !main->assetBundle || !main->assetBundle->isLoaded()) {
    Fail("its bundle \"" + assetBundleLoader->AssetBundleName() + "\" could not be loaded");
    return;
  }
  LoadLevel(levelName_, loadSceneMode, loadAssetMode);
}

void LevelLoader::Fail(const std::string& why) {
  host::Debug::LogError("LevelLoader: the scene \"" + levelFullLoadPath + "\" cannot be loaded: " + why);
  // Leaves the queue before completing, so a later scene of the same path is not matched to this
  // failed loader. The state is set first as well, so that callbacks see Error.
  RemoveLoadedCall();
  loadState = LoadState::Error;
  AssetLoaderBase::Call();
}

void LevelLoader::LoadLevel(const std::string& levelName, host::LoadSceneMode sceneMode, LoadThreadMode loadMode) {
  // The flag is not cleared again, so repeated requests or bundle notifications ask the host only
  // once.
  if (loadLevelStarted || isDone()) return;
  loadLevelStarted = true;
  loadState = LoadState::Loading;
  // In the bundle modes the loaded bundle offers the scene under its path,
  // which names it more exactly than the bare name (a build-list scene may
  // carry the same name).
  const bool resourcesMode = GameConfig::Instance()->isResourcesMode();
  if (resourcesMode && host::SceneManager::GetBuildIndexByScenePath(levelFullLoadPath) < 0) {
    Fail("it is not in the build list");
    return;
  }
  if (loadMode == LoadThreadMode::Asynchronous) {
    auto op = resourcesMode
                  ? host::SceneManager::LoadSceneAsync(host::SceneManager::GetBuildIndexByScenePath(levelFullLoadPath),
                                                       sceneMode)
                  : host::SceneManager::LoadSceneAsync(levelFullLoadPath, sceneMode);
    // Only a refusal is handled here. On success the loader stays in Loading until OnSceneLoaded
    // completes it.
    if (!op) Fail("the scene manager does not know it");
    return;
  }
  const host::Scene loaded =
      resourcesMode ? host::SceneManager::LoadScene(host::SceneManager::GetBuildIndexByScenePath(levelFullLoadPath),
                                                    sceneMode)
                    : host::SceneManager::LoadScene(levelFullLoadPath, sceneMode);
  // The host's notification may already have completed the loader during the call, hence the
  // isDone test.
  if (!loaded.IsValid() && !isDone()) Fail("the scene manager does not know it");
}

// Also drops entries whose loader is gone, and the path itself once its list is empty. Calling it
// for a loader that is not queued changes nothing for that loader.
void LevelLoader::RemoveLoadedCall() {
  auto& calls = State().sceneLoadedCalls;
  auto it = calls.find(levelFullLoadPath);
  if (it == calls.end()) return;
  std::erase_if(it->second, [this](const std::weak_ptr<LevelLoader>& w) {
    auto l = w.lock();
    return !l || l.get() == this;
  });
  if (it->second.empty()) calls.erase(it);
}

bool LevelLoader::StopLoadLevel() {
  // Once the host has been asked, the queue entry must stay so that OnSceneLoaded can find this
  // loader.
  if (loadLevelStarted) return false;
  RemoveLoadedCall();
  return true;
}

void LevelLoader::CallSceneUnloaded(const host::Scene& s) {
  // The list is moved out first, so a callback may register another one without disturbing the
  // loop, and each callback runs once.
  std::vector<SceneCall> calls = std::move(onSceneUnloaded_);
  onSceneUnloaded_.clear();
  for (auto& c : calls)
    if (c) c(s);
}

// True means the host accepted the unload and OnSceneUnloaded will run the callbacks; on false the
// caller has to see to them.
bool LevelLoader::UnloadSceneNow() {
  RemoveLoadedCall();
  if (!isDone() || !scene.isLoaded()) return false;
  auto op = host::SceneManager::UnloadSceneAsync(scene, m_ops);
  unloadOp_ = op;
  return op != nullptr;
}

bool LevelLoader::UnloadLevel() {
  // Read before anything is released, so the result describes the load as it stood on entry.
  const bool done = isDone();
  const bool asked = UnloadSceneNow();
  AssetLoader::UnloadLoader();
  if (!asked && scene.IsValid()) {
    // The host refused (the last loaded scene): no notification will come.
    State().loadedScenes.erase(scene.handle());
    CallSceneUnloaded(scene);
  }
  return done;
}

void LevelLoader::Unload(bool unloadScene) {
  if (unloadScene)
    UnloadLevel();
  else
    AssetLoader::UnloadLoader();
}

// Handles three cases: a load not yet started is dropped from the queue, a finished one is
// unloaded now, and one still in progress is unloaded when it completes.
void LevelLoader::UnloadScene(SceneCall unloadedCall) {
  if (unloadedCall) onSceneUnloaded_.push_back(std::move(unloadedCall));
  if (!loadLevelStarted) RemoveLoadedCall();
  if (!loadLevelStarted || isDone()) {
    // Read before UnloadLevel, which can change the scene's state. If UnloadLevel has already run
    // the callbacks, the list is empty and the call below does nothing.
    const bool asked = isDone() && scene.isLoaded();
    UnloadLevel();
    // Nothing was loaded, so no notification will come.
    if (!asked) CallSceneUnloaded(host::Scene{});
    return;
  }
  host::Debug::Log("UnloadScene : scene is in loading, unload will call after scene loaded. Frame : " +
                   std::to_string(host::Time::frameCount()));
  std::weak_ptr<AssetLoaderBase> weak = weak_from_this();
  // Held weakly, so the pending callback does not itself keep the loader alive.
  completed()->PushCall([weak](AssetLoaderBase&) {
    auto self = std::static_pointer_cast<LevelLoader>(weak.lock());
    if (!self) return;
    const bool asked = self->scene.isLoaded();
    self->UnloadLevel();
    if (!asked) self->CallSceneUnloaded(host::Scene{});
  });
}

void LevelLoader::OnSceneLoaded(const host::Scene& loaded, host::LoadSceneMode) {
  auto& calls = State().sceneLoadedCalls;
  // Compares path endings, because a key may be shorter than the host's path: "Maps/Town.unity"
  // matches "Assets/Maps/Town.unity". A scene that no loader waits for is ignored.
  auto it = std::find_if(calls.begin(), calls.end(),
                         [&](const auto& entry) { return EndsWith(loaded.path(), entry.first); });
  if (it == calls.end()) return;
  std::shared_ptr<LevelLoader> loader;
  auto& waiting = it->second;
  // One notification serves one loader; entries whose loader has been destroyed are skipped on the
  // way.
  while (!loader && !waiting.empty()) {
    loader = waiting.front().lock();
    waiting.erase(waiting.begin());
  }
  if (waiting.empty()) calls.erase(it);
  if (!loader) return;
  // State, scene and handle entry must be in place before Call, since a deferred UnloadScene runs
  // inside it and reads them. The queue is already updated, so callbacks may start new loads.
  loader->loadState = LoadState::Loaded;
  loader->scene = loaded;
  State().loadedScenes[loaded.handle()] = loader;
  loader->AssetLoaderBase::Call();
}

void LevelLoader::OnSceneUnloaded(const host::Scene& unloaded) {
  auto& scenes = State().loadedScenes;
  auto it = scenes.find(unloaded.handle());
  if (it == scenes.end()) return;
  auto loader = it->second.lock();
  // Erased before the callbacks run, so they no longer find the scene counted as loaded.
  scenes.erase(it);
  if (loader) loader->CallSceneUnloaded(unloaded);
}

size_t LevelLoader::WaitingCount() {
  // Counts queue entries, including those whose loader is gone but not yet removed.
  size_t n = 0;
  for (const auto& [path, list] : State().sceneLoadedCalls) n += list.size();
  return n;
}

size_t LevelLoader::LoadedSceneCount() { return State().loadedScenes.size(); }

void LevelLoader::ResetStatics() { State() = LevelState{}; }

}  // namespace hybrid::ManagedAssets
