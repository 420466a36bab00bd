/*
 * Builds folders, addresses and file names from the host's folders, the current platform and one
 * process-wide record of settings. The accessors lock that record for a single read or write and
 * hand out copies, and the compound builders call those accessors without holding the lock
 * themselves. On Android and iOS the cached root contains the application name, so SetAppName has
 * to run before the first Root() to affect it. Addresses under network use are put together anew
 * on each call and follow later changes of the settings.
 */
#include "hybrid/update/paths/xt_app_path.h"

#include <mutex>

#include "host/platform/application.h"
#include "hybrid/foundation/files/file_roots.h"
#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/text_number_format.h"
#include "hybrid/foundation/text_search.h"
#include "hybrid/foundation/text_utf16.h"
#include "hybrid/update/paths/path_escape.h"
#include "hybrid/update/paths/path_platform.h"
#include "hybrid/update/paths/string_hash.h"

namespace hybrid {

namespace {

// The mutex guards all the other fields. An empty s_strRoot or s_strStreamAssert means that the
// value has not been built yet.
struct State {
  std::mutex mutex;
  std::string s_strAppName;
  std::string s_strRoot;
  std::string s_strStreamAssert;
  bool IsNet = false;
  std::optional<std::string> IP;
};

State& state() {
  // Initialisation of a function-local static is thread-safe, so concurrent first callers get the
  // same record.
  static State* s = new State;  // never destroyed: usable during process exit
  return *s;
}

// Caller holds the lock.
const std::string& AppNameLocked(State& s) {
  // The default is stored, not just returned, so setting an empty name brings "RZ" back on the
  // next read.
  if (s.s_strAppName.empty()) s.s_strAppName = "RZ";
  return s.s_strAppName;
}

std::string Str(std::string_view v) { return std::string(v); }

}  // namespace

std::string XTAppPath::AppName() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return AppNameLocked(s);
}

void XTAppPath::SetAppName(std::string_view name) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.s_strAppName = Str(name);
}

std::string XTAppPath::Root() {
  std::string root;
  // Set when this call fills the cache, so that the file helpers are told about the root after the
  // lock is released and not on later reads.
  bool fresh = false;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.s_strRoot.empty()) {
      switch (CurrentPathPlatform()) {
        case PathPlatform::Android:
          // AppName() would lock the mutex a second time, and std::mutex is not recursive; the
          // Locked helper works under the lock already held.
          s.s_strRoot = "/mnt/sdcard/" + AppNameLocked(s) + "/";
          break;
        case PathPlatform::IOS:
          s.s_strRoot = host::Application::persistentDataPath() + "/" + AppNameLocked(s) + "/";
          break;
        default:
          s.s_strRoot = host::Application::dataPath() + "/../";
          break;
      }
      fresh = true;
    }
    // Copied while the lock is held, because the cached string may be cleared by another thread
    // afterwards.
    root = s.s_strRoot;
  }
  // The file helpers' relative paths hang from this root.
  if (fresh) FileRoots::SetRoot(root);
  return root;
}

std::string XTAppPath::ConfigPath() { return Root() + "Config/"; }
std::string XTAppPath::Resource() { return host::Application::dataPath() + "/Resources/"; }

std::string XTAppPath::StreamAssert() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (s.s_strStreamAssert.empty()) {
    const std::string folder = host::Application::streamingAssetsPath() + "/LuaRoot/";
    s.s_strStreamAssert = CurrentPathPlatform() == PathPlatform::Android ? folder : "file://" + folder;
  }
  return s.s_strStreamAssert;
}

// The same on all platforms, unlike RunTimePlatformFolder().
std::string XTAppPath::StaticPlatformFolder() { return "ab_ad/"; }

std::string XTAppPath::RunTimePlatformFolder() {
  switch (CurrentPathPlatform()) {
    case PathPlatform::Android:
      return "ab_ad/";
    case PathPlatform::IOS:
      return "ab_ios/";
    default:
      return "ab_pc/";
  }
}

