#include "hybrid/channel/sdk/common_sdk.h"

#include "host/platform/application.h"

namespace hybrid {

std::string CommonSDK::GetSystem() { return host::Application::operatingSystem(); }

std::string CommonSDK::GetDeviceMode() { return host::Application::deviceModel(); }

std::string CommonSDK::GetDeviceResolution() {
  return std::to_string(host::Application::screenWidth()) + "x" + std::to_string(host::Application::screenHeight());
}

void CommonSDK::OpenWebUrl(const std::string& address) { SdkActivity::Call(SDK_JAVA_CLASS(), "OpenUrl", address); }

}  // namespace hybrid
