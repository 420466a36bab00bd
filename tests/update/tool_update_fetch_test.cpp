// hybrid-update fetch as its users meet it: a failed download never touches
// the user's file, a path that cannot be written fails at once with the
// system's reason, empty files, bounded waits for the first byte and a full
// disk said once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/host/platform_test_support.h"
#include "tool_update_fixture.h"

namespace {

namespace fs = std::filesystem;
using host::testing_support::ReadFile;
using host::testing_support::WriteFile;
using tool_update_test::CanUsePrivateMounts;
using tool_update_test::CountOf;
using tool_update_test::Pattern;
using tool_update_test::RunTool;
using tool_update_test::RunToolMounted;
using tool_update_test::ShellQuoted;
using ToolFetch = tool_update_test::ToolUpdateFixture;

// Directory iteration has no fixed order, so the names are sorted to compare with a plain list.
// Looking at the whole folder reveals a temporary file left beside the target, whatever its name.
std::vector<std::string> FetchFolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}


TEST_F(ToolFetch, AFailedFetchLeavesTheUsersFileAsItWas) {
  const std::string file = dir_ / "out/app.apk";
  WriteFile(file, "the user's own file");
  // The server answers 404.
  const auto missing =
      RunTool({"fetch", server_->UrlOf("/pkg/none.apk"), file, "--tries", "2", "--cache", Cache()});
  // The attempts are used up before the tool gives up, and the message has to say both why it
  // failed and that the file is unchanged, so the user need not check.
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("404 Not Found"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find(file + " is unchanged"), std::string::npos) << missing.err;
  EXPECT_EQ(ReadFile(file), "the user's own file");
  // Nothing unreachable either.
  const auto away = RunTool({"fetch", "http://127.0.0.1:1/app.apk", file, "--tries", "2", "--cache", Cache()});
  EXPECT_EQ(away.exitCode, 1);
  EXPECT_EQ(ReadFile(file), "the user's own file");
  // No temporary file stays behind.
  EXPECT_EQ(FetchFolderEntries(dir_ / "out"), std::vector<std::string>{"app.apk"});

  // A whole download replaces the file.
  const std::string body = Pattern(60000);
  WriteFile(Tree() + "/pkg/app.apk", body);
  // The same target is fetched once more after the two failures, which shows that they left
  // nothing behind that hinders a later download.
  const auto ok = RunTool({"fetch", server_->UrlOf("/pkg/app.apk"), file, "--cache", Cache()});
  ASSERT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_EQ(ReadFile(file), body);
  EXPECT_EQ(FetchFolderEntries(dir_ / "out"), std::vector<std::string>{"app.apk"});
  // with the permissions of a new file, not those of a private temporary one
  EXPECT_NE(fs::status(file).permissions() & fs::perms::others_read, fs::perms::none);
}

TEST_F(ToolFetch, AnInterruptedFetchLeavesTheUsersFileAsItWas) {
  const std::string file = dir_ / "out/app.apk";
  WriteFile(file, "the user's own file");
  WriteFile(Tree() + "/pkg/app.apk", Pattern(100000));
  server_->AddFault("/pkg/app.apk:stall=50000");
  tool_update_test::ToolProcess tool({"fetch", server_->UrlOf("/pkg/app.apk"), file, "--cache", Cache()}, false);
  ASSERT_TRUE(tool.started());
  // The server stops after 50000 of the 100000 bytes, and the test waits until it has. Without
  // this wait the signal could arrive before the download began, and the test would say nothing
  // about a half-received file.
  ASSERT_TRUE(server_->WaitForStalls(1, std::chrono::seconds(30)));
  tool.Signal(SIGINT);
  const auto result = tool.Wait(std::chrono::seconds(30));
  // 130 is 128 plus 2, the number of SIGINT, as shells report a program ended by Ctrl-C.
  EXPECT_EQ(result.exitCode, 130) << result.err;
  EXPECT_NE(result.err.find("interrupted; " + file + " is unchanged"), std::string::npos) << result.err;
  EXPECT_EQ(ReadFile(file), "the user's own file");
  EXPECT_EQ(FetchFolderEntries(dir_ / "out"), std::vector<std::string>{"app.apk"});
}

