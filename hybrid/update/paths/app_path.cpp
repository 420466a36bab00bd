/*
 * Builds folder texts by plain appending to four base folders, which the host is asked for once
 * and which then stay in one process-wide state. Methods such as LogPath take no lock themselves:
 * they call a base folder method, which goes through Cached, and add a suffix to the copy they get
 * back. The same mutex guards the network flag, the address prefix and the storage bridge.
 * DataCache also passes its folder to the log settings when it fills the cache.
 */
#include "hybrid/update/paths/app_path.h"

#include <mutex>

#include "hybrid/foundation/log/log_settings.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/text_composite_format.h"
#include "hybrid/update/paths/path_escape.h"
#include "hybrid/update/paths/path_platform.h"

namespace hybrid {

namespace {

struct State {
  std::mutex mutex;
  bool IsNet = false;
  std::optional<std::string> IP;
  std::string m_DataApp;
  std::string m_StreamFiles;
  std::string m_DataFiles;
  std::string m_DataCache;
  AppPath::ObbStorageBridge obbBridge;
};

// Never destroyed: paths may be asked for while statics are torn down.
State& state() {
  static State* s = new State;
  return *s;
}

// The cached base folder, read from the host with a trailing "/" on first
// use. `fresh` tells whether this call filled the cache.
std::string Cached(std::string State::*field, std::string (*hostFolder)(), bool* fresh = nullptr) {
  // The lock is held while the host is asked, so threads racing on first use cause one call. The
  // mutex is not recursive: a host function that asked AppPath for a folder would deadlock here.
  auto& s = state();
  std::lock_guard lock(s.mutex);
  std::string& cache = s.*field;
  // Empty means not read yet. The added "/" keeps a filled cache from being empty, so even an
  // empty host answer is stored, as "/", and not asked for again.
  if (cache.empty()) {
    cache = hostFolder() + "/";
    if (fresh) *fresh = true;
  }
  return cache;
}

}  // namespace

bool AppPath::IsNet() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.IsNet;
}

void AppPath::SetIsNet(bool bIsNet) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.IsNet = bIsNet;
}

std::optional<std::string> AppPath::IP() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.IP;
}

void AppPath::SetIP(std::optional<std::string> ip) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.IP = std::move(ip);
}

std::string AppPath::DataApp() { return Cached(&State::m_DataApp, &host::Application::dataPath); }
std::string AppPath::StreamFiles() { return Cached(&State::m_StreamFiles, &host::Application::streamingAssetsPath); }
std::string AppPath::DataFiles() { return Cached(&State::m_DataFiles, &host::Application::persistentDataPath); }

std::string AppPath::DataCache() {
  bool fresh = false;
  // Cached has released the mutex when it returns, so SetLogRoot below runs unlocked and may
  // itself lead back into AppPath.
  std::string cache = Cached(&State::m_DataCache, &host::Application::temporaryCachePath, &fresh);
  // The daily log files live in LogPath(): LogSettings composes root + "/Log/".
  // An unconfigured host (no cache folder) leaves the log at its default.
  if (fresh && cache != "/") LogSettings::SetLogRoot(cache);
  return cache;
}

std::string AppPath::AssetbundleDir() { return "ab_ad/"; }

std::string AppPath::GetAssetbundleDir(host::RuntimePlatform platform) {
  switch (ToPathPlatform(platform)) {
    case PathPlatform::IOS:
      return "ab_ios/";
    case PathPlatform::Android:
      return "ab_ad/";
    default:
      return "ab_pc/";
  }
}

std::string AppPath::AssetbundleLocal() { return DataFiles() + AssetbundleDir(); }
std::string AppPath::AssetbundleStream() { return StreamFiles() + AssetbundleDir(); }
std::string AppPath::StreamFilesForRead() { return "file://" + AssetbundleLocal(); }

// With a host folder of "/data/files" this gives "/data/files//Config/", while AssetbundleLocal()
// gives "/data/files/ab_ad/", because its suffix has no leading "/".
std::string AppPath::ConfigPath() { return DataFiles() + "/Config/"; }
std::string AppPath::LogPath() { return DataCache() + "/Log/"; }
std::string AppPath::LogPath_BackUp() { return DataCache() + "/Log_BackUp/"; }
std::string AppPath::EditorWarnning() { return DataCache() + "/EditorWarnning/"; }
std::string AppPath::APKPath() { return DataCache() + "/Apk/"; }
std::string AppPath::GMToolLogPath() { return DataCache() + "/Log_GMTool/"; }
std::string AppPath::VANTChatPath() { return DataCache() + "/VANTChat/"; }
std::string AppPath::VANTChatRedPath() { return DataCache() + "/VANTChatRed/"; }
std::string AppPath::ReplayPath() { return DataCache() + "/Replays/"; }
std::string AppPath::ResPath() { return DataCache(); }

std::string AppPath::ObbPath() {
  if (CurrentPathPlatform() != PathPlatform::Android) return "";
  // The bridge is copied under the lock and called outside it, so slow Java calls hold up no other
  // reader of the state.
  ObbStorageBridge bridge;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    bridge = s.obbBridge;
  }
  // Calling an empty std::function throws std::bad_function_call, so both must be set; one alone
  // counts as no bridge.
  if (!bridge.externalStorageState || !bridge.externalStorageDirectoryPath) {
    TCFC::TWARNING("AppPath.ObbPath: no Java storage bridge");
    return "";
  }
  if (bridge.externalStorageState() != "mounted") return "";
  return StringFormat("{0}/Android/obb/", bridge.externalStorageDirectoryPath());
}

void AppPath::SetObbStorageBridge(ObbStorageBridge bridge) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.obbBridge = std::move(bridge);
}

std::optional<std::string> AppPath::ReplaceString(const std::optional<std::string>& s) {
  return EscapePathText(s, IsNet());
}

void AppPath::ResetForTests() {
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.IsNet = false;
    s.IP.reset();
    s.m_DataApp.clear();
    s.m_StreamFiles.clear();
    s.m_DataFiles.clear();
    s.m_DataCache.clear();
    s.obbBridge = {};
  }
  // Called after the block above has released the mutex, as in DataCache.
  LogSettings::SetLogRoot(std::nullopt);
}

}  // namespace hybrid
