/*
 * Follows the channel object from its creation, through the start of the SDK, to messages coming
 * back from the Java side. Inst() makes a game object that carries the channel component, and
 * InitChannel on it sends calls to the Java side that StartJavaSide sets up. Those calls are
 * recorded as events, which the tests read back. Answers travel the other way as messages to the
 * object by name and are handled when the engine steps, so a test has to step before it looks for
 * their log lines.
 */
#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "host/core/engine.h"
#include "host/core/game_object.h"
#include "hybrid/channel/config/config_channel.h"
#include "hybrid/channel/sdk/channel_global_split.h"
#include "hybrid/channel/sdk/channel_imp_hybrid_pre.h"
#include "hybrid/channel/sdk/native_tools_split.h"
#include "hybrid/channel/version/base_channel_hybrid_pre.h"
#include "hybrid/tables/file_middle/path_transforms.h"
#include "tests/channel/sdk_test_support.h"

namespace sdk_test {
namespace {

using hybrid::BaseChannel_HybridPre;
using hybrid::CChannelGlobal_Split;
using hybrid::ChannelImp_HybridPre;
using hybrid::NativeToolsSplit;

using SdkChannelTest = SdkFixture;

TEST_F(SdkChannelTest, InstMakesTheChannelObjectOnceAndItSurvivesSceneChanges) {
  CChannelGlobal_Split* first = CChannelGlobal_Split::Inst();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->gameObject()->Name(), "ChannelGlobal");
  EXPECT_NE(first->gameObject()->GetComponent<ChannelImp_HybridPre>(), nullptr);
  // Objects in this scene outlive a change of scene, which the channel must do because its state
  // is needed for the whole run.
  EXPECT_EQ(first->gameObject()->scene(), host::Engine::kSurvivorScene);
  EXPECT_EQ(CChannelGlobal_Split::Inst(), first);
  // The base class hands out the same component, so code that knows only the base reaches this
  // channel.
  EXPECT_EQ(BaseChannel_HybridPre::Inst(), first->gameObject()->GetComponent<ChannelImp_HybridPre>());
  // The common configuration reaches the shipped channel.
  ASSERT_NE(hybrid::ConfigChannelLink::Get(), nullptr);
  EXPECT_EQ(hybrid::ConfigChannelLink::Get()->GetConfigDir(), "Static/Config/QZTHY");
  // So do the path transforms that depend on the channel's platform.
  EXPECT_EQ(hybrid::TCFC::ChannelPlatform(), std::optional<int>(35005));
}

TEST_F(SdkChannelTest, InitChannelSendsInitOnceAndCallbacksAccumulate) {
  auto& side = StartJavaSide();
  std::vector<std::string> calls;
  CChannelGlobal_Split* global = CChannelGlobal_Split::Inst();
  global->InitChannel([&](const std::any& result) {
    EXPECT_FALSE(result.has_value());  // null on success
    calls.push_back("A");
  });
  EXPECT_EQ(calls, std::vector<std::string>{"A"});
  global->InitChannel([&](const std::any&) { calls.push_back("B"); });
  // Callbacks are kept, and the second InitChannel runs the whole list again: {A} after the first
  // call, then A and B, which makes {A, A, B}. A callback must therefore bear being called more
  // than once.
  EXPECT_EQ(calls, (std::vector<std::string>{"A", "A", "B"}));

  // The argument is the name of the game object, the same name the Java side uses to address its
  // messages.
  EXPECT_EQ(side.EventsOf("init"), std::vector<std::vector<std::string>>{{"ChannelGlobal"}});
  EXPECT_EQ(side.EventsOf("GetPackageName").size(), 1u);
  EXPECT_TRUE(ChannelImp_HybridPre::m_bInit);
  // The stored name is the package name with ".MainActivity" added, while the log line below shows
  // it bare.
  EXPECT_EQ(NativeToolsSplit::g_PackageName, "com.tarvolin.skarnet.MainActivity");
  EXPECT_TRUE(Logged("[INFO]GetPackageNamecom.tarvolin.skarnet--"));
  EXPECT_TRUE(Logged("[DEBUG]##callSdkApi apiName = init--"));
  EXPECT_TRUE(Logged("[DEBUG]##callSdkApi apiName = GetPackageName--"));
  // Compared with a count taken beforehand, not with zero, so that proxies held by others do not
  // matter.
  EXPECT_EQ(host::JavaRuntime::LiveProxyCount(), proxyBaseline_);  // every proxy released
}

TEST_F(SdkChannelTest, GetPackageNameAsksTheSdkOnlyOnItsFirstCall) {
  host::JavaSideSettings settings;
  settings.packageName = "org.example.game";
  auto& side = StartJavaSide(settings);
  auto* channel = CChannelGlobal_Split::Inst()->gameObject()->GetComponent<ChannelImp_HybridPre>();
  EXPECT_EQ(channel->GetPackageName(), "org.example.game");
  EXPECT_EQ(channel->GetPackageName(), "org.example.game");
  // Init needs the package name too, but takes the stored one, so the count below stays at one.
  channel->Init();
  EXPECT_EQ(side.EventsOf("GetPackageName").size(), 1u);
  EXPECT_EQ(ChannelImp_HybridPre::m_szPackageName, "org.example.game");
  EXPECT_EQ(NativeToolsSplit::g_PackageName, "org.example.game.MainActivity");
}

// Whether the SDK was asked is remembered apart from the answer. If an empty name were taken to
// mean "not asked yet", each call would go to the SDK again.
TEST_F(SdkChannelTest, AnEmptyPackageNameIsAlsoAskedForOnlyOnce) {
  host::JavaSideSettings settings;
  settings.packageName = "";
  auto& side = StartJavaSide(settings);
  auto* channel = CChannelGlobal_Split::Inst()->gameObject()->GetComponent<ChannelImp_HybridPre>();
  EXPECT_EQ(channel->GetPackageName(), "");
  EXPECT_EQ(channel->GetPackageName(), "");
  LogCapture errors(host::LogType::Error);
  CChannelGlobal_Split::Inst()->InitChannel(nullptr);
  EXPECT_EQ(side.EventsOf("GetPackageName").size(), 1u);
  ASSERT_EQ(errors.messages.size(), 1u);
  // A result of 0 from rfind with position 0 means that the message starts with this text; what
  // follows it is left open.
  EXPECT_EQ(errors.messages[0].rfind("[CHECK]GetPackageName is empty", 0), 0u) << errors.messages[0];
}

TEST_F(SdkChannelTest, TheSdkAnswersInitWithACallBackTheChannelLogs) {
  host::JavaSideSettings settings;
  settings.initResult = 1;
  StartJavaSide(settings);
  CChannelGlobal_Split::Inst()->InitChannel(nullptr);
  // The answer to init is a message to the channel object, so it is handled in this step and not
  // inside InitChannel.
  engine_->Step();
  EXPECT_TRUE(Logged("##OnInitResult _szMessage = 1--"));
}

TEST_F(SdkChannelTest, AnEmptyPackageNameStopsTheStartWithAnErrorLine) {
  host::JavaSideSettings settings;
  settings.packageName = "";
  StartJavaSide(settings);
  LogCapture errors(host::LogType::Error);
  bool called = false;
  CChannelGlobal_Split::Inst()->InitChannel([&](const std::any&) { called = true; });
  // The start ends at the package name check, so the callback does not run and the default package
  // name stays in place. A caller gets no other signal than the error line.
  EXPECT_FALSE(called);
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_EQ(errors.messages[0].rfind("[CHECK]GetPackageName is empty", 0), 0u) << errors.messages[0];
  EXPECT_EQ(NativeToolsSplit::g_PackageName, NativeToolsSplit::kDefaultPackageName);
}

TEST_F(SdkChannelTest, WithoutAJavaSideTheCallsLogErrorsAndTheStartStops) {
  LogCapture errors(host::LogType::Error);
  bool called = false;
  CChannelGlobal_Split::Inst()->InitChannel([&](const std::any&) { called = true; });
  EXPECT_FALSE(called);
  ASSERT_FALSE(errors.messages.empty());
  // The missing class is logged as an error and not thrown, so the start goes on as far as the
  // package name. That name is then empty, which gives the last message.
  EXPECT_NE(errors.messages.front().find("ClassNotFoundException: org.hybrid.host.HostPlayer"), std::string::npos);
  EXPECT_EQ(errors.messages.back().rfind("[CHECK]GetPackageName is empty", 0), 0u);
  // Proxies must be released on the failing path as well.
  EXPECT_EQ(host::JavaRuntime::LiveProxyCount(), proxyBaseline_);
}

TEST_F(SdkChannelTest, TheShippedChannelsAnswers) {
  StartJavaSide();
  auto* channel = CChannelGlobal_Split::Inst()->gameObject()->GetComponent<ChannelImp_HybridPre>();
  EXPECT_EQ(channel->GetPlatfrom(), 35005);
  EXPECT_EQ(channel->GetConfigDir(), "Static/Config/QZTHY");
  EXPECT_EQ(channel->GetUpdateDir(), "ab_ad/qzthy/");
  EXPECT_EQ(channel->GetCGServerDir(), "");
  EXPECT_EQ(channel->GetCGNoticeDir(), "");
}

TEST_F(SdkChannelTest, StartUpEventsReachTheSdkInOrder) {
  auto& side = StartJavaSide();
  auto* channel = CChannelGlobal_Split::Inst()->gameObject()->GetComponent<ChannelImp_HybridPre>();
  for (const char* e : {"UPDATEINI_BEGIN", "UPDATEINI_SUC", "StartDownLoad", "EndDownLoad", "EndZip"})
    channel->LogPlayerDataWithType(e);
  // Each call is one line, the API name and its argument parted by a tab. Comparing the whole file
  // also catches an extra, missing or reordered event.
  EXPECT_EQ(ReadFile(side.EventsFilePath()),
            "LogPlayerDataWithType\tUPDATEINI_BEGIN\n"
            "LogPlayerDataWithType\tUPDATEINI_SUC\n"
            "LogPlayerDataWithType\tStartDownLoad\n"
            "LogPlayerDataWithType\tEndDownLoad\n"
            "LogPlayerDataWithType\tEndZip\n");
  EXPECT_TRUE(Logged("[DEBUG]##callSdkApi apiName = LogPlayerDataWithType--"));
  EXPECT_FALSE(Logged("EndZip"));  // what goes to the Java side stays out of the log
}

TEST_F(SdkChannelTest, JavaMessagesToTheChannelAreLogged) {
  StartJavaSide();
  CChannelGlobal_Split::Inst();
  LogCapture warnings(host::LogType::Warning);
  // SendMessage takes an object, a method and a text but no engine, so the current engine has to
  // be attached first.
  host::JavaRuntime::AttachCurrentEngine();
  host::JavaRuntime::SendMessage("ChannelGlobal", "OnExitCallBack", "bye");
  host::JavaRuntime::SendMessage("ChannelGlobal", "OnDeepLinkSuc", "game://room/7");
  host::JavaRuntime::SendMessage("ChannelGlobal", "OnDeepLinkFail", "no link");
  host::JavaRuntime::SendMessage("ChannelGlobal", "OnInitCallBack", "-3");
  engine_->Step();
  EXPECT_TRUE(Logged("[WARNING]##OnExitCallBack _szMessage = bye--"));
  // The list holds exactly one entry, which also shows that the other three messages are not
  // logged as warnings.
  EXPECT_EQ(warnings.messages, std::vector<std::string>{"##OnExitCallBack _szMessage = bye"});
  EXPECT_TRUE(Logged("##OnDeepLinkSuc _szDeepLinkValue = game://room/7--"));
  EXPECT_TRUE(Logged("##OnDeepLinkFail _szMessage = no link--"));
  EXPECT_TRUE(Logged("##OnInitResult _szMessage = -3--"));
}

TEST_F(SdkChannelTest, ANonNumericInitResultIsANumberFormatErrorOfTheHandler) {
  StartJavaSide();
  auto* channel = CChannelGlobal_Split::Inst()->gameObject()->GetComponent<ChannelImp_HybridPre>();
  EXPECT_THROW(channel->OnInitCallBack("ok"), std::invalid_argument);
  // The text is logged before it is turned into a number, so an answer that cannot be read still
  // shows up in the log.
  EXPECT_TRUE(Logged("##OnInitResult _szMessage = ok--"));
  // Delivered as a message, the engine reports the error and goes on.
  LogCapture exceptions(host::LogType::Exception);
  host::JavaRuntime::AttachCurrentEngine();
  // The whole text must be an integer. A plain std::stoi would accept "1.5" as 1, and then no
  // exception would be reported.
  host::JavaRuntime::SendMessage("ChannelGlobal", "OnInitCallBack", "1.5");
  host::JavaRuntime::SendMessage("ChannelGlobal", "OnDeepLinkFail", "after");
  engine_->Step();
  // One bad message costs one exception report, and the message queued behind it is still handled
  // in the same step.
  EXPECT_EQ(exceptions.messages.size(), 1u);
  EXPECT_TRUE(Logged("##OnDeepLinkFail _szMessage = after--"));
}

TEST_F(SdkChannelTest, DestroyingTheChannelObjectEmptiesTheInstance) {
  CChannelGlobal_Split* first = CChannelGlobal_Split::Inst();
  host::DestroyImmediate(first->gameObject());
  CChannelGlobal_Split* second = CChannelGlobal_Split::Inst();
  ASSERT_NE(second, nullptr);
  // The instance is cleared when its object goes, so Inst() builds a new one instead of handing
  // out the destroyed component. The old pointer is only compared here.
  EXPECT_NE(second, first);
}

TEST_F(SdkChannelTest, ASecondChannelObjectFailsItsCheckWhenDestroyed) {
  CChannelGlobal_Split* first = CChannelGlobal_Split::Inst();
  auto other = host::GameObject::Create("Stray");
  auto* stray = other->AddComponent<CChannelGlobal_Split>();
  EXPECT_EQ(CChannelGlobal_Split::Inst(), first);  // the first stays the instance
  LogCapture exceptions(host::LogType::Exception);
  // The failing check is raised while the component is being destroyed. The engine catches it and
  // reports it as an exception, so it does not reach the test.
  host::DestroyImmediate(stray->gameObject());
  ASSERT_EQ(exceptions.messages.size(), 1u);
  EXPECT_NE(exceptions.messages[0].find("[CHECK]"), std::string::npos);
  // Destroying the stray must not clear the instance, which belongs to the first object.
  EXPECT_EQ(CChannelGlobal_Split::Inst(), first);
}

}  // namespace
}  // namespace sdk_test
