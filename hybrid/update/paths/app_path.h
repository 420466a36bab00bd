// AppPath: the general folders of the application, composed from the host's
// four base folders (host::Application): persistent files, the local
// resource tree, configuration, logs, downloaded application packages and
// the caches of the game code.
//
// Every folder text is composed exactly as other parts of the layer (and
// files already on devices) expect, and is never normalised: the cached base
// folders end with "/" and the sub-folder names begin with "/", so LogPath()
// is the temporary cache folder, "//Log/" (file access reads the pair as one
// separator).
//
// The four base folders are read once, on first use, and kept for the life
// of the process (ResetForTests drops them). The first read of DataCache()
// also points the daily log files (LogSettings) at LogPath(), so the log
// writer and the folder that the start-up prepares are one folder.
// All members are static and thread-safe.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "host/platform/application.h"

namespace hybrid {

class AppPath {
 public:
  AppPath() = delete;

  // Whether paths are used as network addresses; only ReplaceString reads it.
  static bool IsNet();
  static void SetIsNet(bool bIsNet);
  // A server address prefix, null by default; kept, not used in any path.
  static std::optional<std::string> IP();
  static void SetIP(std::optional<std::string> ip);

  // The base folders, each followed by "/" (cached on first read).
  static std::string DataApp();      // data folder
  static std::string StreamFiles();  // packaged-files folder
  static std::string DataFiles();    // persistent data folder
  static std::string DataCache();    // temporary cache folder

  // "ab_ad/": the folder of the local resource tree on every platform.
  static std::string AssetbundleDir();
  // The bundle folder a platform builds for: "ab_pc/" for the Windows
  // desktop player, "ab_ios/" for iOS, "ab_ad/" for Android, "ab_pc/" for
  // any other platform.
  static std::string GetAssetbundleDir(host::RuntimePlatform platform);

  static std::string AssetbundleLocal();    // DataFiles() + "ab_ad/"
  static std::string AssetbundleStream();   // StreamFiles() + "ab_ad/"
  // "file://" + AssetbundleLocal(): the persistent copy, not the packaged one.
  static std::string StreamFilesForRead();

  static std::string ConfigPath();      // DataFiles() + "/Config/"
  static std::string LogPath();         // DataCache() + "/Log/"
  static std::string LogPath_BackUp();  // DataCache() + "/Log_BackUp/"
  static std::string EditorWarnning();  // DataCache() + "/EditorWarnning/"
  static std::string APKPath();         // DataCache() + "/Apk/"
  static std::string GMToolLogPath();   // DataCache() + "/Log_GMTool/"
  static std::string VANTChatPath();    // DataCache() + "/VANTChat/"
  static std::string VANTChatRedPath(); // DataCache() + "/VANTChatRed/"
  static std::string ReplayPath();      // DataCache() + "/Replays/"
  static std::string ResPath();         // DataCache()

  // The Android expansion-file folder: external storage's path followed by
  // "/Android/obb/", or the empty text when external storage is not
  // "mounted", on any other platform, or while no storage bridge is set.
  // An error raised by the bridge reaches the caller.
  static std::string ObbPath();

  // The Java calls ObbPath needs, supplied by the Java bridge when it starts.
  //   externalStorageState: android.os.Environment.getExternalStorageState()
  //   externalStorageDirectoryPath: getExternalStorageDirectory().getPath(),
  //     releasing the Java object in every case and passing on a bridge error
  //     after the release.
  struct ObbStorageBridge {
    std::function<std::string()> externalStorageState;
    std::function<std::string()> externalStorageDirectoryPath;
  };
  static void SetObbStorageBridge(ObbStorageBridge bridge);

  // URL escaping under IsNet() (path_escape.h): spaces (network only) and
  // "#"; null stays null.
  static std::optional<std::string> ReplaceString(const std::optional<std::string>& s);

  // Drops the cached folders, the settings and the storage bridge, and gives
  // the log folder back to its default. Tests only.
  static void ResetForTests();
};

}  // namespace hybrid
