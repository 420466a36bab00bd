// Settings of the desktop build's simulated Java side, read from the "java"
// object of the deployment's settings file (the same data/settings.json that
// app_settings.h reads its "application" object from). Every key is
// optional:
//
//   "playerClass"       the host's Java player class, whose static field
//                       "currentActivity" holds the activity
//                       (default kDefaultPlayerClass)
//   "activityClass"     the class name of the activity object (default
//                       kDefaultActivityClass)
//   "packageName"       what the activity's "GetPackageName" answers
//                       (default: Application::identifier() when the side
//                       starts)
//   "toolsClass"        the Java tools class (default packageName +
//                       ".MainActivity")
//   "initResult"        the integer sent back with "OnInitCallBack" (default 0)
//   "eventsFile"        file name, in the temporary cache folder, that the
//                       side appends what it was asked to (default
//                       "JavaEvents.txt"); a plain name, no folders
//   "openUrls"          true lets "OpenUrl" hand http(s) addresses to the
//                       desktop's opener (default false: only recorded)
//   "urlOpener"         the opener's argument vector; the address is added
//                       as the last argument (default ["xdg-open"], macOS
//                       ["open"])
//   "installer"         the installer's argument vector; an element "{path}"
//                       is replaced by the package file, "{type}" by the
//                       package's content type, and the path is added last
//                       when no element names it (default none: "Install"
//                       is only recorded)
//   "externalStorageState"      what getExternalStorageState answers
//                               (default "mounted")
//   "externalStorageDirectory"  the folder getExternalStorageDirectory
//                               names; relative to the settings file's
//                               folder (default: the persistent data folder
//                               + "/ExternalStorage" when the side starts)
//
// Programs are started with an argument vector, never through a shell. Pure
// functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace host {

struct JavaSideSettings {
  // The host runtime's own Java-side names; a deployment whose Java code
  // names its classes otherwise sets them.
  static constexpr const char* kDefaultPlayerClass = "org.hybrid.host.HostPlayer";
  static constexpr const char* kDefaultActivityClass = "org.hybrid.host.HostPlayerActivity";

  std::string playerClass = kDefaultPlayerClass;
  std::string activityClass = kDefaultActivityClass;
  std::optional<std::string> packageName;
  std::optional<std::string> toolsClass;
  int initResult = 0;
  std::string eventsFile = "JavaEvents.txt";
  bool openUrls = false;
  std::vector<std::string> urlOpener = DefaultUrlOpener();
  std::vector<std::string> installer;
  std::string externalStorageState = "mounted";
  std::optional<std::string> externalStorageDirectory;

  static std::vector<std::string> DefaultUrlOpener();
};

// Reads the "java" object of a parsed settings document into `out` (a
// missing object is no error). A value of the wrong type, an empty program
// vector or an events file name with a folder part is an error: false with
// `error` set, `out` unchanged.
bool JavaSideSettingsFromJson(const nlohmann::json& document, const std::string& baseDir, JavaSideSettings& out,
                              std::string* error = nullptr);

// Reads the settings file at `path`: false with `error` when it cannot be
// read, is not JSON or holds an invalid "java" value.
bool LoadJavaSideSettingsFile(const std::string& path, JavaSideSettings& out, std::string* error = nullptr);

}  // namespace host
