/*
 * Composes the local, packaged and remote texts of the update tree from fixed names, host folders
 * and two addresses set at run time. Local paths go through GetLocalPath, packaged ones mostly
 * through GetStreamAsset_LocalPath, and remote ones through GetConfig_RemoteUrl or
 * GetResources_RemoteUrl, which read the base address afresh on each call. InitRemoteUrl therefore
 * has to come before the remote addresses are asked for; texts composed earlier do not change. One
 * mutex guards the two addresses and the cached local root.
 */
#include "hybrid/update/paths/cres_path.h"

#include <mutex>
#include <stdexcept>

#include "host/platform/application.h"
#include "hybrid/foundation/text_search.h"
#include "hybrid/update/paths/path_join.h"
#include "hybrid/update/paths/path_platform.h"
#include "hybrid/update/paths/url_escape.h"

namespace hybrid {

namespace {

struct State {
  std::mutex mutex;
  std::string m_szResRemoteUrl;
  std::string m_szILCodeDllRemoteUrl;
  // No value means not read yet, so an empty host answer, once stored, still counts as read.
  std::optional<std::string> m_dataLocalPath;
};

State& state() {
  static State* s = new State;  // never destroyed: usable during process exit
  return *s;
}

// Makes an owned string, since "+" between std::string and std::string_view is not available in
// C++20.
std::string Str(std::string_view v) { return std::string(v); }

}  // namespace

std::string CResPath::DataLocalPath() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  // The host is asked under the lock, once. A later change of its folder is not seen here, while
  // GetLocalRoot() asks the host on every call.
  if (!s.m_dataLocalPath) {
    s.m_dataLocalPath = CurrentPathPlatform() == PathPlatform::WindowsEditor
                            ? host::Application::dataPath() + "/.."
                            : host::Application::persistentDataPath();
  }
  return *s.m_dataLocalPath;
}

// Plain appending, not PathJoin: the "/" before p is already there, so a p that begins with "/"
// gives a doubled separator, and "\" in p stays as it is.
std::string CResPath::GetLocalPath(std::string_view p) { return DataLocalPath() + "/ab_ad/" + Str(p); }
std::string CResPath::GetAssetBundle_LocalPath(std::string_view p) { return GetLocalPath(p); }
std::string CResPath::GetTempCache_LocalPath() { return GetLocalPath(m_szTempCacheFolder); }
std::string CResPath::GetVersionList_LocalPath() { return GetLocalPath(m_szVersionListFile); }
std::string CResPath::GetLocalPackages() { return GetLocalPath(m_szLocalPackages); }

std::string CResPath::GetUpdateList_LocalPath(std::string_view version) {
  return GetLocalPath(PathJoin(version, m_szUpdateListFile));
}

std::string CResPath::GetPackageRelation_LocalPath() { return GetLocalPath(m_szRelationFolder); }
// A fixed name on every platform, and a different folder from the "AssetRelation" of
// GetPackageRelation_LocalPath.
std::string CResPath::GetRealRelationDir() { return GetLocalPath("AssetRelation_Android"); }
std::string CResPath::GetCompressAssetPath() { return GetLocalPath("ab_ad.zip"); }
std::string CResPath::GetLocal_ILCodeDLL() { return GetLocalPath(m_szILCodeDLL); }
// The name ends with "/", so callers can append a file name directly; the same holds for
// GetLocal_Kestrel.
std::string CResPath::GetLocal_ABHybrid() { return GetLocalPath(m_szABHybrid); }
std::string CResPath::GetLocal_Kestrel() { return GetLocalPath(m_szKestrel); }

std::string CResPath::GetLocalVersionFile() { return Str(m_szLocalVersionFile); }
std::string CResPath::GetUpdateListFileName() { return Str(m_szUpdateListFile); }
std::string CResPath::GetVersionListFileName() { return Str(m_szVersionListFile); }
std::string CResPath::GetRelationFolder() { return Str(m_szRelationFolder); }
std::string CResPath::GetStaticString_ILCodeDLL() { return Str(m_szILCodeDLL); }

std::string CResPath::GetLocalRoot() { return host::Application::persistentDataPath(); }
std::string CResPath::GetLocalRoot(std::string_view p) { return PathJoin(GetLocalRoot(), p); }
// This archive lies beside the "ab_ad" folder, while GetCompressAssetPath names one of the same
// file name inside it. In the Windows editor the two also start from different roots.
std::string CResPath::GetLocalZipPath() { return GetLocalRoot() + "/ab_ad.zip"; }

