// Fuzz target for the notices and the public reader: every input is a
// Notice.ini body (UTF-16 LE, possibly broken) read as the private copy and
// then as the public copy under a merge rule taken from the input. The
// readers must never crash; every notice keeps its lines whole (no braces
// left in stored lines, content lines each ended by "\r\n"), and under the
// public notice rule no private notice survives a public one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/platform/log.h"
#include "hybrid/channel/version/base_channel_hybrid_pre.h"
#include "hybrid/channel/version/channel_version_data.h"
#include "hybrid/foundation/log/log_settings.h"

namespace {

class FuzzData final : public hybrid::ChannelVersionData {
 public:
  std::optional<std::string> CurrentAppVersion() const override { return "1.2.0"; }
  std::string CurrentResVersion() const override { return "0.0.0"; }
};

void Quiet() {
  static const bool once = [] {
    host::Debug::SetConsoleEnabled(false);
    hybrid::LogSettings::SetLogRoot((std::filesystem::temp_directory_path() / "hybrid-fuzz-notice-ini").string() + "/");
    return true;
  }();
  (void)once;
}

bool EndsWithLineBreak(const std::string& s) { return s.empty() || (s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Quiet();
  const std::vector<std::uint8_t> body(data, data + size);
  const std::string text = hybrid::DecodeVersionFileText(body);
  FuzzData d;
  d.AnalyticVersion(text);
  d.m_eServerRule = static_cast<hybrid::EM_UpdateRule>(size % 3);
  d.m_eNoticeRule = static_cast<hybrid::EM_UpdateRule>((size / 3) % 3);
  d.AnalyticPublicVersion(text);

  if (d.m_lstServerNotice) {
    bool seenPublic = false;
    for (const hybrid::ServerNotice& n : *d.m_lstServerNotice) {
      for (const std::string* s : {&n.strTagName, &n.strTitle, &n.strContent})
        if (s->find_first_of("{}") != std::string::npos) std::abort();
      if (!EndsWithLineBreak(n.strContent)) std::abort();
      if (n.bFromPublic) seenPublic = true;
      if (d.m_eNoticeRule == hybrid::EM_UpdateRule::emMainPublic && seenPublic && !n.bFromPublic) std::abort();
    }
    if (d.m_eNoticeRule == hybrid::EM_UpdateRule::emMainPublic && seenPublic) {
      for (const hybrid::ServerNotice& n : *d.m_lstServerNotice)
        if (!n.bFromPublic) std::abort();
    }
  }
  for (const auto& [id, server] : d.m_mapServerData)
    if (!server || server->nServerID != id) std::abort();
  d.ClearServerNotice();
  return 0;
}
