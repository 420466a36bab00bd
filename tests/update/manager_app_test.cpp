// The application package: the channel's TryToDownLoadApp through the update
// manager's resumable download from the development server, the MD5 text of
// the package against the announced one, and the hand-off to the simulated
// installer.
#include <gtest/gtest.h>

#include "devserver/dev_server.h"
#include "hybrid/channel/sdk/native_tools_split.h"
#include "hybrid/channel/version/base_channel_hybrid_pre.h"
#include "hybrid/foundation/log/tcfc_helpers.h"
#include "hybrid/update/paths/app_path.h"
#include "tests/update/manager_test_support.h"

namespace manager_test {
namespace {

// Takes an application package from its announcement to the installer, using a local server and a
// minimal channel. The channel parses the announced line, downloads the package into the APK
// folder while the test runs frames, and reports through a callback. The tests then compare the
// file's MD5 with the announced text themselves. The order matters: the server must be running
// before its URL is announced, and the announcement must come before the download is requested.
class AppDownloadTestChannel final : public hybrid::BaseChannel_HybridPre {
  HOST_COMPONENT(AppDownloadTestChannel, hybrid::BaseChannel_HybridPre)

 public:
  bool Init() override { return true; }
  std::int32_t GetPlatfrom() override { return 35005; }
  std::string GetConfigDir() override { return "Static/Config/QZTHY"; }
  std::string GetUpdateDir() override { return "ab_ad/qzthy/"; }
};

class ManagerAppTest : public ManagerFixture {
 protected:
  void SetUp() override {
    ManagerFixture::SetUp();
    // The server's root folder is made before the server starts on it.
    fs::create_directories(dir_ / "server");
    devserver::DevServerOptions options;
    options.root = dir_ / "server";
    options.log = [](std::string_view) {};
    server_ = std::make_unique<devserver::DevServer>(options);
    server_->Start();
    channel_ = host::GameObject::Create("ChannelGlobal")->AddComponent<AppDownloadTestChannel>();
  }
  void TearDown() override {
    // The manager side is taken down while the server still runs; the server stops last.
    ManagerFixture::TearDown();
    server_->Stop();
  }
  // Announces the package at the server path with the MD5 text given.
  void Announce(const std::string& path, const std::string& md5) {
    // One line under the [apk] heading carries the fields joined by "-". A failed assertion here
    // leaves only this helper, so the calling test would carry on.
    ASSERT_TRUE(channel_->AnalyticVersion("[apk]\n1.3.0-" + server_->UrlOf(path) + "-game.apk-130-1000-" + md5 +
                                          "-Android\n"));
  }

  std::unique_ptr<devserver::DevServer> server_;
  // Borrowed from the game object it was added to; the fixture never deletes it.
  AppDownloadTestChannel* channel_ = nullptr;
};

TEST_F(ManagerAppTest, ThePackageIsDownloadedThroughTheManagerAndHandedToTheInstaller) {
  // The extra 11 bytes keep the size off a whole number of megabytes, so the transfer ends in a
  // partial piece.
  const std::string package = FileContent(3, 3 * 1024 * 1024 + 11);
  WriteFile(dir_ / "server/apk/game_130.apk", package);
  const std::string md5 = hybrid::TCFC::getMD5Str(package);
  Announce("/apk/game_130.apk", md5);

  std::vector<float> progress;
  // The outer optional says whether the callback has run, the inner one carries its error. A
  // finished download without error is therefore a set outer value holding an empty inner one.
  std::optional<std::optional<std::string>> done;
  std::string doneUrl;
  ASSERT_TRUE(channel_->TryToDownLoadApp([&](float p, const std::any&) { progress.push_back(p); },
                                         [&](const std::string& url, const std::optional<std::string>& error,
                                             const std::any&) {
                                           doneUrl = url;
                                           done = error;
                                         },
                                         nullptr));
  ASSERT_TRUE(FramesUntil([&] { return done.has_value(); }));
  EXPECT_EQ(*done, std::nullopt);
  const std::string path = hybrid::AppPath::APKPath() + "game_130.apk";
  EXPECT_EQ(ReadFile(path), package);
  EXPECT_FALSE(progress.empty());
  // What the version-check state compares before it installs.
  EXPECT_EQ(hybrid::XTFile::GetMD5(path), md5);

  hybrid::NativeToolsSplit::Install(path);
  // Comparing the whole list also proves that the installer was asked exactly once.
  EXPECT_EQ(side_->EventsOf("Install"),
            (std::vector<std::vector<std::string>>{{path, "application/vnd.android.package-archive"}}));
}

TEST_F(ManagerAppTest, AnotherPackageThanAnnouncedShowsInItsMd5) {
  WriteFile(dir_ / "server/apk/game_130.apk", "a different package");
  // Has the length of an MD5 text but does not belong to the package served.
  Announce("/apk/game_130.apk", std::string(32, '0'));
  std::optional<std::optional<std::string>> done;
  ASSERT_TRUE(channel_->TryToDownLoadApp(
      nullptr, [&](const std::string&, const std::optional<std::string>& error, const std::any&) { done = error; },
      nullptr));
  ASSERT_TRUE(FramesUntil([&] { return done.has_value(); }));
  EXPECT_EQ(*done, std::nullopt);  // the transfer itself succeeded
  // A mismatch is not reported as a download error, so whoever installs has to compare the MD5
  // first.
  EXPECT_NE(hybrid::XTFile::GetMD5(hybrid::AppPath::APKPath() + "game_130.apk"), std::string(32, '0'));
  // Downloading alone does not start the installer; that takes a separate call.
  EXPECT_TRUE(side_->EventsOf("Install").empty());
}

}  // namespace
}  // namespace manager_test
