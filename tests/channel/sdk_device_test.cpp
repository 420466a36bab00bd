/*
 * Checks the services around the channel: device values, opening a web address, the iOS calls, the
 * crash report lines and the event table of TDLinker. Most of them answer with fixed values or
 * write a log line, while a web address goes to the Java side and is checked through the events
 * recorded there. Deployment settings and the TDLinker instance are shared between tests. The
 * tests that change them therefore reset or destroy them at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hybrid/channel/sdk/channel_imp_hybrid_pre.h"
#include "hybrid/channel/sdk/common_sdk.h"
#include "hybrid/channel/sdk/ios_inner.h"
#include "hybrid/channel/sdk/tck_firebase.h"
#include "hybrid/channel/sdk/td_linker.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/settings/deployment_settings.h"
#include "tests/channel/sdk_test_support.h"

namespace sdk_test {
namespace {

using hybrid::CommonSDK;
using hybrid::IOSInner;
using hybrid::TDLinker;

using SdkDeviceTest = SdkFixture;

TEST_F(SdkDeviceTest, CommonSdkAnswersItsFixedAndHostValues) {
  // Sets a known size first, because the resolution text is built from it as width, "x" and
  // height.
  host::Application::SetScreenSize(1920, 1080);
  EXPECT_EQ(CommonSDK::GetDeviceResolution(), "1920x1080");
  EXPECT_EQ(CommonSDK::GetImei(), "Imei");
  EXPECT_EQ(CommonSDK::GetImsi(), "Imsi");
  EXPECT_EQ(CommonSDK::GetIccId(), "IccId");
  EXPECT_EQ(CommonSDK::GetMAC(), "");
  EXPECT_EQ(CommonSDK::GetDeviceId(), "UnknownDevice");
  EXPECT_EQ(CommonSDK::GetSystem(), host::Application::operatingSystem());
  EXPECT_EQ(CommonSDK::GetDeviceMode(), host::Application::deviceModel());
  EXPECT_TRUE(CommonSDK::ExistSDCard());
  EXPECT_EQ(CommonSDK::GetSdCardFreeSize(), 100000000);
  EXPECT_EQ(CommonSDK::_GetSdCardFreeSize(), 100000000);
  EXPECT_EQ(CommonSDK::SDK_JAVA_CLASS(), "org.hybrid.host.HostPlayer");
}

TEST_F(SdkDeviceTest, OpenWebUrlIsRecordedByTheJavaSideAndNotOpened) {
  host::JavaSideSettings settings;
  const std::string marker = dir_ / "opened";
  settings.urlOpener = {"mkdir", marker};  // would leave a trace if it ran
  auto& side = StartJavaSide(settings);
  CommonSDK::OpenWebUrl("https://example.com/notice?id=3");
  // The check that the directory does not exist means something only once the Java side has
  // finished; before that, the opener might merely not have run yet.
  side.WaitIdle();
  EXPECT_EQ(side.EventsOf("OpenUrl"), std::vector<std::vector<std::string>>{{"https://example.com/notice?id=3"}});
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_TRUE(Logged("[DEBUG]##callSdkApi apiName = OpenUrl--"));
  EXPECT_EQ(host::JavaRuntime::LiveProxyCount(), proxyBaseline_);
}

TEST_F(SdkDeviceTest, IosServicesAnswerFixedValues) {
  EXPECT_EQ(IOSInner::iOSBuyItem("gem_60"), -1);
  // These calls return nothing to compare, so the test only shows that they can be made without a
  // Java side.
  IOSInner::InitiOSIAP();
  IOSInner::RestoreTransactions();
  IOSInner::FinishTransaction("t1");
  IOSInner::QaymentsAvailable();
  IOSInner::PhotoCut("Avatar", 1, "/tmp/a.png", 128, 128);
  IOSInner::TryAuthorizCamera();
  EXPECT_EQ(IOSInner::GetFreeMemory(), 1e9);
  EXPECT_EQ(IOSInner::GetFreeSpace(), 1e9);
  // The address comes back unchanged, with no conversion to another form.
  EXPECT_EQ(IOSInner::GetIPv6("10.0.0.1"), "10.0.0.1");
  EXPECT_EQ(IOSInner::GetBatteryLevel(), 0);
  EXPECT_FALSE(IOSInner::IsPhoneCamValid());
}

TEST_F(SdkDeviceTest, CrashReportHooksWriteInformationLines) {
  hybrid::TCK::SetUserId_FireBase("10086");
  hybrid::TCK::SetCustomKey_FireBase("server", "s7");
  hybrid::TCK::Log_FireBase("entered battle");
  EXPECT_TRUE(Logged("[INFO]SetUserId_FireBase:10086--"));
  EXPECT_TRUE(Logged("[INFO]SetCustomKey_FireBase: Key=[server] Value=[s7]--"));
  EXPECT_TRUE(Logged("[INFO]Log_FireBase:entered battle--"));
}

TEST_F(SdkDeviceTest, TdLinkerEventIdsAndParamTypes) {
  using E = TDLinker::EM_TDEvent;
  // The ids are pinned as numbers because they are also the row indexes of the event table. A name
  // inserted early in the list would shift the later ones and fail here.
  EXPECT_EQ(static_cast<int>(E::EM_TDEvent_PreLogin), 1);
  EXPECT_EQ(static_cast<int>(E::EM_TDEvent_Disconnexion), 12);
  EXPECT_EQ(static_cast<int>(E::EM_TDEvent_PunionDonate_SLG), 39);
  EXPECT_EQ(hybrid::EnumToString(E::EM_TDEvent_BuyCargo), "EM_TDEvent_BuyCargo");
  using P = TDLinker::EM_TDParamType;
  EXPECT_EQ(static_cast<int>(P::Null), -1);
  // Null lies below zero, which leaves 0 for the first parameter.
  EXPECT_EQ(static_cast<int>(P::Param1), 0);
  EXPECT_EQ(static_cast<int>(P::All), 4);
}

TEST_F(SdkDeviceTest, TdLinkerAcceptsEventsAndRecordsNothing) {
  TDLinker* td = TDLinker::Inst();
  EXPECT_EQ(TDLinker::Inst(), td);
  td->Init("QZTHY");
  td->OnEvent(TDLinker::EM_TDEvent::EM_TDEvent_LoginSuc, TDLinker::EM_TDParamType::All, {"a", "b"});
  td->OnEvent("Guide", 3);
  td->OnShopEvent("shop", "cargo7", 2);
  td->OnLogIn("player");
  td->OnRegister("player");
  td->OnCreateRole("hero");
  td->OnFuQian("order1", "goods1", 6.0, "35005", 1);
  td->CheckAndClearParamDic();
  // Init does not set the flag, so it cannot be used to tell whether Init was called.
  EXPECT_FALSE(TDLinker::m_bTDInit);
  EXPECT_TRUE(TDLinker::m_mParams.empty());
  EXPECT_EQ(TDLinker::m_strCurUserName, "");
  EXPECT_TRUE(TDLinker::m_mDicUserProf.empty());
  EXPECT_EQ(td->GetCurrencyByPlatform(35005), "");
  // The result is true although no row is loaded, so callers must not take it as proof that the
  // table has content.
  EXPECT_TRUE(td->LoadFromTBL("Static/Config/TDEvent"));
  EXPECT_TRUE(td->m_vEventInfo.empty());
  EXPECT_EQ(LogText(), "");
}

TEST_F(SdkDeviceTest, TdLinkerIndexValidityAndTheCheckedIndexer) {
  TDLinker* td = TDLinker::Inst();
  EXPECT_FALSE(td->IsValidIdx(0));
  EXPECT_FALSE(td->IsValidIdx(1));
  // Written out instead of EXPECT_THROW because the message matters too: it must name the event
  // that was asked for.
  try {
    td->Item(TDLinker::EM_TDEvent::EM_TDEvent_PreLogin);
    FAIL() << "no check failure";
  } catch (const hybrid::CheckError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("[CHECK] emParam:EM_TDEvent_PreLogin", 0), 0u) << e.what();
  }
  // Three rows make the indexes 0 to 2, but row 0 is never valid because event ids start at 1. Of
  // the cases below, only 1 and 2 pass, and 3 is already past the end.
  td->m_vEventInfo.resize(3);
  td->m_vEventInfo[2].id = 2;
  td->m_vEventInfo[2].m_strEventName = "LoginSuc";
  td->m_vEventInfo[2].m_vParams = {"server", "level"};
  struct Case {
    int idx;
    bool valid;
  };
  for (Case c : {Case{-1, false}, Case{0, false}, Case{1, true}, Case{2, true}, Case{3, false}})
    EXPECT_EQ(td->IsValidIdx(c.idx), c.valid) << c.idx;
  // LoginSuc has the id 2, so the indexer returns row 2, filled above. It returns a reference into
  // the table, which a later resize could leave dangling.
  hybrid::CTDEventInfo& info = (*td)[TDLinker::EM_TDEvent::EM_TDEvent_LoginSuc];
  EXPECT_EQ(info.m_strEventName, "LoginSuc");
  EXPECT_EQ(info.GetParam(1), "level");
  // Parameters count from zero, so with two of them index 2 is out of range. This is a standard
  // exception, while a bad event fails with CheckError.
  EXPECT_THROW(info.GetParam(2), std::out_of_range);
  EXPECT_THROW(td->Item(TDLinker::EM_TDEvent::EM_TDEvent_ShipLuckyDraw), hybrid::CheckError);

  // Drops the instance together with its three rows, so that tests that run later find an empty
  // table again.
  TDLinker::Destroy();
  EXPECT_TRUE(TDLinker::Inst()->m_vEventInfo.empty());  // a fresh instance
}

TEST_F(SdkDeviceTest, TheJavaPlayerClassIsADeploymentSetting) {
  host::JavaSideSettings settings;
  settings.playerClass = "org.example.Player";
  settings.activityClass = "org.example.PlayerActivity";
  // The Java side is started under the other class name, so the setting loaded below has to name
  // the same class before any call is made.
  auto& side = StartJavaSide(settings);
  hybrid::DeploymentSettings::ResetForTests();
  ASSERT_TRUE(hybrid::DeploymentSettings::Load(
      nlohmann::json::object({{"deployment", {{"javaPlayerClass", "org.example.Player"}}}})));
  // Both helpers read the setting when they are called, which is why the second Load below takes
  // effect without a restart.
  EXPECT_EQ(CommonSDK::SDK_JAVA_CLASS(), "org.example.Player");
  EXPECT_EQ(hybrid::ChannelImp_HybridPre::SDK_JAVA_CLASS(), "org.example.Player");
  CommonSDK::OpenWebUrl("https://example.org/");
  EXPECT_EQ(side.EventsOf("OpenUrl"), std::vector<std::vector<std::string>>{{"https://example.org/"}});
  // An empty value keeps the host's own class.
  ASSERT_TRUE(
      hybrid::DeploymentSettings::Load(nlohmann::json::object({{"deployment", {{"javaPlayerClass", ""}}}})));
  EXPECT_EQ(CommonSDK::SDK_JAVA_CLASS(), "org.hybrid.host.HostPlayer");
  hybrid::DeploymentSettings::ResetForTests();
}

TEST_F(SdkDeviceTest, TdLinkerAppKeyIsADeploymentSetting) {
  hybrid::DeploymentSettings::ResetForTests();
  ASSERT_TRUE(hybrid::DeploymentSettings::Load(nlohmann::json::object({{"deployment", nlohmann::json::object()}})));
  // Settings without a tdAppId fall back to the built-in key.
  EXPECT_EQ(TDLinker::strAppid(), "7B1E94C2A05D4F38B6E1C7290D3FA5E6");
  ASSERT_TRUE(hybrid::DeploymentSettings::Load(
      nlohmann::json::object({{"deployment", {{"tdAppId", "00112233445566778899AABBCCDDEEFF"}}}})));
  // A second Load replaces the first, and the new key is returned from the next call on.
  EXPECT_EQ(TDLinker::strAppid(), "00112233445566778899AABBCCDDEEFF");
  hybrid::DeploymentSettings::ResetForTests();
}

}  // namespace
}  // namespace sdk_test
