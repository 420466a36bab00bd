// Targets whose refusals go to the layer's daily log file write it into a
// folder of their own process, removed when the run ends, so that long runs
// do not fill the disk with log lines.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "hybrid/foundation/log/log_settings.h"

namespace fuzz_support {

inline void UseOwnLogFolder(const std::string& target) {
  static const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("hybrid-fuzz-" + target + "-" + std::to_string(::getpid()));
  hybrid::LogSettings::SetLogRoot(root.string() + "/");
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  });
}

}  // namespace fuzz_support