std::string CResPath::GetStreamAsset_LocalPath(std::string_view p) {
  return Correct(PathJoin(host::Application::streamingAssetsPath(), p));
}
std::string CResPath::GetStream_LocalPath(std::string_view p) { return GetStreamAsset_LocalPath(p); }
std::string CResPath::GetStream_LocalVersion() { return GetStreamAsset_LocalPath(m_szStreamVersionFile); }
std::string CResPath::GetStreamAsset_LocalPath_Version() { return GetStream_LocalVersion(); }
std::string CResPath::GetStream_ILCodeDLL() { return GetStreamAsset_LocalPath(m_szILCodeDLL); }

std::string CResPath::GetStream_ILCodeDLL_NoStartfile() {
  return ReplaceOrdinal(GetStream_ILCodeDLL(), "file://", "");
}

std::string CResPath::GetStream_ABHybrid() { return GetStreamAsset_LocalPath(m_szABHybrid); }
std::string CResPath::GetStreamAsset_Kestrel() { return GetStreamAsset_LocalPath(m_szKestrel); }

std::string CResPath::GetStreamFile(std::string_view p, bool loadLocal) {
  // Unlike GetStreamAsset_LocalPath, this adds the "ab_ad" folder and leaves any "\" in the host
  // folder or in p unchanged.
  return (loadLocal ? "file://" : "") + host::Application::streamingAssetsPath() + "/ab_ad/" + Str(p);
}

std::string CResPath::ExportAssetZipPath() { return host::Application::streamingAssetsPath() + "/ab_ad.zip"; }
std::string CResPath::StreamAssetZipPath() { return ExportAssetZipPath(); }

std::string CResPath::GetLocalUrl(std::string_view p) { return Correct("file://" + Str(p)); }
std::string CResPath::GetAssetFlag() { return "ab_ad"; }
std::string CResPath::GetRemoteResDir() { return "/ab_ad/Res/"; }

void CResPath::InitRemoteUrl(std::string_view url) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  // The text is copied, so the caller's buffer may go away afterwards. It is stored without
  // correction or escaping.
  s.m_szResRemoteUrl = Str(url);
}

std::string CResPath::GetResRemoteUrl() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.m_szResRemoteUrl;
}

void CResPath::InitILDllRmoteUrl(std::string_view url) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.m_szILCodeDllRemoteUrl = Str(url);
}

std::string CResPath::GetILCodeDll_RemoteUrl() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.m_szILCodeDllRemoteUrl;
}

// The path part comes from servers (update lists, versions): it is escaped
// segment by segment, so a name holding "#", "?" or a space is fetched as
// itself. The base address is the configured one, used as it is.
std::string CResPath::GetConfig_RemoteUrl(std::string_view p) {
  // The inner Correct must run before the escaping, so that "a\b" is already two segments when it
  // is split at "/". The outer one then also turns "\" in the base address into "/".
  return Correct(PathJoin(GetResRemoteUrl(), EscapeUrlPath(Correct(p))));
}
std::string CResPath::GetVersionList_RemoteUrl() { return GetConfig_RemoteUrl(m_szVersionListFile); }

std::string CResPath::GetResources_RemoteUrl(std::string_view p) {
  // The resource folder begins with "/" and is appended directly, so a base address that ends with
  // "/" would give "//ab_ad/Res/".
  return Correct(PathJoin(GetResRemoteUrl() + GetRemoteResDir(), EscapeUrlPath(Correct(p))));
}

std::string CResPath::GetUpdateList_RemoteUrl(std::string_view version) {
  // Version "1.0.2" becomes "Version/1.0.2.txt", which is then escaped and placed below the
  // resource folder.
  return GetResources_RemoteUrl(PathJoin(m_szVersionListFolder, Str(version) + ".txt"));
}

std::string CResPath::GetUpdateListRemoteUrl_Version(std::string_view path) {
  // "/" is ASCII, so byte positions cut exactly where UTF-16 positions would.
  const std::size_t last = path.rfind('/');
  if (last == std::string_view::npos) {
    throw std::invalid_argument("GetUpdateListRemoteUrl_Version: the path holds no \"/\"");
  }
  // For "a/1.0.2/x.txt" last is 7, folder is "a/1.0.2" and before is 1, so the text from position
  // 2 on, "1.0.2", is returned. "/x.txt" gives an empty name without throwing. Only "/" separates
  // here, so a path with "\" has to go through Correct first.
  const std::string_view folder = path.substr(0, last);
  const std::size_t before = folder.rfind('/');
  return Str(before == std::string_view::npos ? folder : folder.substr(before + 1));
}

std::string CResPath::Correct(std::string_view p) { return ReplaceOrdinal(p, "\\", "/"); }

void CResPath::ResetForTests() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.m_szResRemoteUrl.clear();
  s.m_szILCodeDllRemoteUrl.clear();
  // The value is dropped rather than cleared to an empty text, because DataLocalPath would take an
  // empty text as already read and not ask the host again.
  s.m_dataLocalPath.reset();
}

}  // namespace hybrid