TEST_F(ToolFetch, APathThatCannotBeWrittenFailsAtOnceWithTheReason) {
  WriteFile(Tree() + "/pkg/app.apk", Pattern(1000));
  WriteFile(dir_ / "plain-file", "x");
  struct Case {
    std::string file;
    const char* reason;
  };
  // The first two cases put a plain file where a folder is needed, once as the direct parent and
  // once further up, where a folder would have to be created first. A name of 256 bytes is one
  // over the usual Linux limit of 255. The last two are an empty path and a folder that already
  // exists.
  const Case cases[] = {
      {(dir_.path() / "plain-file" / "app.apk").string(), "Not a directory"},
      {(dir_.path() / "plain-file" / "sub" / "app.apk").string(), "Not a directory"},
      {(dir_.path() / std::string(256, 'n')).string(), "File name too long"},
      {"", "No such file or directory"},
      {dir_.path().string(), "is a folder"},
  };
  for (const Case& c : cases) {
    // Writing to a fresh file and continuing an existing one may open the target differently, so
    // every path is tried both ways.
    for (const bool resume : {false, true}) {
      std::vector<std::string> args{"fetch", server_->UrlOf("/pkg/app.apk"), c.file, "--cache", Cache()};
      if (resume) args.push_back("--resume");
      const auto started = std::chrono::steady_clock::now();
      const auto result = RunTool(args, false, std::chrono::seconds(20));
      // Shortened to 60 characters so that the very long name does not flood a failure message.
      const std::string name = c.file.substr(0, 60) + (resume ? " --resume" : "");
      EXPECT_FALSE(result.timedOut) << name;
      EXPECT_EQ(result.exitCode, 1) << name;
      EXPECT_NE(result.err.find(c.reason), std::string::npos) << name << ": " << result.err;
      // Five seconds is well below the 20 allowed for the run, so a tool that retries for a while
      // before giving the reason fails here even though it ends in time.
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << name;
    }
  }
  // The target is checked before the server is asked, so not one of the ten runs may have sent a
  // request for the file.
  EXPECT_EQ(server_->CountRequests("/pkg/app.apk"), 0u);
}

TEST_F(ToolFetch, AReadOnlyFolderFailsAtOnce) {
  if (!CanUsePrivateMounts()) GTEST_SKIP() << "no private mount namespaces here";
  WriteFile(Tree() + "/pkg/app.apk", Pattern(1000));
  const std::string folder = dir_ / "readonly";
  fs::create_directories(folder);
  // Permission bits would not stop a test running as root, but a read-only mount does. Binding the
  // folder onto itself first makes it a mount of its own, so the remount turns just this folder
  // read-only and not the file system around it.
  const std::string setUp = "mount --bind " + ShellQuoted(folder) + " " + ShellQuoted(folder) +
                            " && mount -o remount,bind,ro " + ShellQuoted(folder);
  for (const bool resume : {false, true}) {
    std::vector<std::string> args{"fetch", server_->UrlOf("/pkg/app.apk"), folder + "/app.apk", "--cache", Cache()};
    if (resume) args.push_back("--resume");
    const auto result = RunToolMounted(setUp, args, std::chrono::seconds(20));
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("Read-only file system"), std::string::npos) << result.err;
  }
  EXPECT_EQ(server_->CountRequests("/pkg/app.apk"), 0u);
}

TEST_F(ToolFetch, EmptyFiles) {
  WriteFile(Tree() + "/pkg/empty.bin", "");
  const std::string file = dir_ / "out/empty.bin";
  const auto fresh = RunTool({"fetch", server_->UrlOf("/pkg/empty.bin"), file, "--cache", Cache()}, false,
                             std::chrono::seconds(30));
  // A tool that waits for the first byte of a body that has none would hang, so the timeout is
  // checked before the exit code.
  ASSERT_FALSE(fresh.timedOut);
  ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::file_size(file), 0u);
  // The target now exists with zero bytes and is already complete. Resuming has to accept that
  // nothing is left to fetch instead of reporting an error.
  const auto resumed = RunTool({"fetch", server_->UrlOf("/pkg/empty.bin"), file, "--resume", "--cache", Cache()},
                               false, std::chrono::seconds(30));
  ASSERT_FALSE(resumed.timedOut);
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_EQ(fs::file_size(file), 0u);
}

