// VersionList.txt comes from the resource server: any bytes, decoded the way
// the file is read, give lines without line breaks, and the rules that pick
// the needed versions never crash and agree with each other: the first
// needed line is the first needed version, the needed versions are lines of
// the list in list order, and the size total counts only lines that carry a
// size.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "host/platform/log.h"
#include "hybrid/foundation/utils/version_max.h"
#include "hybrid/foundation/log/log_settings.h"
#include "hybrid/update/batch/al_update_utils.h"

namespace {

void Quiet() {
  static const bool once = [] {
    host::Debug::SetConsoleEnabled(false);
    // The refusals and version errors are logged on every run: this process's
    // own log folder, removed when the run ends.
    static const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("hybrid-fuzz-version-list-" + std::to_string(::getpid()));
    hybrid::LogSettings::SetLogRoot(root.string() + "/");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(root, ignored);
    });
    return true;
  }();
  (void)once;
}

std::string_view VersionPart(std::string_view line) { return line.substr(0, line.find('|')); }

void Check(const std::vector<std::string>& lines, std::string_view local, std::string_view remote) {
  using hybrid::ALUpdateUtils;
  const std::vector<std::string> needed = ALUpdateUtils::ParseNeedUpdateVersion(lines, local, remote);
  const std::vector<std::string> first = ALUpdateUtils::ParseNeedUpdateVersionOne(lines, local, remote);
  if (needed.empty() != first.empty()) std::abort();
  if (first.size() > 1) std::abort();
  if (!first.empty() && VersionPart(first.front()) != needed.front()) std::abort();
  // Each needed version is the version part of a later line than the one before.
  std::size_t at = 0;
  for (const std::string& version : needed) {
    while (at < lines.size() && VersionPart(lines[at]) != version) ++at;
    if (at == lines.size()) std::abort();
    ++at;
  }
  const std::string zipSize = ALUpdateUtils::ParseNeedUpdateVersionZipSizeOne(lines, local, remote);
  if (first.empty() && zipSize != "UnKnow") std::abort();
  if (first.empty() && ALUpdateUtils::GetUpdateVersionSizeTotal(lines, local, remote) != 0) std::abort();
  (void)ALUpdateUtils::ParseNeedUpdateVersionSize(lines, local, remote);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Quiet();
  using hybrid::ALUpdateUtils;
  const std::string text = ALUpdateUtils::GetFileText(hybrid::ByteView(data, size));
  const std::vector<std::string> lines = ALUpdateUtils::ParseVersionList(text);
  for (const std::string& line : lines) {
    if (line.empty()) std::abort();
    if (line.find('\n') != std::string::npos) std::abort();
    if (line.back() == '\r') std::abort();
  }
  static const std::pair<const char*, const char*> kPairs[] = {
      {"1.0.0", "9.9.9.9"}, {"1.0", "1.0.5"}, {"2.0.0", "1.0.0"}};
  for (const auto& [local, remote] : kPairs) Check(lines, local, remote);
  // Unreadable versions log an error with a stack trace for every line, which
  // is slow: one input in eight tries them.
  if (size % 8 == 0) {
    Check(lines, "x", "1.0.3");
    Check(lines, "1.0.1", "");
  }
  // The list's own first and last versions as the installed and the server's one.
  if (!lines.empty()) {
    const std::string local(VersionPart(lines.front())), remote(VersionPart(lines.back()));
    if (size % 8 == 0 || (hybrid::ParseVersionText(local).version && hybrid::ParseVersionText(remote).version))
      Check(lines, local, remote);
  }
  return 0;
}
