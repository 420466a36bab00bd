/*
 * Starts the platform SDK and turns its answers into process-wide state. Awake binds the Java
 * message names to their handlers; Init sends the start call, derives the tools class name that
 * NativeToolsSplit uses, and then runs the waiting callbacks. The sent flag and the cached package
 * name are static, so they outlive a single component.
 */
#include "hybrid/channel/sdk/channel_imp_hybrid_pre.h"

#include <any>
#include <vector>

#include "host/core/game_object.h"
#include "hybrid/channel/config/config_channel.h"
#include "hybrid/channel/sdk/native_tools_split.h"
#include "hybrid/foundation/log/log_file.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/text_number_parse.h"
#include "hybrid/update/paths/app_path.h"

namespace hybrid {

void ChannelImp_HybridPre::Awake() {
  BaseChannel_HybridPre::Awake();
  OnMessage("OnInitCallBack", [this](const std::string& t) { OnInitCallBack(t); });
  OnMessage("OnExitCallBack", [this](const std::string& t) { OnExitCallBack(t); });
  OnMessage("OnDeepLinkSuc", [this](const std::string& t) { OnDeepLinkSuc(t); });
  OnMessage("OnDeepLinkFail", [this](const std::string& t) { OnDeepLinkFail(t); });
}

bool ChannelImp_HybridPre::Init() {
  // The flag is set after the call returns, so a Java error leaves it false and the next Init
  // sends "init" again. Later calls skip only this step: the name check and the callbacks run on
  // each Init.
  if (!m_bInit) {
    callSdkApi("init", gameObject()->Name());
    m_bInit = true;
  }
  const std::string name = GetPackageName();
  TCK::CHECK(!name.empty(), "GetPackageName is empty");
  TCFC::TINFO("GetPackageName" + name);
  // Set before the callbacks run, so that a callback using NativeToolsSplit finds the new class
  // name; the package "a.b" gives "a.b.MainActivity".
  NativeToolsSplit::g_PackageName = name + ".MainActivity";
  // A callback may add further callbacks; those wait for the next start.
  const std::vector<OnInitSDK> callbacks = m_dgOnInitSdkComplete;
  for (const auto& callback : callbacks)
    if (callback) callback(std::any());
  return true;
}

std::string ChannelImp_HybridPre::GetPackageName() {
  if (!m_bPackageNameAsked) {
    m_szPackageName = callSdkApi_s("GetPackageName");
    // Set once the SDK answered: an error raised by the Java side is asked
    // again next time.
    m_bPackageNameAsked = true;
  }
  return m_szPackageName;
}

std::string ChannelImp_HybridPre::GetConfigDir() { return std::string(ConfigChannelLink::kShippedConfigDir); }

std::string ChannelImp_HybridPre::GetUpdateDir() { return AppPath::AssetbundleDir() + "qzthy/"; }

void ChannelImp_HybridPre::LogPlayerDataWithType(const std::string& name) {
  callSdkApi("LogPlayerDataWithType", name);
}

void ChannelImp_HybridPre::OnInitCallBack(const std::string& _szMessage) {
  // Logged before the parse, so that a text which is not a number still shows in the file log when
  // the parse throws.
  XTFile::Log("##OnInitResult _szMessage = " + _szMessage);
  (void)ParseInt32(_szMessage);  // the result code: a decimal number
}

void ChannelImp_HybridPre::OnExitCallBack(const std::string& _szMessage) {
  TCFC::TWARNING("##OnExitCallBack _szMessage = " + _szMessage);
}

void ChannelImp_HybridPre::OnDeepLinkSuc(const std::string& _szDeepLinkValue) {
  XTFile::Log("##OnDeepLinkSuc _szDeepLinkValue = " + _szDeepLinkValue);
}

void ChannelImp_HybridPre::OnDeepLinkFail(const std::string& _szMessage) {
  XTFile::Log("##OnDeepLinkFail _szMessage = " + _szMessage);
}

void ChannelImp_HybridPre::ResetForTests() {
  m_bInit = false;
  m_szPackageName.clear();
  m_bPackageNameAsked = false;
}

}  // namespace hybrid