bool XTAppPath::IsNet() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.IsNet;
}

void XTAppPath::SetIsNet(bool bIsNet) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.IsNet = bIsNet;
}

std::optional<std::string> XTAppPath::IP() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.IP;
}

void XTAppPath::SetIP(std::optional<std::string> ip) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.IP = std::move(ip);
}

std::string XTAppPath::AssetbundleURL() {
  // A null IP joins as nothing, as string concatenation does with null.
  if (IsNet()) return IP().value_or("") + "/" + RunTimePlatformFolder();
  const PathPlatform platform = CurrentPathPlatform();
  if (platform == PathPlatform::Android || platform == PathPlatform::IOS) {
    return "file:///mnt/sdcard/" + AppName() + "/" + RunTimePlatformFolder();
  }
  return "file://" + host::Application::dataPath() + "/../" + RunTimePlatformFolder();
}

std::string XTAppPath::ResourcePath2RootPath(std::string_view p) { return "Assets/Resources/" + Str(p); }
std::string XTAppPath::ResourcePath2AbsolutePath(std::string_view p) { return Resource() + Str(p); }

// No separator is added: "Assets/UI/a.txt" gives the data folder + "/UI/a.txt", while a path
// without the prefix has to bring its own leading slash.
std::string XTAppPath::RootPath2AbsolutePath(std::string_view p) {
  constexpr std::string_view kAssets = "Assets";
  if (StartsWithOrdinalIgnoreCase(p, kAssets)) {
    return host::Application::dataPath() + Utf16Substring(p, Utf16Length(kAssets));
  }
  return host::Application::dataPath() + Str(p);
}

std::string XTAppPath::Path2ResourcePath(std::string_view p) {
  constexpr std::string_view kResources = "Resources/";
  // The index counts UTF-16 units, so the cut below must count units too and not bytes. In
  // "Assets/Resources/UI/a.png" the match is at 7, the cut at 7 + 10 = 17, and "UI/a.png" remains.
  const std::ptrdiff_t at = Utf16LastIndexOfOrdinalIgnoreCase(p, kResources);
  if (at < 0) return Str(p);
  return Utf16Substring(p, static_cast<std::size_t>(at) + Utf16Length(kResources));
}

std::optional<std::string> XTAppPath::ReplaceString(const std::optional<std::string>& s) {
  return EscapePathText(s, IsNet());
}

bool XTAppPath::SpecailConfig(std::string_view p) {
  for (std::string_view marker : {"config/msgDef", "config/Quest", "config/IFR", "LuaRoot/AI"}) {
    // A marker counts anywhere in the path, not just at its start.
    if (p.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

std::string XTAppPath::GetLocalPath(std::string_view p) {
  if (CurrentPathPlatform() == PathPlatform::WindowsEditor) {
    return host::Application::dataPath() + "/../ab_ad/" + Str(p);
  }
  return host::Application::persistentDataPath() + "/ab_ad/" + Str(p);
}

std::string XTAppPath::SpecailConfigPath() {
  const std::string folder = GetLocalPath("SpecailConfig/");
  // Asking for the path has a side effect on disk: the folder exists once this returns, so callers
  // can open the file for writing straight away.
  if (!XTFile::ExistDirectory(folder)) XTFile::CreateDirectory(folder);
  return folder + ToInvariantString(StringHash("SpecailConfig")) + ".txt";
}

void XTAppPath::ResetForTests() {
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.s_strAppName.clear();
    s.s_strRoot.clear();
    s.s_strStreamAssert.clear();
    s.IsNet = false;
    s.IP.reset();
  }
  // Done after the lock is released, as in Root(). With the cached root cleared, the next Root()
  // call builds it again and passes it on again.
  FileRoots::SetRoot(std::nullopt);
}

}  // namespace hybrid
