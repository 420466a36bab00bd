/*
 * Resolves the analytics key from the deployment settings and finds event entries by their enum
 * number.
 */
#include "hybrid/channel/sdk/td_linker.h"

#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/settings/deployment_settings.h"

namespace hybrid {

std::string TDLinker::strAppid() {
  const nlohmann::json value = DeploymentSettings::Section("tdAppId");
  return value.is_string() ? value.get<std::string>() : std::string(kDefaultAppid);
}

CTDEventInfo& TDLinker::Item(EM_TDEvent emEvent) {
  const int idx = static_cast<int>(emEvent);
  // An empty list fails for every event; with three entries, indexes 1 and 2 pass.
  TCK::CHECK(IsValidIdx(idx), " emParam:" + EnumToString(emEvent));
  return m_vEventInfo[static_cast<std::size_t>(idx)];
}

}  // namespace hybrid
