// The update manager's versions, its resource-update tasks (file by file and
// one archive per version) against the development server, the packaged
// hot-code reads and the clean-up.
#include <gtest/gtest.h>

#include <any>
#include <optional>

#include "devserver/dev_server.h"
#include "hybrid/channel/version/channel_links.h"
#include "hybrid/tables/file_middle/cfile_middle.h"
#include "hybrid/tables/strings/tbl_info_base_static.h"
#include "tests/update/manager_test_support.h"

namespace manager_test {
namespace {

// Drives the manager's update tasks over HTTP against a development server rooted in the test's
// own temporary folder. A test writes version lists and files below the server root, calls Init,
// starts a task and steps the engine until the completion arrives in completion_. It then compares
// the local tree, the recorded version and the number of running tasks. Two tests need no server
// content: one reads packaged hot code, the other destroys the component.
class ManagerTasksTest : public ManagerFixture {
 protected:
  void SetUp() override {
    ManagerFixture::SetUp();
    fs::create_directories(ServerRoot());
    devserver::DevServerOptions options;
    options.root = ServerRoot();
    options.log = [](std::string_view) {};
    server_ = std::make_unique<devserver::DevServer>(options);
    server_->Start();
    // The address is known only once the server has started, and the base SetUp resets CResPath,
    // so this comes last.
    hybrid::CResPath::InitRemoteUrl("http://" + server_->HostAndPort());
  }
  // The base goes first: it destroys the engine while the server still exists, so a request still
  // open ends on the client side.
  void TearDown() override {
    ManagerFixture::TearDown();
    server_->Stop();
  }
  std::string ServerRoot() const { return dir_ / "server"; }
  // Reads the version back from the file, not from the manager's field, so a test sees what was
  // really recorded.
  std::string LocalVersion() const {
    return hybrid::CFileMiddle::ParseLocalVer(hybrid::CResPath::GetLocalPath("LocalVersion.txt"));
  }

  struct Completion {
    std::string error;
    std::any param;
  };
  // completion_ stays empty until the task ends, which lets FramesUntil poll it. A second call
  // would overwrite the first.
  hybrid::OnUpdateTask_Completed Completed() {
    return [this](const std::string& error, const std::any& param) { completion_ = Completion{error, param}; };
  }

