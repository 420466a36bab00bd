// Update lists come from the resource server: any bytes, decoded the way the
// lists are read and cut at form feeds into the lists of several versions,
// parse into units that read back from their own text, and merge into a plan
// whose every path stays inside the local resource tree: relative, without a
// ".." part, a drive or stream colon or a control character. A plan entry
// names one of the merged versions and each path once.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/platform/log.h"
#include "hybrid/foundation/log/log_settings.h"
#include "hybrid/update/batch/al_update_utils.h"
#include "hybrid/update/batch/merge_plan.h"

namespace {

void Quiet() {
  static const bool once = [] {
    host::Debug::SetConsoleEnabled(false);
    // The refusals and version errors are logged on every run: this process's
    // own log folder, removed when the run ends.
    static const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("hybrid-fuzz-update-list-" + std::to_string(::getpid()));
    hybrid::LogSettings::SetLogRoot(root.string() + "/");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(root, ignored);
    });
    return true;
  }();
  (void)once;
}

// Checked here on its own terms, not through the merge's own path check.
bool StaysInside(std::string_view path) {
  if (path.empty()) return false;
  if (path.front() == '/' || path.front() == '\\') return false;
  for (char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == ':') return false;
  }
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find_first_of("/\\", pos);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(pos, end - pos) == "..") return false;
    pos = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Quiet();
  using hybrid::ALUpdateUtils;
  const std::string text = ALUpdateUtils::GetFileText(hybrid::ByteView(data, size));
  // Versions in merge order, one unreadable and one going back.
  static const char* const kVersions[] = {"1.0.1", "1.0.2", "1.0.10", "1.0.2", "bad", "1.1.0"};
  std::set<std::string> merged;
  hybrid::MergePlan plan;
  std::size_t pos = 0, index = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\f', pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view list = std::string_view(text).substr(pos, end - pos);
    pos = end + 1;
    const std::vector<hybrid::UpdateUnit> units = ALUpdateUtils::ParseUpdateFile(list);
    for (const hybrid::UpdateUnit& unit : units) {
      std::string line = ALUpdateUtils::GetUpdateUnitText(unit);
      if (line.empty() || line.back() != '\n') std::abort();
      line.pop_back();
      const auto again = ALUpdateUtils::ParseUpdateUnit(line);
      if (!again || *again != unit) std::abort();
    }
    const char* version = kVersions[index++ % std::size(kVersions)];
    merged.insert(version);
    ALUpdateUtils::Merge(plan, units, version);
  }
  std::set<std::string> paths;
  for (const hybrid::MergeUnit& entry : plan.Entries()) {
    if (!StaysInside(entry.m_szPath)) std::abort();
    if (!merged.count(entry.m_szVersion)) std::abort();
    if (!paths.insert(entry.m_szPath).second) std::abort();
    if (plan.Find(entry.m_szPath) == nullptr) std::abort();
  }
  if (paths.size() != plan.Count()) std::abort();
  return 0;
}
