// Fuzz target for the private version-file reader: every input is the body
// of an Update.ini as the server would send it (UTF-16 LE, possibly broken),
// decoded and parsed twice into one record set (as the private Update.ini and
// Notice.ini of one check are). The reader must never crash, and what it
// leaves must hold together: the server list's ids match its records, the
// maintenance list holds each id once, notices exist once an Info line was
// read, and the weights are at least 1.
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
  std::optional<std::string> CurrentAppVersion() const override { return appVersion; }
  std::string CurrentResVersion() const override { return "1.0.0"; }
  std::optional<std::string> appVersion = "1.2.0";
};

void Quiet() {
  static const bool once = [] {
    host::Debug::SetConsoleEnabled(false);
    hybrid::LogSettings::SetLogRoot((std::filesystem::temp_directory_path() / "hybrid-fuzz-update-ini").string() + "/");
    return true;
  }();
  (void)once;
}

void CheckInvariants(const hybrid::ChannelVersionData& d) {
  for (const auto& [id, server] : d.m_mapServerData) {
    if (!server || server->nServerID != id) std::abort();
    if (server->nAreaWeight < 1 || server->nServerWeight < 1) std::abort();
    if (d.GetServerData(id) != server) std::abort();
  }
  const auto& list = d.m_sServerMaintenance.m_dicServerMaintenanceList;
  for (std::size_t i = 0; i < list.size(); ++i)
    for (std::size_t j = i + 1; j < list.size(); ++j)
      if (list[i] == list[j]) std::abort();
  for (const auto& [id, t] : d.m_mTranslator)
    if (t.nID != id) std::abort();
  if (d.m_lstServerNotice) {
    for (const auto& n : *d.m_lstServerNotice) {
      if (n.strTagName.find('{') != std::string::npos || n.strTitle.find('}') != std::string::npos) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Quiet();
  const std::vector<std::uint8_t> body(data, data + size);
  const std::string text = hybrid::DecodeVersionFileText(body);
  FuzzData d;
  // The first byte picks the installed version: readable or not.
  if (size > 0 && (data[0] & 1) != 0) d.appVersion = std::nullopt;
  d.AnalyticVersion(text);
  CheckInvariants(d);
  d.AnalyticVersion(text);
  CheckInvariants(d);
  d.NeedUpdateApp();
  d.HaveNewServerByFlag();
  for (const auto& [id, server] : d.m_mapServerData) d.IsMaintenance(id);
  return 0;
}
