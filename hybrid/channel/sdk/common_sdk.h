// CommonSDK: device questions the game and the start-up ask, answered with
// the values this Android build ships (fixed texts where the platform gives
// nothing), and the one Java call, opening a web address.
// Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "hybrid/channel/sdk/sdk_activity_call.h"

namespace hybrid {

class CommonSDK {
 public:
  CommonSDK() = delete;

  // The host's Java player class, whose "currentActivity" answers "OpenUrl"
  // (the deployment's, SdkActivity::PlayerClass()).
  static std::string SDK_JAVA_CLASS() { return SdkActivity::PlayerClass(); }

  static std::string GetImei() { return "Imei"; }
  static std::string GetImsi() { return "Imsi"; }
  static std::string GetIccId() { return "IccId"; }
  // The operating system description and device model of the host.
  static std::string GetSystem();
  static std::string GetDeviceMode();
  // Screen width, "x", screen height: "1920x1080".
  static std::string GetDeviceResolution();
  static std::string GetMAC() { return {}; }
  static std::string GetDeviceId() { return "UnknownDevice"; }
  // Java "OpenUrl"(address) on the activity; Java errors reach the caller.
  // Only web addresses are handed over (IsWebAddress): anything else (a
  // "javascript:", "intent:" or "file:" link from a label's text) is refused
  // with a warning and answers false.
  static bool OpenWebUrl(const std::string& address);
  // "http://" or "https://" (any letter case) followed by a host, without
  // spaces or control characters.
  static bool IsWebAddress(const std::string& address);
  // External storage is always there on this build.
  static bool ExistSDCard() { return true; }
  // Free storage in KiB: what the platform reports (the player sets it from
  // its command line or the persistent folder's file system), else
  // kDefaultFreeKiB.
  static constexpr std::int64_t kDefaultFreeKiB = 100000000;
  static inline std::function<std::int64_t()> s_dgFreeSizeKiB;
  static std::int64_t GetSdCardFreeSize() { return s_dgFreeSizeKiB ? s_dgFreeSizeKiB() : kDefaultFreeKiB; }
  static std::int64_t _GetSdCardFreeSize() { return GetSdCardFreeSize(); }
};

}  // namespace hybrid
