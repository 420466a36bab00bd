// What the daily log files below a folder hold, decoded to text: every
// "Log.txt" in it or its subfolders (one a day), in the order the folder
// lists them. Tests of several programs read the log their run wrote.
#pragma once

#include <filesystem>
#include <string>

#include "hybrid/foundation/text_encoding.h"
#include "tests/host/platform_test_support.h"

namespace daily_log_support {

inline std::string DailyLogText(const std::filesystem::path& root) {
  std::string all;
  if (!std::filesystem::exists(root)) return all;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file() && e.path().filename() == "Log.txt")
      all += hybrid::DecodeTextWithByteOrderMark(
          hybrid::AsBytes(host::testing_support::ReadFile(e.path().string())));
  return all;
}

}  // namespace daily_log_support
