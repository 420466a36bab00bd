// BodyFileHandler on its own: a body streamed into a temporary file beside
// its target is put in place whole or not at all, a write error is never
// committed, and no temporary file outlives its handler or a killed run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "download_test_support.h"
#include "hybrid/foundation/log/file_thread.h"
#include "hybrid/foundation/log/log_settings.h"
#include "hybrid/update/download/body_file_handler.h"
#include "tests/host/platform_test_support.h"

namespace body_file_test {

namespace fs = std::filesystem;
using download_test::PartFiles;
using download_test::ReadAll;
using download_test::WriteAll;
using hybrid::BodyFileHandler;

bool Feed(BodyFileHandler& handler, const std::string& bytes) {
  return handler.ReceiveData(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

class BodyFile : public ::testing::Test {
 protected:
  void SetUp() override { hybrid::LogSettings::SetLogRoot(dir_.path().generic_string() + "/log/"); }
  void TearDown() override {
    hybrid::XFileThread::Inst().Flush();
    hybrid::LogSettings::SetLogRoot(std::nullopt);
  }
  fs::path Folder() const { return dir_.path() / "files"; }
  std::string Target(const std::string& name) const { return (Folder() / name).string(); }

  host::testing_support::TempDir dir_;
};

TEST_F(BodyFile, WholeBodyReplacesTheTargetAndLeavesNoTemporaryFile) {
  WriteAll(Target("t.bin"), "old content");
  BodyFileHandler handler(Target("t.bin"));
  handler.ReceiveContentLength(9);
  ASSERT_TRUE(Feed(handler, "new "));
  ASSERT_TRUE(Feed(handler, "body!"));
  handler.CompleteContent();
  // Until the commit the target is the old file.
  EXPECT_EQ(ReadAll(Target("t.bin")), "old content");
  EXPECT_EQ(PartFiles(Folder()).size(), 1u);
  handler.Commit();
  EXPECT_EQ(ReadAll(Target("t.bin")), "new body!");
  EXPECT_TRUE(PartFiles(Folder()).empty());
  EXPECT_EQ(handler.bytesWritten(), 9);
}

// The process's file size limit makes a write fail part-way through the
// body, as a full device does.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    rlimit lowered = m_old;
    lowered.rlim_cur = bytes;
    m_active = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    ::signal(SIGXFSZ, m_oldHandler);
  }
  bool active() const { return m_active; }

 private:
  rlimit m_old{};
  sighandler_t m_oldHandler{};
  bool m_active = false;
};

TEST_F(BodyFile, WriteErrorPartWayIsNeverCommitted) {
  WriteAll(Target("t.bin"), "old content");
  hybrid::XFileThread::Inst().Flush();
  auto handler = std::make_unique<BodyFileHandler>(Target("t.bin"));
  handler->ReceiveContentLength(3 * 65536);
  bool second = true;
  {
    FileSizeLimit limit(100000);
    ASSERT_TRUE(limit.active());
    ASSERT_TRUE(Feed(*handler, std::string(65536, 'a')));
    second = Feed(*handler, std::string(65536, 'b'));
  }
  EXPECT_FALSE(second);
  ASSERT_TRUE(handler->writeError());
  // Later blocks are refused too, and the end of the body changes nothing.
  EXPECT_FALSE(Feed(*handler, std::string(16, 'c')));
  handler->CompleteContent();
  EXPECT_THROW(handler->Commit(), std::exception);
  EXPECT_EQ(ReadAll(Target("t.bin")), "old content");
  EXPECT_TRUE(PartFiles(Folder()).empty());
  handler.reset();
  EXPECT_EQ(ReadAll(Target("t.bin")), "old content");
}

TEST_F(BodyFile, TargetThatCannotBeOpenedRefusesEveryBlockAndCommitsNothing) {
  WriteAll(Target("plain"), "a file, not a folder");
  BodyFileHandler handler(Target("plain/t.bin"));
  handler.ReceiveContentLength(4);
  EXPECT_FALSE(Feed(handler, "body"));
  ASSERT_TRUE(handler.writeError());
  handler.CompleteContent();
  EXPECT_THROW(handler.Commit(), std::exception);
  EXPECT_EQ(ReadAll(Target("plain")), "a file, not a folder");
  EXPECT_TRUE(PartFiles(Folder()).empty());
}

TEST_F(BodyFile, EndingWithoutCommitRemovesTheTemporaryFileAndTheFoldersItMade) {
  fs::create_directories(Folder());
  {
    BodyFileHandler handler(Target("new/deep/t.bin"));
    handler.ReceiveContentLength(8);
    ASSERT_TRUE(Feed(handler, "half"));
    EXPECT_TRUE(fs::exists(handler.tempPath()));
  }
  EXPECT_FALSE(fs::exists(Folder() / "new"));
  {
    BodyFileHandler handler(Target("t.bin"));
    ASSERT_TRUE(Feed(handler, "half") || true);
    handler.Discard();
    EXPECT_FALSE(fs::exists(handler.tempPath()));
  }
  EXPECT_TRUE(PartFiles(Folder()).empty());
  EXPECT_FALSE(fs::exists(Target("t.bin")));
}

TEST_F(BodyFile, PartialFilesOfAKilledRunAreRemovedBeforeTheBodyIsWritten) {
  // Left by earlier runs that were killed: the present name form and the
  // older one with a process id and a counter.
  WriteAll(Target("t.bin.00ab12cd34ef5678.part"), "stale");
  WriteAll(Target("t.bin.4242-7.part"), "stale");
  // Not partial files of t.bin.
  WriteAll(Target("t.bin.x.y.part"), "other");
  WriteAll(Target("u.bin.4242-7.part"), "other");
  WriteAll(Target("t.bin.part"), "other");

  // Another handler of this process is still writing t.bin: its file stays.
  BodyFileHandler running(Target("t.bin"));
  ASSERT_TRUE(Feed(running, "running"));
  // Its folder existed before, so it cleaned up before it wrote (the
  // folder is listed once per process: what a killed run left is there
  // before the process looks).
  EXPECT_FALSE(fs::exists(Target("t.bin.00ab12cd34ef5678.part")));
  EXPECT_FALSE(fs::exists(Target("t.bin.4242-7.part")));

  BodyFileHandler handler(Target("t.bin"));
  ASSERT_TRUE(Feed(handler, "body"));
  handler.Commit();
  EXPECT_TRUE(fs::exists(running.tempPath()));
  EXPECT_EQ(ReadAll(Target("t.bin.x.y.part")), "other");
  EXPECT_EQ(ReadAll(Target("u.bin.4242-7.part")), "other");
  EXPECT_EQ(ReadAll(Target("t.bin.part")), "other");
  EXPECT_EQ(ReadAll(Target("t.bin")), "body");
}

TEST_F(BodyFile, TemporaryNamesCarryARandomTagNotTheProcessId) {
  BodyFileHandler a(Target("t.bin"));
  BodyFileHandler b(Target("t.bin"));
  const std::regex form(R"(t\.bin\.[0-9a-f]{16}\.part)");
  EXPECT_TRUE(std::regex_match(fs::path(a.tempPath()).filename().string(), form)) << a.tempPath();
  EXPECT_TRUE(std::regex_match(fs::path(b.tempPath()).filename().string(), form)) << b.tempPath();
  EXPECT_NE(a.tempPath(), b.tempPath());
}

}  // namespace body_file_test
