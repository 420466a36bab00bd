// The player's application settings: folders and device identity, read from
// the "application" object of the deployment's settings file and from the
// command line, then handed to Application::Configure.
//
// Every value is optional: what is not given keeps the application's default,
// and a value given later (the command line) overrides an earlier one (the
// file). Settings file keys and the matching flags:
//
//   "packaged"            --packaged DIR         packaged-files folder
//   "persistent"          --persistent DIR       persistent data folder
//   "cache"               --cache DIR            temporary cache folder
//   (data folder)         --data DIR             data folder (holds the file)
//   (settings file)       --settings FILE        default <data>/settings.json
//   "platform"            --platform NAME        RuntimePlatform name
//   "language"            --language NAME        SystemLanguage name
//   "deviceModel"         --device-model TEXT
//   "operatingSystem"     --operating-system TEXT
//   "screenWidth"         --screen-width N       positive integer
//   "screenHeight"        --screen-height N      positive integer
//   "developmentBuild"    --development-build [true|false]
//   "identifier"          --identifier TEXT
//   "version"             --app-version TEXT     (--version is the player's)
//   "internetReachability" --reachability NAME   NetworkReachability name
//   "sleepTimeout"        --sleep-timeout N
//   "maxImageSize"        --max-image-size N     positive integer: widest and
//                                                tallest image decoded (8192)
//   "bufferedDownloadLimitMiB" --buffered-download-limit-mib N
//                                                positive integer: body kept by
//                                                a buffering download (256)
//
// Folders in the settings file are relative to the file's own folder; folders
// on the command line are relative to the working directory. Flags take their
// value as the next argument or after "=". Pure functions, any thread.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "host/platform/application.h"

namespace host {

struct AppSettings {
  std::optional<std::string> dataPath;
  std::optional<std::string> streamingAssetsPath;
  std::optional<std::string> persistentDataPath;
  std::optional<std::string> temporaryCachePath;
  std::optional<std::string> settingsFile;  // command line only

  std::optional<RuntimePlatform> platform;
  std::optional<SystemLanguage> language;
  std::optional<std::string> deviceModel;
  std::optional<std::string> operatingSystem;
  std::optional<int> screenWidth;
  std::optional<int> screenHeight;
  std::optional<bool> developmentBuild;
  std::optional<std::string> identifier;
  std::optional<std::string> version;
  std::optional<NetworkReachability> internetReachability;
  std::optional<int> sleepTimeout;
  std::optional<int> maxImageSize;
  std::optional<int> bufferedDownloadLimitMiB;

  // Copies every value that `over` sets.
  void MergeFrom(const AppSettings& over);
};

// Reads the flags listed above into `out`; arguments it does not know are
// left for the player and skipped. A known flag without a value or with an
// invalid value is an error: returns false with `error` describing it.
bool ParseAppArgs(int argc, const char* const* argv, AppSettings& out, std::string* error = nullptr);

// Reads the "application" object of a parsed settings document into `out`
// (a missing object is no error). Relative folders are resolved against
// `baseDir`. A value of the wrong type or an unknown name is an error.
bool AppSettingsFromJson(const nlohmann::json& document, const std::string& baseDir, AppSettings& out,
                         std::string* error = nullptr);

// Reads a settings file: false with `error` when it cannot be read, is not a
// JSON object, or holds an invalid "application" value.
bool LoadAppSettingsFile(const std::string& path, AppSettings& out, std::string* error = nullptr);

// Reads a settings file as JSON; `baseDir` receives the file's folder, which
// relative folders in it are resolved against. False with `error` set when the
// file cannot be read or is not JSON. Shared by every reader of settings.json.
bool ReadSettingsDocument(const std::string& path, nlohmann::json& document, std::string& baseDir,
                          std::string* error = nullptr);

// The player's start-up order: the command line names the data folder
// (default "data") and the settings file (default <data>/settings.json); the
// file is read when it exists, then the command line overrides it.
bool ResolveAppSettings(int argc, const char* const* argv, AppSettings& out, std::string* error = nullptr);

}  // namespace host
