#include "hybrid/channel/sdk/sdk_activity_call.h"

namespace hybrid::SdkActivity {

void LogCall(std::string_view playerClass, std::string_view method) {
  TCFC::TDEBUG("##callSdkApi apiName = " + std::string(method));
  TCFC::TDEBUG("##callSdkApi " + std::string(playerClass) + ".currentActivity." + std::string(method));
}

host::AndroidJavaObject CurrentActivity(host::AndroidJavaClass& playerClass) {
  return playerClass.GetStatic<host::AndroidJavaObject>("currentActivity");
}

}  // namespace hybrid::SdkActivity