TEST_F(ToolFetch, NoAnswerBeforeTheFirstByteCountsAsAFailedAttempt) {
  WriteFile(Tree() + "/pkg/app.apk", Pattern(5000));
  const std::string file = dir_ / "out/app.apk";
  // The server never answers: every attempt ends after the connect limit.
  server_->AddFault("/pkg/app.apk:delay=1000");
  // The connect limit of 0.5 s runs out before the first-byte limit of 1 s, so the message has to
  // name 0.5 s. With two tries the server sees exactly two requests.
  const auto slow = RunTool({"fetch", server_->UrlOf("/pkg/app.apk"), file, "--tries", "2", "--cache", Cache(),
                             "--settings", SettingsWith(R"("connectSeconds": 0.5, "firstByteSeconds": 1)")},
                            false, std::chrono::seconds(30));
  ASSERT_FALSE(slow.timedOut);
  EXPECT_EQ(slow.exitCode, 1);
  EXPECT_NE(slow.err.find("no answer from the server within 0.5 s"), std::string::npos) << slow.err;
  EXPECT_EQ(server_->CountRequests("/pkg/app.apk"), 2u);
  EXPECT_FALSE(fs::exists(file));
  server_->ClearFaults();
  server_->ReleaseStalls();

  // The answer's head comes, its body does not: the first-byte limit; the
  // next attempt gets the file.
  server_->ClearRequests();
  // With times=1 the fault hits one request only: the first attempt gets the head and no body, the
  // second gets the whole file, and the third allowed try is not needed.
  server_->AddFault("/pkg/app.apk:stall=0,times=1");
  // The connect limit is raised to 5 s so that it does not end the stalled attempt before the
  // first-byte limit of 1 s can.
  const auto stalled = RunTool({"fetch", server_->UrlOf("/pkg/app.apk"), file, "--tries", "3", "--cache", Cache(),
                                "--settings", SettingsWith(R"("connectSeconds": 5, "firstByteSeconds": 1)")},
                               false, std::chrono::seconds(30));
  ASSERT_FALSE(stalled.timedOut);
  EXPECT_EQ(stalled.exitCode, 0) << stalled.err;
  EXPECT_EQ(ReadFile(file), Pattern(5000));
  EXPECT_EQ(server_->CountRequests("/pkg/app.apk"), 2u);
}

TEST_F(ToolFetch, AServerWithoutALengthIsNamedAsSuch) {
  WriteFile(Tree() + "/pkg/app.apk", Pattern(5000));
  // A chunked answer carries no Content-Length, so the tool cannot know how much to expect. It has
  // to name that as the cause.
  server_->AddFault("/pkg/app.apk:chunked=1");
  const auto result = RunTool({"fetch", server_->UrlOf("/pkg/app.apk"), dir_ / "out/app.apk", "--tries", "2",
                               "--cache", Cache()},
                              false, std::chrono::seconds(30));
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("the server sends the file without its length (no Content-Length)"), std::string::npos)
      << result.err;
  // The user is not to be sent looking in the wrong place, so neither the general message about
  // refused data nor any mention of the disk may appear.
  EXPECT_EQ(result.err.find("refused the data"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("disk"), std::string::npos) << result.err;
}

TEST_F(ToolFetch, AFullDiskIsSaidOnce) {
  if (!CanUsePrivateMounts()) GTEST_SKIP() << "no private mount namespaces here";
  WriteFile(Tree() + "/pkg/big.bin", Pattern(600000));
  const std::string folder = dir_ / "small";
  fs::create_directories(folder);
  // The file system holds 256 KiB, or 262144 bytes, so the 600000 bytes of the download cannot
  // fit. The mount is made anew for each run, so the second pass also begins with an empty folder.
  const std::string setUp = "mount -t tmpfs -o size=256k none " + ShellQuoted(folder);
  for (const bool resume : {false, true}) {
    // The cache is placed on the same small file system, so whatever the tool stores there meets
    // the same limit as the target.
    std::vector<std::string> args{"fetch", server_->UrlOf("/pkg/big.bin"), folder + "/big.bin", "--cache",
                                  folder + "/cache"};
    if (resume) args.push_back("--resume");
    const auto result = RunToolMounted(setUp, args, std::chrono::seconds(60));
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitCode, 1);
    // The full disk can be noticed at several points of one download; the user still has to read
    // about it exactly once.
    EXPECT_EQ(CountOf(result.err, "the disk is full"), 1u) << result.err;
    EXPECT_EQ(CountOf(result.err, "\n"), 1u) << result.err;  // one line, no warnings of the layer
    EXPECT_EQ(result.err.find("refused the data"), std::string::npos) << result.err;
  }
}

}  // namespace
