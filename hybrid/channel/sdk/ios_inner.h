// IOSInner: the iOS services the game code may call (purchases, photos,
// camera, device state). This Android build answers them with fixed values
// and does nothing for the actions. Any thread.
#pragma once

#include <string>

namespace hybrid {

class IOSInner {
 public:
  IOSInner() = delete;

  // In-app purchase: -1, no purchase is started.
  static int iOSBuyItem(const std::string& /*itemId*/) { return -1; }
  static void InitiOSIAP() {}
  static void RestoreTransactions() {}
  static void FinishTransaction(const std::string& /*transactionId*/) {}
  static void QaymentsAvailable() {}
  static void PhotoCut(const std::string& /*caller*/, int /*baseType*/, const std::string& /*savePath*/,
                       int /*width*/, int /*height*/) {}
  static void TryAuthorizCamera() {}

  static double GetFreeMemory() { return 1e9; }
  static double GetFreeSpace() { return 1e9; }
  // The address as given (no IPv6 translation on this build).
  static std::string GetIPv6(const std::string& address) { return address; }
  static float GetBatteryLevel() { return 0; }
  static bool IsPhoneCamValid() { return false; }
};

}  // namespace hybrid
