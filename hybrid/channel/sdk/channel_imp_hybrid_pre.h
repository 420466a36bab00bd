// ChannelImp_HybridPre: the shipped channel, an offline channel that starts
// the platform SDK through the Java bridge, asks it for the package name and
// forwards the named start-up events to it.
//
//   Init()                  sends the SDK "init" with this scene object's
//                           name (once per process), takes the package name
//                           (which must not be empty: a CheckError
//                           otherwise), logs "GetPackageName" + name, sets
//                           NativeToolsSplit::g_PackageName to name +
//                           ".MainActivity" and calls every callback of
//                           m_dgOnInitSdkComplete with null; returns true
//   GetPlatfrom()           35005
//   GetPackageName()        the SDK's "GetPackageName" on first call, then
//                           the cached value (also when the SDK answered
//                           empty: it is asked once per process)
//   GetConfigDir()          "Static/Config/QZTHY"
//   GetUpdateDir()          AppPath::AssetbundleDir() + "qzthy/"
//   LogPlayerDataWithType   the SDK "LogPlayerDataWithType" with the name
//
// The public server files are not fetched (no GetCGServerDir /
// GetCGNoticeDir). The SDK calls go to the activity of SDK_JAVA_CLASS(), the
// deployment's player class (sdk_activity_call.h); Java errors reach the
// caller.
//
// Messages from the Java side, handled on the main thread:
//   "OnInitCallBack"  file log "##OnInitResult _szMessage = " + text; the
//                     text must be a decimal integer (std::invalid_argument
//                     or std::out_of_range otherwise, which the engine logs)
//   "OnExitCallBack"  warning "##OnExitCallBack _szMessage = " + text
//   "OnDeepLinkSuc"   file log "##OnDeepLinkSuc _szDeepLinkValue = " + value
//   "OnDeepLinkFail"  file log "##OnDeepLinkFail _szMessage = " + text
// Main thread.
#pragma once

#include <cstdint>
#include <string>

#include "hybrid/channel/sdk/sdk_activity_call.h"
#include "hybrid/channel/version/base_channel_hybrid_pre.h"

namespace hybrid {

class ChannelImp_HybridPre : public BaseChannel_HybridPre {
  HOST_COMPONENT(ChannelImp_HybridPre, BaseChannel_HybridPre)

 public:
  static constexpr std::int32_t kPlatform = 35005;

  // The host's Java player class, whose "currentActivity" is the SDK.
  static std::string SDK_JAVA_CLASS() { return SdkActivity::PlayerClass(); }
  // The SDK "init" has been sent (once per process).
  static inline bool m_bInit = false;
  // The cached package name, and whether the SDK has been asked for it.
  static inline std::string m_szPackageName;
  static inline bool m_bPackageNameAsked = false;

  void Awake() override;

  bool Init() override;
  std::int32_t GetPlatfrom() override { return kPlatform; }
  std::string GetPackageName() override;
  std::string GetConfigDir() override;
  std::string GetUpdateDir() override;
  void LogPlayerDataWithType(const std::string& name) override;

  // The handlers of the Java side's messages.
  void OnInitCallBack(const std::string& _szMessage);
  void OnExitCallBack(const std::string& _szMessage);
  void OnDeepLinkSuc(const std::string& _szDeepLinkValue);
  void OnDeepLinkFail(const std::string& _szMessage);

  // Forgets the process-wide start state (m_bInit, the cached name). Tests.
  static void ResetForTests();

 private:
  template <host::detail::JavaStringArg... A>
  static void callSdkApi(std::string_view name, const A&... args) {
    SdkActivity::Call(SDK_JAVA_CLASS(), name, args...);
  }
  template <host::detail::JavaStringArg... A>
  static std::string callSdkApi_s(std::string_view name, const A&... args) {
    return SdkActivity::Call_s(SDK_JAVA_CLASS(), name, args...);
  }
};

}  // namespace hybrid
