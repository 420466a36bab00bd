/*
 * Answers device questions from the host application and opens links through the Java activity,
 * after a check that lets only http and https addresses through.
 */
#include "hybrid/channel/sdk/common_sdk.h"

#include <cctype>

#include "host/platform/application.h"
#include "hybrid/foundation/log/tcfc.h"

namespace hybrid {

std::string CommonSDK::GetSystem() { return host::Application::operatingSystem(); }

std::string CommonSDK::GetDeviceMode() { return host::Application::deviceModel(); }

std::string CommonSDK::GetDeviceResolution() {
  return std::to_string(host::Application::screenWidth()) + "x" + std::to_string(host::Application::screenHeight());
}

bool CommonSDK::IsWebAddress(const std::string& address) {
  std::string scheme;
  for (char c : address.substr(0, 8)) scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t rest = 0;
  if (scheme.rfind("https://", 0) == 0)
    rest = 8;
  else if (scheme.rfind("http://", 0) == 0)
    rest = 7;
  else
    return false;
  if (address.size() <= rest || address[rest] == '/') return false;
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

bool CommonSDK::OpenWebUrl(const std::string& address) {
  if (!IsWebAddress(address)) {
    TCFC::TWARNING("CommonSDK.OpenWebUrl: refused an address that is not an http or https web address");
    return false;
  }
  SdkActivity::Call(SDK_JAVA_CLASS(), "OpenUrl", address);
  return true;
}

}  // namespace hybrid