  std::unique_ptr<devserver::DevServer> server_;
  std::optional<Completion> completion_;
  // Kept apart from the fixture's progress_, because Ended() reads that one to tell when an unpack
  // is over.
  std::vector<float> taskProgress_;
};

TEST_F(ManagerTasksTest, InitNeedsAVersionListLine) {
  LogCapture errors(host::LogType::Error);
  EXPECT_FALSE(manager_->Init("", "1.0.2"));
  // Line ends alone hold no version line, so this text is refused like the empty one.
  EXPECT_FALSE(manager_->Init("\r\n\n", "1.0.2"));
  ASSERT_EQ(errors.messages.size(), 2u);
  EXPECT_NE(errors.messages[0].find("▲▲▲ Update Init Error"), std::string::npos);
  EXPECT_EQ(manager_->m_szRemoteResVer, "0.0.0");

  hybrid::CFileMiddle::SaveLocalVer(hybrid::CResPath::GetLocalPath("LocalVersion.txt"), "1.0.0");
  // With 1.0.0 local and 1.0.2 as target, 1.0.1 and 1.0.2 are needed and 1.0.3 lies beyond the
  // target. The total is 100 + 250 = 350 bytes, shown as 350 / 1024 = 0.34 KB. The archive size
  // covers just the next version: 100 / 1024 = 0.10 KB.
  ASSERT_TRUE(manager_->Init("1.0.1|100\n1.0.2|250\n1.0.3|7\n", "1.0.2"));
  EXPECT_EQ(manager_->m_szLocalResVer, "1.0.0");
  EXPECT_TRUE(manager_->IsNeedUpdateRes());
  EXPECT_EQ(manager_->GetUpdateResFileSizeTotal(), 350);
  EXPECT_EQ(manager_->GetUpdateResFileSize(), "0.34 KB");
  EXPECT_EQ(manager_->GetZipSize(), "0.10 KB");
  EXPECT_EQ(hybrid::ABUpdateManager::_RemoteResVersion(), "1.0.2");
  // The channel reads the local version through its link.
  ASSERT_NE(hybrid::ChannelUpdateManagerLink::Get(), nullptr);
  EXPECT_EQ(hybrid::ChannelUpdateManagerLink::Get()->LocalResVersion(), "1.0.0");
}

TEST_F(ManagerTasksTest, WithoutANeededVersionBothModesCompleteAtOnceWithString27) {
  hybrid::CFileMiddle::SaveLocalVer(hybrid::CResPath::GetLocalPath("LocalVersion.txt"), "1.0.2");
  ASSERT_TRUE(manager_->Init("1.0.1|100\n1.0.2|250\n", "1.0.2"));
  // Without a string table string 27 has no text; the error still has one,
  // since an empty error would read as success.
  std::string text27 = hybrid::CTBLInfo_BaseStatic::Inst()->GetString(27);
  if (text27.empty()) text27 = "No resource version to update to";
  for (int zip = 0; zip < 2; ++zip) {
    // Without the reset, the first mode's completion would satisfy the check for the second.
    completion_.reset();
    if (zip) manager_->StartUpdateResZip(nullptr, Completed());
    else manager_->StartUpdateRes(nullptr, Completed());
    // No frame runs between the start and this check, so the completion has to arrive inside the
    // start call itself.
    ASSERT_TRUE(completion_.has_value()) << zip;
    EXPECT_EQ(completion_->error, text27);
    EXPECT_FALSE(completion_->param.has_value());
    EXPECT_EQ(manager_->RunningTaskCount(), 0u);
  }
}

TEST_F(ManagerTasksTest, AnArchiveUpdateDownloadsOneVersionAndLeavesTheVersionToTheCaller) {
  MakeZip(ServerRoot() + "/ab_ad/Res/1.0.1.zip", {{"1.0.1.txt", "a.bytes\t1\t0\n"}, {"a.bytes", "A"}});
  const auto size = fs::file_size(ServerRoot() + "/ab_ad/Res/1.0.1.zip");
  hybrid::CFileMiddle::SaveLocalVer(hybrid::CResPath::GetLocalPath("LocalVersion.txt"), "1.0.0");
  // The list carries the archive's real size for 1.0.1. Version 1.0.2 has no archive on the
  // server, so a task that went on to it could not end without an error.
  ASSERT_TRUE(manager_->Init("1.0.1|" + std::to_string(size) + "\n1.0.2|99\n", "1.0.2"));
  manager_->StartUpdateResZip([this](float p, std::int64_t, const std::string&) { taskProgress_.push_back(p); },
                              Completed());
  ASSERT_EQ(manager_->RunningTaskCount(), 1u);
  ASSERT_TRUE(FramesUntil([&] { return completion_.has_value(); }));
  EXPECT_EQ(completion_->error, "");
  // The parameter names the version that was fetched, so the caller knows which archive to unpack
  // and record. any_cast throws if it holds another type than std::string.
  EXPECT_EQ(std::any_cast<std::string>(completion_->param), "1.0.1");
  EXPECT_EQ(ReadFile(Persistent() + "/1.0.1.zip"), ReadFile(ServerRoot() + "/ab_ad/Res/1.0.1.zip"));
  EXPECT_EQ(LocalVersion(), "1.0.0");  // the caller records it after unpacking
  EXPECT_FALSE(taskProgress_.empty());
  EXPECT_EQ(manager_->RunningTaskCount(), 0u);

  // The caller unpacks it into the local tree.
  progress_.clear();
  // Entry names in a version archive are relative to the local tree, so a.bytes lands directly in
  // ab_ad.
  manager_->UnCompressFileProgress(Persistent() + "/1.0.1.zip", Recorder());
  ASSERT_TRUE(RunUntilEnded());
  EXPECT_EQ(progress_.back(), 1.0f);
  EXPECT_EQ(ReadFile(Tree() + "/a.bytes"), "A");
}

TEST_F(ManagerTasksTest, AFileByFileUpdateRecordsTheTargetVersionWhenItEndsCleanly) {
  WriteFile(ServerRoot() + "/ab_ad/Res/Version/1.0.1.txt", "a.bytes\t1\t0\n");
  WriteFile(ServerRoot() + "/ab_ad/Res/1.0.1/a.bytes", "A");
  WriteFile(ServerRoot() + "/ab_ad/Res/Version/1.0.2.txt", "b.bytes\t2\t0\n");
  WriteFile(ServerRoot() + "/ab_ad/Res/1.0.2/b.bytes", "BB");
  // List lines without a size are accepted. No local version is saved here, so both versions count
  // as needed.
  ASSERT_TRUE(manager_->Init("1.0.1\n1.0.2\n", "1.0.2"));
  manager_->StartUpdateRes(nullptr, Completed());
  ASSERT_TRUE(FramesUntil([&] { return completion_.has_value(); }));
  EXPECT_EQ(completion_->error, "");
  // Unlike the archive mode, this mode writes the version file itself, and with the target rather
  // than the first step.
  EXPECT_EQ(LocalVersion(), "1.0.2");
  EXPECT_EQ(ReadFile(Tree() + "/a.bytes"), "A");
  EXPECT_EQ(ReadFile(Tree() + "/b.bytes"), "BB");
}

TEST_F(ManagerTasksTest, AFailedUpdateKeepsTheLocalVersion) {
  // The list names a file that the server does not have, so the list arrives and the file's
  // download fails.
  WriteFile(ServerRoot() + "/ab_ad/Res/Version/1.0.1.txt", "missing.bytes\t1\t0\n");
  ASSERT_TRUE(manager_->Init("1.0.1\n", "1.0.1"));
  manager_->StartUpdateRes(nullptr, Completed());
  // The limit is 60 seconds of real time instead of the default 30, leaving more room for the
  // failure to be reported.
  ASSERT_TRUE(FramesUntil([&] { return completion_.has_value(); }, std::chrono::seconds(60)));
  EXPECT_NE(completion_->error, "");
  EXPECT_EQ(LocalVersion(), "0.0.0");
}

TEST_F(ManagerTasksTest, ACompletionMayClearTheManager) {
  WriteFile(ServerRoot() + "/ab_ad/Res/Version/1.0.1.txt", "a.bytes\t1\t0\n");
  WriteFile(ServerRoot() + "/ab_ad/Res/1.0.1/a.bytes", "A");
  ASSERT_TRUE(manager_->Init("1.0.1\n", "1.0.1"));
  bool done = false;
  manager_->StartUpdateRes(nullptr, [&](const std::string&, const std::any&) {
    // Clear runs while the task's own completion is still on the stack, so the manager must not
    // touch the cleared task after the callback returns.
    manager_->Clear();
    done = true;
  });
  ASSERT_TRUE(FramesUntil([&] { return done; }));
  // One more frame lets the engine step once after Clear, where a leftover of the task would still
  // run.
  Frame();
  EXPECT_EQ(manager_->m_szRemoteResVer, "0.0.0");
  EXPECT_EQ(manager_->RunningTaskCount(), 0u);
}

TEST_F(ManagerTasksTest, PackagedHotCodeReadsAnswerEachCallerWithTheBytesOrNull) {
  WriteFile(Packaged() + "/ABH/a.dll.bytes", "AOT");
  WriteFile(Packaged() + "/ABH/h.dll.bytes", "HOT");
  std::vector<std::pair<std::string, std::optional<std::string>>> got;
  auto receiver = [&](const std::string& address, const hybrid::DownloadBytes* bytes) {
    // The bytes are copied inside the call, so nothing relies on the pointer afterwards. A null
    // pointer becomes nullopt, which keeps a failed read apart from an empty file.
    got.emplace_back(address, bytes ? std::optional<std::string>(std::string(bytes->begin(), bytes->end()))
                                    : std::nullopt);
  };
  manager_->LoadHybridForStreamAOT(Packaged() + "/ABH/a.dll.bytes", receiver);
  manager_->LoadHybridForStreamAOT(Packaged() + "/ABH/missing.dll.bytes", receiver);
  manager_->LoadHybridForStreamHOT(Packaged() + "/ABH/h.dll.bytes", receiver);
  ASSERT_TRUE(FramesUntil([&] { return got.size() == 3; }));
  // Keyed by address, because the three answers may arrive in any order.
  std::map<std::string, std::optional<std::string>> byAddress(got.begin(), got.end());
  EXPECT_EQ(byAddress[Packaged() + "/ABH/a.dll.bytes"], "AOT");
  EXPECT_EQ(byAddress[Packaged() + "/ABH/missing.dll.bytes"], std::nullopt);
  EXPECT_EQ(byAddress[Packaged() + "/ABH/h.dll.bytes"], "HOT");
}

TEST_F(ManagerTasksTest, TheInstanceAndTheLinkEndWithTheComponent) {
  EXPECT_EQ(hybrid::ABUpdateManager::Inst(), manager_);
  // Destroys the component within the call. manager_ dangles from here on and must not be used;
  // TearDown does not touch it.
  host::DestroyImmediate(manager_->gameObject());
  EXPECT_EQ(hybrid::ABUpdateManager::Inst(), nullptr);
  EXPECT_EQ(hybrid::ChannelUpdateManagerLink::Get(), nullptr);
  // The static accessor falls back to 0.0.0 when there is no instance.
  EXPECT_EQ(hybrid::ABUpdateManager::_LocalResVersion(), "0.0.0");
}

}  // namespace
}  // namespace manager_test
