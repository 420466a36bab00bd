/*
 * Compares the folder strings AppPath builds with exact expected text, mostly on a host that
 * Deploy has filled with four known base folders. AppPath keeps a base folder from its first read,
 * so Deploy has to run before a getter is called, and a reset is needed before a changed host
 * shows through. Further tests check that the log folders follow the same kept values, and that
 * ObbPath consults its storage bridge only on Android.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "host/platform/log.h"
#include "hybrid/foundation/log/log_settings.h"
#include "hybrid/update/paths/app_path.h"
#include "tests/update/paths_test_support.h"

namespace {

using hybrid::AppPath;

class AppPathTest : public paths_test::PathsFixture {};

struct Composed {
  // A plain function pointer carries no default arguments, so only getters declared without
  // parameters fit in this table.
  std::string (*member)();
  std::string expected;
  const char* name;
};

TEST_F(AppPathTest, FoldersAreComposedExactly) {
  Deploy(host::RuntimePlatform::WindowsPlayer);
  const std::string D = data(), S = packaged(), P = persistent(), C = cache();
  // The host is a WindowsPlayer here, yet the bundle folder is "ab_ad/": these getters do not go
  // through the per-platform choice of GetAssetbundleDir, which gives "ab_pc/" for the same
  // platform. StreamFilesForRead is expected under the persistent folder, not the packaged one.
  const Composed cases[] = {
      {&AppPath::DataApp, D + "/", "DataApp"},
      {&AppPath::StreamFiles, S + "/", "StreamFiles"},
      {&AppPath::DataFiles, P + "/", "DataFiles"},
      {&AppPath::DataCache, C + "/", "DataCache"},
      {&AppPath::AssetbundleDir, "ab_ad/", "AssetbundleDir"},
      {&AppPath::AssetbundleLocal, P + "/ab_ad/", "AssetbundleLocal"},
      {&AppPath::AssetbundleStream, S + "/ab_ad/", "AssetbundleStream"},
      {&AppPath::StreamFilesForRead, "file://" + P + "/ab_ad/", "StreamFilesForRead"},
      // The base folders end with "/" and the sub-folders begin with one:
      // the pair is kept as composed.
      {&AppPath::ConfigPath, P + "//Config/", "ConfigPath"},
      {&AppPath::LogPath, C + "//Log/", "LogPath"},
      {&AppPath::LogPath_BackUp, C + "//Log_BackUp/", "LogPath_BackUp"},
      {&AppPath::EditorWarnning, C + "//EditorWarnning/", "EditorWarnning"},
      {&AppPath::APKPath, C + "//Apk/", "APKPath"},
      {&AppPath::GMToolLogPath, C + "//Log_GMTool/", "GMToolLogPath"},
      {&AppPath::VANTChatPath, C + "//VANTChat/", "VANTChatPath"},
      {&AppPath::VANTChatRedPath, C + "//VANTChatRed/", "VANTChatRedPath"},
      {&AppPath::ReplayPath, C + "//Replays/", "ReplayPath"},
      {&AppPath::ResPath, C + "/", "ResPath"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.member(), c.expected) << c.name;
  }
}

// None of the AppPath folders depends on the running platform; the bundle
// folder of a platform is asked for by name.
TEST_F(AppPathTest, SameFoldersOnEveryPlatform) {
  for (auto platform : {host::RuntimePlatform::WindowsPlayer, host::RuntimePlatform::WindowsEditor,
                        host::RuntimePlatform::Android, host::RuntimePlatform::IPhonePlayer,
                        host::RuntimePlatform::LinuxPlayer}) {
    // Drops the base folders kept in the previous turn. Without it the later platforms would be
    // answered from the first one's values, and the loop would prove nothing about them.
    ResetAll();
    Deploy(platform);
    EXPECT_EQ(AppPath::AssetbundleLocal(), persistent() + "/ab_ad/") << host::RuntimePlatformName(platform);
    EXPECT_EQ(AppPath::LogPath(), cache() + "//Log/") << host::RuntimePlatformName(platform);
  }
}

// Needs no fixture or Deploy, because the platform is passed as an argument and not read from the
// host.
TEST(AppPathBundleDirTest, OnePerPlatform) {
  struct Case {
    host::RuntimePlatform platform;
    const char* dir;
  };
  // Only iOS and Android have folders of their own; the Windows, Linux and OSX rows share
  // "ab_pc/".
  const Case cases[] = {
      {host::RuntimePlatform::WindowsPlayer, "ab_pc/"}, {host::RuntimePlatform::IPhonePlayer, "ab_ios/"},
      {host::RuntimePlatform::Android, "ab_ad/"},       {host::RuntimePlatform::WindowsEditor, "ab_pc/"},
      {host::RuntimePlatform::LinuxPlayer, "ab_pc/"},   {host::RuntimePlatform::OSXEditor, "ab_pc/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AppPath::GetAssetbundleDir(c.platform), c.dir) << host::RuntimePlatformName(c.platform);
  }
}

TEST_F(AppPathTest, BaseFoldersAreKeptFromTheFirstRead) {
  Deploy(host::RuntimePlatform::WindowsPlayer);
  // This read fixes the persistent folder, so it must come before the host is configured again.
  const std::string first = AppPath::DataFiles();
  host::AppSettings moved;
  moved.persistentDataPath = root_ + "/elsewhere";
  host::Application::Configure(moved);
  EXPECT_EQ(AppPath::DataFiles(), first);
  // ConfigPath is first called after the move but still builds on the kept folder. The kept value
  // already ends with "/", hence the double separator.
  EXPECT_EQ(AppPath::ConfigPath(), first + "/Config/");

  // The host still holds the moved settings, so the next read picks up the new folder.
  AppPath::ResetForTests();
  EXPECT_EQ(AppPath::DataFiles(), root_ + "/elsewhere/");
}

TEST_F(AppPathTest, LogFilesFollowLogPath) {
  Deploy(host::RuntimePlatform::Android);
  EXPECT_EQ(hybrid::LogSettings::LogPath(), AppPath::LogPath());
  EXPECT_EQ(hybrid::LogSettings::GMToolLogPath(), AppPath::GMToolLogPath());

  // A moved cache folder does not move the logs: both keep the first read.
  host::AppSettings moved;
  moved.temporaryCachePath = root_ + "/cache2";
  host::Application::Configure(moved);
  EXPECT_EQ(hybrid::LogSettings::LogPath(), cache() + "//Log/");
  EXPECT_EQ(AppPath::LogPath(), cache() + "//Log/");

  // Resetting AppPath alone moves the LogSettings path too, so LogSettings does not hold on to the
  // old folder by itself.
  AppPath::ResetForTests();
  EXPECT_EQ(hybrid::LogSettings::LogPath(), root_ + "/cache2//Log/");  // the host's folder again
}

TEST_F(AppPathTest, UnconfiguredHostLeavesTheLogAtItsDefault) {
  // Deploy is left out on purpose: the empty cache path plus the closing "/" gives "/". LogRoot
  // must answer "./" in that state, or logs would go to the root of the file system.
  EXPECT_EQ(AppPath::DataCache(), "/");
  EXPECT_EQ(hybrid::LogSettings::LogRoot(), "./");
}

TEST_F(AppPathTest, ObbPathAsksExternalStorage) {
  Deploy(host::RuntimePlatform::Android);
  int directoryCalls = 0;
  std::string state = "mounted";
  // The first callable reports the storage state, the second the folder. Both capture locals by
  // reference, so assigning to state below changes the answer without setting the bridge again.
  AppPath::SetObbStorageBridge({[&] { return state; },
                                [&] {
                                  ++directoryCalls;
                                  return std::string("/storage/emulated/0");
                                }});
  EXPECT_EQ(AppPath::ObbPath(), "/storage/emulated/0/Android/obb/");
  EXPECT_EQ(directoryCalls, 1);

  // The state must equal "mounted" exactly: "Mounted" fails on case, and "mounted_ro" shows that a
  // matching prefix is not enough.
  for (const char* other : {"removed", "unmounted", "Mounted", "mounted_ro", ""}) {
    state = other;
    EXPECT_EQ(AppPath::ObbPath(), "") << other;
  }
  EXPECT_EQ(directoryCalls, 1);  // the folder is not asked for unless mounted
}

TEST_F(AppPathTest, ObbPathPassesOnBridgeErrors) {
  Deploy(host::RuntimePlatform::Android);
  // The state has to be "mounted", otherwise the throwing callable would never be reached.
  AppPath::SetObbStorageBridge({[] { return std::string("mounted"); },
                                []() -> std::string { throw std::runtime_error("java.lang.SecurityException"); }});
  EXPECT_THROW(AppPath::ObbPath(), std::runtime_error);
}

TEST_F(AppPathTest, ObbPathIsEmptyOffAndroidOrWithoutBridge) {
  Deploy(host::RuntimePlatform::WindowsPlayer);
  bool asked = false;
  // This bridge would yield a path if it were consulted, so the empty result and the untouched
  // flag together show that the platform is checked first.
  AppPath::SetObbStorageBridge({[&] {
                                  asked = true;
                                  return std::string("mounted");
                                },
                                [] { return std::string("/sd"); }});
  EXPECT_EQ(AppPath::ObbPath(), "");
  EXPECT_FALSE(asked);

  host::Application::SetPlatform(host::RuntimePlatform::Android);
  AppPath::SetObbStorageBridge({});
  // Must exist before the call, so that the warning is captured.
  host::testing_support::LogCapture warnings(host::LogType::Warning);
  EXPECT_EQ(AppPath::ObbPath(), "");
  // ASSERT stops the test here when nothing was logged, because reading messages[0] of an empty
  // list is undefined.
  ASSERT_EQ(warnings.messages.size(), 1u);
  EXPECT_EQ(warnings.messages[0], "AppPath.ObbPath: no Java storage bridge");
}

}  // namespace
