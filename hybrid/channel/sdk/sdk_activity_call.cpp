/*
 * Chooses the Java player class for the SDK calls and supplies the log lines and activity lookup
 * that the Call templates share.
 */
#include "hybrid/channel/sdk/sdk_activity_call.h"

#include "hybrid/foundation/settings/deployment_settings.h"

namespace hybrid::SdkActivity {

std::string PlayerClass() {
  // Looked up on each call and not kept here; a number or "" under the key leads to the default.
  const nlohmann::json value = DeploymentSettings::Section(kPlayerClassSetting);
  if (value.is_string() && !value.get<std::string>().empty()) return value.get<std::string>();
  return std::string(kDefaultPlayerClass);
}

void LogCall(std::string_view playerClass, std::string_view method) {
  TCFC::TDEBUG("##callSdkApi apiName = " + std::string(method));
  TCFC::TDEBUG("##callSdkApi " + std::string(playerClass) + ".currentActivity." + std::string(method));
}

host::AndroidJavaObject CurrentActivity(host::AndroidJavaClass& playerClass) {
  return playerClass.GetStatic<host::AndroidJavaObject>("currentActivity");
}

}  // namespace hybrid::SdkActivity
