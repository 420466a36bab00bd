// XTAppPath: the older set of roots and path transforms that the file
// helpers (relative-root reads and writes) and the file middle layer still
// use: the application root, the script and resource folders, bundle
// addresses, resource-path transforms and the merged special-configuration
// file.
//
// Root() and StreamAssert() are cached on first read for the life of the
// process (ResetForTests drops them); the first read of Root() also makes it
// the root of the file helpers' relative paths (FileRoots). IsNet() and IP()
// are separate from AppPath's settings. All members are static and
// thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hybrid {

class XTAppPath {
 public:
  XTAppPath() = delete;

  // The application folder name (s_strAppName); "RZ" when it is empty.
  static std::string AppName();
  static void SetAppName(std::string_view name);

  // Android: "/mnt/sdcard/" + AppName() + "/"; iOS: persistent data folder +
  // "/" + AppName() + "/"; elsewhere the data folder + "/../".
  static std::string Root();
  static std::string ConfigPath();  // Root() + "Config/"
  static std::string Resource();    // data folder + "/Resources/"
  // The packaged script folder: packaged-files folder + "/LuaRoot/", with
  // "file://" in front on every platform but Android.
  static std::string StreamAssert();
  static std::string StaticPlatformFolder();  // "ab_ad/"
  // "ab_pc/" (Windows desktop player), "ab_ad/" (Android), "ab_ios/" (iOS),
  // "ab_pc/" for any other platform.
  static std::string RunTimePlatformFolder();

  // Network use and its address prefix; IsNet() governs ReplaceString and
  // AssetbundleURL.
  static bool IsNet();
  static void SetIsNet(bool bIsNet);
  static std::optional<std::string> IP();
  static void SetIP(std::optional<std::string> ip);

  // IP() + "/" + RunTimePlatformFolder() for network use; else on Android
  // and iOS "file:///mnt/sdcard/" + AppName() + "/" + the folder; else
  // "file://" + data folder + "/../" + the folder.
  static std::string AssetbundleURL();

  static std::string ResourcePath2RootPath(std::string_view p);      // "Assets/Resources/" + p
  static std::string ResourcePath2AbsolutePath(std::string_view p);  // Resource() + p
  // A path beginning with "Assets" (in any letter case) has those 6
  // characters replaced by the data folder; any other path is put behind it.
  static std::string RootPath2AbsolutePath(std::string_view p);
  // The part behind the last "Resources/" (in any letter case); p unchanged
  // when there is none.
  static std::string Path2ResourcePath(std::string_view p);

  // URL escaping under XTAppPath's IsNet() (path_escape.h).
  static std::optional<std::string> ReplaceString(const std::optional<std::string>& s);

  // Whether the file belongs in the merged special-configuration file: p
  // contains "config/msgDef", "config/Quest", "config/IFR" or "LuaRoot/AI"
  // (case-sensitive).
  static bool SpecailConfig(std::string_view p);

  // Windows editor: data folder + "/../ab_ad/" + p; elsewhere the persistent
  // data folder + "/ab_ad/" + p.
  static std::string GetLocalPath(std::string_view p);

  // GetLocalPath("SpecailConfig/") + StringHash("SpecailConfig") + ".txt",
  // that is ".../SpecailConfig/190166455.txt". Creates the folder when it
  // is missing (a folder that cannot be created raises
  // std::filesystem::filesystem_error).
  static std::string SpecailConfigPath();

  // Drops the caches, the application name and the settings, and gives the
  // file helpers' root back to its default. Tests only.
  static void ResetForTests();
};

}  // namespace hybrid
