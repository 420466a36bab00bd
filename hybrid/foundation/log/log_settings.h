// Where the daily log files go, and whether the build is a development build.
//
// LogPath() is the log root followed by "/Log/", GMToolLogPath() the root
// followed by "/Log_GMTool/", composed exactly so (the root ends with "/", so
// the result holds "//", which file access treats as one separator). The
// root is the host's temporary-cache folder followed by "/" unless a root was
// set; with neither it is the working directory ("./"). The application paths
// will own these folders; until then the foundation keeps them here.
// Thread-safe.
#pragma once

#include <optional>
#include <string>

namespace hybrid {

class LogSettings {
 public:
  LogSettings() = delete;

  // A fixed root (tests, tools); nullopt returns to the host's cache folder.
  static void SetLogRoot(std::optional<std::string> root);
  static std::string LogRoot();
  static std::string LogPath();
  static std::string GMToolLogPath();

  // The host's development-build flag; the one switch TDEBUG reads.
  static bool IsDevelopmentBuild();
};

}  // namespace hybrid
