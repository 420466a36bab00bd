/*
 * Checks that calls through NativeToolsSplit reach the simulated Java class whose name is held in
 * g_PackageName. GetJO supplies the stored tools object, through which CopyAssets runs, and
 * Install passes its arguments to an event record that the tests read back. This state is
 * process-wide, so the fixture resets it around a test. A Java side must be running before GetJO
 * can succeed, and a different package name takes effect once InitChannel has run.
 */
#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "host/core/game_object.h"
#include "hybrid/channel/sdk/channel_global_split.h"
#include "hybrid/channel/sdk/native_tools_split.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/update/paths/cres_path.h"
#include "tests/channel/sdk_test_support.h"

namespace sdk_test {
namespace {

using hybrid::CChannelGlobal_Split;
using hybrid::NativeToolsSplit;

using SdkNativeToolsTest = SdkFixture;

// The i / 255 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256 is
// (1792 + 1) & 0xff = 1. A block copied to the wrong offset therefore shows up in the comparison.
std::string ArchiveBytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 255) & 0xff);
  return s;
}

TEST_F(SdkNativeToolsTest, TheToolsClassStartsWithTheShippedName) {
  EXPECT_EQ(NativeToolsSplit::g_PackageName, "com.tarvolin.skarnet.MainActivity");
  EXPECT_EQ(NativeToolsSplit::jc(), nullptr);
}

TEST_F(SdkNativeToolsTest, CopyAssetsReportsProgressToTheUpdateManagersObjectUntilOne) {
  std::string archive = ArchiveBytes(3 * 1024 * 1024 + 17);
  WriteFile(Packaged() + "/ab_ad.zip", archive);
  StartJavaSide();
  auto* manager = host::GameObject::Create("ABUpdateManager")->AddComponent<JavaMessageSink>();
  manager->Listen("CopyFileProgress");
  const std::string target = hybrid::CResPath::GetLocalZipPath();

  NativeToolsSplit::GetJO().Call("CopyAssets", "ab_ad.zip", target, "ABUpdateManager");
  // Stopping on "-1" as well ends the wait as soon as a copy fails, and the assertion on the last
  // text then reports it.
  ASSERT_TRUE(StepUntil(*engine_, [&] {
    auto texts = manager->TextsOf("CopyFileProgress");
    return !texts.empty() && (texts.back() == "1" || texts.back() == "-1");
  }));
  auto texts = manager->TextsOf("CopyFileProgress");
  ASSERT_EQ(texts.back(), "1");
  ASSERT_GT(texts.size(), 2u);
  float last = 0;
  // The final "1" is left out. Since last starts at 0 and the comparison is strict, a first report
  // of 0 or a repeated value fails.
  for (size_t i = 0; i + 1 < texts.size(); ++i) {
    const float v = std::stof(texts[i]);
    EXPECT_GT(v, last);
    EXPECT_LT(v, 1.0f);
    last = v;
  }
  EXPECT_EQ(ReadFile(target), archive);
  EXPECT_TRUE(Logged("NativeToolsSplit.GetJO g_PackageName = com.tarvolin.skarnet.MainActivity--"));
}

TEST_F(SdkNativeToolsTest, TheClassProxyIsMadeOnceAndTheToolsObjectLookedUpEveryTime) {
  StartJavaSide();
  host::AndroidJavaObject& first = NativeToolsSplit::GetJO();
  host::AndroidJavaClass* jc = NativeToolsSplit::jc();
  ASSERT_NE(jc, nullptr);
  // Counted after the first GetJO, so the class proxy and one tools object are already included; a
  // second call that leaked would raise the number.
  const int proxies = host::JavaRuntime::LiveProxyCount();
  host::AndroidJavaObject& second = NativeToolsSplit::GetJO();
  EXPECT_EQ(NativeToolsSplit::jc(), jc);
  EXPECT_EQ(&second, &first);  // the one stored tools object
  EXPECT_FALSE(second.IsNull());
  EXPECT_EQ(host::JavaRuntime::LiveProxyCount(), proxies);  // the previous object was released
}

TEST_F(SdkNativeToolsTest, InstallHandsThePackageToTheToolsClass) {
  auto& side = StartJavaSide();
  const std::string apk = host::Application::temporaryCachePath() + "//Apk/game.apk";
  NativeToolsSplit::Install(apk);
  EXPECT_EQ(side.EventsOf("Install"),
            (std::vector<std::vector<std::string>>{{apk, "application/vnd.android.package-archive"}}));
  EXPECT_NE(ReadFile(side.EventsFilePath()).find("Install\t" + apk + "\tapplication/vnd.android.package-archive\n"),
            std::string::npos);
  EXPECT_TRUE(Logged("NativeToolsSplit.Install g_PackageName = com.tarvolin.skarnet.MainActivity--"));
}

TEST_F(SdkNativeToolsTest, TheToolsClassFollowsTheChannelsPackageName) {
  host::JavaSideSettings settings;
  settings.packageName = "org.example.game";
  auto& side = StartJavaSide(settings);
  CChannelGlobal_Split::Inst()->InitChannel(nullptr);
  ASSERT_EQ(NativeToolsSplit::g_PackageName, "org.example.game.MainActivity");
  NativeToolsSplit::Install(host::Application::temporaryCachePath() + "/Apk/a.apk");
  EXPECT_EQ(side.EventsOf("Install").size(), 1u);
  EXPECT_EQ(NativeToolsSplit::jc()->className(), "org.example.game.MainActivity");
}

TEST_F(SdkNativeToolsTest, AMissingToolsObjectIsACheckFailureAndALaterCallLooksAgain) {
  LogCapture errors(host::LogType::Error);
  EXPECT_THROW(NativeToolsSplit::GetJO(), hybrid::CheckError);
  EXPECT_THROW(NativeToolsSplit::Install("/tmp/x.apk"), hybrid::CheckError);
  // The front message belongs to the first GetJO, made before a Java side existed.
  EXPECT_NE(errors.messages.front().find("ClassNotFoundException: com.tarvolin.skarnet.MainActivity"),
            std::string::npos);
  // Starting the Java side without a reset in between shows that the earlier failure is not
  // remembered.
  auto& side = StartJavaSide();
  EXPECT_FALSE(NativeToolsSplit::GetJO().IsNull());
  NativeToolsSplit::Install(host::Application::temporaryCachePath() + "/Apk/a.apk");
  EXPECT_EQ(side.EventsOf("Install").size(), 1u);
}

}  // namespace
}  // namespace sdk_test
