// CResPath: the resource-update tree. Local version files, update lists and
// the temporary download cache under the local resource tree; the packaged
// copies under the packaged-files folder; the hot-code files; and the remote
// addresses of all of them below the resource server's base address.
//
// Local resource tree: DataLocalPath() + "/ab_ad/". Remote layout below the
// base address set with InitRemoteUrl (from the server's version file):
//
//   base "/" "VersionList.txt"                          version list
//   base "/ab_ad/Res/" "Version" "/" version ".txt"     one version's update list
//   base "/ab_ad/Res/" version ".zip"                   one version's archive
//   base "/ab_ad/Res/" version "/" file path            one file of one version
//
// Every text is composed exactly so (see PathJoin for join and Correct for
// the "\" to "/" fix) and nothing checks that a path exists. Until
// InitRemoteUrl is called the remote addresses are relative paths. Paths read
// from files or servers must be checked by the caller before they are
// joined in here. All members are static and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hybrid {

class CResPath {
 public:
  CResPath() = delete;

  // The update tree's file and folder names.
  static constexpr std::string_view m_szLocalVersionFile = "LocalVersion.txt";
  static constexpr std::string_view m_szStreamVersionFile = "StreamVersion.txt";
  static constexpr std::string_view m_szLocalPackages = "LocalPackages.txt";
  static constexpr std::string_view m_szVersionListFile = "VersionList.txt";
  static constexpr std::string_view m_szUpdateListFile = "UpdateList.txt";
  static constexpr std::string_view m_szTempCacheFolder = "TempCache";
  static constexpr std::string_view m_szRelationFolder = "AssetRelation";
  static constexpr std::string_view m_szVersionListFolder = "Version";
  static constexpr std::string_view m_szILCodeDLL = "ILCode.dll";
  static constexpr std::string_view m_szABHybrid = "ABH/";
  static constexpr std::string_view m_szKestrel = "Kestrel/";

  // The local data root: the data folder + "/.." in the Windows editor, the
  // persistent data folder everywhere else (cached on first use).
  static std::string DataLocalPath();

  // DataLocalPath() + "/ab_ad/" + p; GetLocalPath("") is the tree's root
  // folder with its trailing "/".
  static std::string GetLocalPath(std::string_view p);
  static std::string GetAssetBundle_LocalPath(std::string_view p);
  static std::string GetTempCache_LocalPath();
  static std::string GetVersionList_LocalPath();
  static std::string GetLocalPackages();
  // GetLocalPath(join(version, "UpdateList.txt")).
  static std::string GetUpdateList_LocalPath(std::string_view version);
  static std::string GetPackageRelation_LocalPath();
  static std::string GetRealRelationDir();
  static std::string GetCompressAssetPath();
  static std::string GetLocal_ILCodeDLL();
  static std::string GetLocal_ABHybrid();
  static std::string GetLocal_Kestrel();

  // Bare names (callers pass them through GetLocalPath).
  static std::string GetLocalVersionFile();
  static std::string GetUpdateListFileName();
  static std::string GetVersionListFileName();
  static std::string GetRelationFolder();
  static std::string GetStaticString_ILCodeDLL();

  // The persistent data folder (also in the editor).
  static std::string GetLocalRoot();
  // join(persistent data folder, p): where the per-version archives go.
  static std::string GetLocalRoot(std::string_view p);
  // Persistent data folder + "/ab_ad.zip": the copy of the packaged archive.
  static std::string GetLocalZipPath();

  // Correct(join(packaged-files folder, p)).
  static std::string GetStreamAsset_LocalPath(std::string_view p);
  static std::string GetStream_LocalPath(std::string_view p);
  static std::string GetStream_LocalVersion();
  static std::string GetStreamAsset_LocalPath_Version();
  static std::string GetStream_ILCodeDLL();
  // GetStream_ILCodeDLL() with every "file://" removed.
  static std::string GetStream_ILCodeDLL_NoStartfile();
  static std::string GetStream_ABHybrid();
  static std::string GetStreamAsset_Kestrel();
  // ("file://" when loadLocal) + packaged-files folder + "/ab_ad/" + p.
  static std::string GetStreamFile(std::string_view p, bool loadLocal);
  // Packaged-files folder + "/ab_ad.zip": the archive shipped in the package.
  static std::string ExportAssetZipPath();
  static std::string StreamAssetZipPath();

  // Correct("file://" + p).
  static std::string GetLocalUrl(std::string_view p);
  static std::string GetAssetFlag();     // "ab_ad"
  static std::string GetRemoteResDir();  // "/ab_ad/Res/"

  // The resource server's base address, m_szResRemoteUrl (empty until set).
  static void InitRemoteUrl(std::string_view url);
  static std::string GetResRemoteUrl();
  // The hot-code module's remote address, m_szILCodeDllRemoteUrl (empty
  // until set).
  static void InitILDllRmoteUrl(std::string_view url);
  static std::string GetILCodeDll_RemoteUrl();

  // Correct(join(base, p)), p with its "\" corrected and its segments
  // percent-escaped (EscapeUrlPath): paths from the server's lists are
  // file names, and "a#b.txt" must not fetch "a".
  static std::string GetConfig_RemoteUrl(std::string_view p);
  static std::string GetVersionList_RemoteUrl();
  // Correct(join(base + "/ab_ad/Res/", p)), p escaped as above.
  static std::string GetResources_RemoteUrl(std::string_view p);
  // GetResources_RemoteUrl(join("Version", version + ".txt")).
  static std::string GetUpdateList_RemoteUrl(std::string_view version);

  // The name of the folder holding the path's last element: "a/1.0.2/x.txt"
  // gives "1.0.2", "1.0.2/x.txt" gives "1.0.2". A path without "/" throws
  // std::invalid_argument.
  static std::string GetUpdateListRemoteUrl_Version(std::string_view path);

  // p with every "\" replaced by "/".
  static std::string Correct(std::string_view p);

  // Drops the cached local data root and both remote addresses. Tests only.
  static void ResetForTests();
};

}  // namespace hybrid
