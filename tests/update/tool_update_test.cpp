// The hybrid-update program end to end against the development server:
// resumable fetches, file-by-file updates over several versions, resuming an
// interrupted update, the terminal-only progress bar and the exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devserver/dev_server.h"
#include "tests/host/platform_test_support.h"
#include "tool_update_fixture.h"

namespace {

namespace fs = std::filesystem;
using host::testing_support::ReadFile;
using host::testing_support::WriteFile;
using tool_update_test::Line;
using tool_update_test::Pattern;
using tool_update_test::RunTool;
using tool_update_test::ToolProcess;
using ToolUpdate = tool_update_test::ToolUpdateFixture;

// Drives the fetch and files subcommands as a user would and sets what the tool prints against
// what it leaves on disk and which requests the server saw. The request log is what proves a
// resume, since a complete file alone could come from a full download. State is prepared first, by
// publishing on the server or planting local files, because runs are judged after they end; the
// interruption test also watches a live process. Later tests hold the command line to its
// conventions and check that a run without a cache folder leaves nothing behind.
TEST_F(ToolUpdate, FetchResumeContinuesAPartialFile) {
  const std::string body = Pattern(300000);
  WriteFile(Tree() + "/pkg/app.apk", body);
  const std::string file = dir_ / "out/app.apk";
  WriteFile(file, body.substr(0, 100000));

  const auto result = RunTool({"fetch", server_->UrlOf("/pkg/app.apk"), file, "--resume", "--cache", Cache()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Neighbouring 1024-byte blocks of Pattern differ, so parts joined one block off would not
  // compare equal.
  EXPECT_EQ(ReadFile(file), body);
  const auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The last 1024 bytes of the partial file are fetched again.
  EXPECT_EQ(requests[0].range, "bytes=98976-");
  // 206 is Partial Content: the server honoured the range that starts at 100000 - 1024 = 98976.
  EXPECT_EQ(requests[0].status, 206);
  EXPECT_NE(result.out.find("saved " + file), std::string::npos) << result.out;
  // Not a terminal: no progress bar.
  EXPECT_EQ(result.err.find('\r'), std::string::npos);
}

TEST_F(ToolUpdate, FetchWithoutResumeStartsOver) {
  const std::string body = Pattern(50000);
  WriteFile(Tree() + "/pkg/app.apk", body);
  const std::string file = dir_ / "out/app.apk";
  // The old file is longer than the new body, 70000 against 50000 bytes, so a missing truncation
  // would leave a tail of x.
  WriteFile(file, std::string(70000, 'x'));
  const auto result = RunTool({"fetch", server_->UrlOf("/pkg/app.apk"), file, "--cache", Cache()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(ReadFile(file), body);
  ASSERT_EQ(server_->Requests().size(), 1u);
  EXPECT_EQ(server_->Requests()[0].range, "bytes=0-");
}

TEST_F(ToolUpdate, FetchGivesUpWithTheErrorText) {
  const std::string file = dir_ / "out/none.apk";
  const auto result = RunTool({"fetch", server_->UrlOf("/pkg/none.apk"), file, "--tries", "3", "--cache", Cache()});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("HTTP/1.1 404 Not Found"), std::string::npos) << result.err;
  // For fetch an attempt is a single request, so --tries 3 gives three; a 404 does not cut the
  // attempts short.
  EXPECT_EQ(server_->CountRequests("/pkg/none.apk"), 3u);
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(ToolUpdate, FilesFromAToC) {
  PublishThreeVersions();
  // Planted so that the mode 2 line of 1.0.2 has a file to remove.
  WriteFile(LocalFile("gone.txt"), "to delete");
  const auto result = RunTool(FilesArgs("1.0.1", "1.0.3"));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(ReadFile(LocalFile("cfg/a.txt")), "a-v2");
  EXPECT_EQ(ReadFile(LocalFile("b.bin")), "b-v0003");
  EXPECT_EQ(ReadFile(LocalFile("big/c.bin")), Pattern(200000));
  EXPECT_FALSE(fs::exists(LocalFile("gone.txt")));
  // old.txt belongs to 1.0.1, which --from declares as already there, so it is not fetched even
  // though it is absent.
  EXPECT_FALSE(fs::exists(LocalFile("old.txt")));
  EXPECT_EQ(server_->CountRequests("/ab_ad/Res/1.0.1"), 0u);
  // 1.0.3 lists b.bin again, so fetching the 1.0.2 copy would be wasted.
  EXPECT_EQ(server_->CountRequests("/ab_ad/Res/1.0.2/b.bin"), 0u);
  EXPECT_EQ(server_->CountRequests("/ab_ad/Res/1.0.3/b.bin"), 1u);
  EXPECT_FALSE(fs::exists(History()));
  // The sizes that VersionList.txt gives for the two versions add up to 200 + 300 = 500 bytes, and
  // 500 / 1024 is 0.49 KB.
  EXPECT_NE(result.out.find("updating 1.0.1 -> 1.0.3: 1.0.2 1.0.3 (0.49 KB in the version list)"), std::string::npos)
      << result.out;
  // The three are cfg/a.txt, b.bin and big/c.bin: b.bin counts once, the removed gone.txt not at
  // all.
  EXPECT_NE(result.out.find("updated to 1.0.3: 3 files"), std::string::npos) << result.out;
  EXPECT_EQ(result.err.find('\r'), std::string::npos);
}

TEST_F(ToolUpdate, FilesFailureShowsTheLayersErrorText) {
  PublishThreeVersions();
  fs::remove(Tree() + "/ab_ad/Res/1.0.3/big/c.bin");
  const auto result = RunTool(FilesArgs("1.0.1", "1.0.3"));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("Url : " + Base() + "/ab_ad/Res/1.0.3/big/c.bin \n Error: HTTP/1.1 404 Not Found"),
            std::string::npos)
      << result.err;
  // What finished stays, with the history for the next run.
  EXPECT_EQ(ReadFile(LocalFile("cfg/a.txt")), "a-v2");
  EXPECT_TRUE(fs::exists(History()));
}

TEST_F(ToolUpdate, InterruptedFilesRunResumes) {
  WriteFile(Tree() + "/VersionList.txt", "1.0.1\n");
  std::string list;
  for (int i = 0; i < 20; ++i) {
    const std::string name = (i < 8 ? "a/" : "b/") + std::to_string(i) + ".txt";
    // A file's content is its own name, which gives the length for the list and lets the last loop
    // check the files without a table.
    list += Line(name, name.size(), 0);
    Publish("1.0.1", name, name);
  }
  PublishList("1.0.1", list);
  server_->AddFault("/ab_ad/Res/1.0.1/b/*:stall=0");

  {
    // Inside a block so that the process object is gone before the second run. If an assertion
    // returns early, its destructor kills the child.
    ToolProcess tool(FilesArgs("1.0.0", "1.0.1"), false);
    ASSERT_TRUE(tool.started());
    // Header and the eight a files recorded; the b files hang.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::size_t lines = 0;
    while (std::chrono::steady_clock::now() < until) {
      const std::string history = fs::exists(History()) ? ReadFile(History()) : std::string();
      lines = static_cast<std::size_t>(std::count(history.begin(), history.end(), '\n'));
      // One header line plus eight a files gives 9. The b files cannot add more, as they stall
      // before their first byte.
      if (lines == 9) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(lines, 9u);
    tool.Signal(SIGTERM);
    const auto result = tool.Wait();
    // Death by SIGTERM itself would give 128 + 15 = 143 from Wait. 130 shows that the tool caught
    // the signal and ended in its own way.
    EXPECT_EQ(result.exitCode, 130) << result.err;
    EXPECT_NE(result.err.find("run again to resume"), std::string::npos) << result.err;
  }
  // Drops the rule for new requests first, then frees those still hanging. The log is emptied so
  // that the counts below belong to the second run.
  server_->ClearFaults();
  server_->ReleaseStalls();
  server_->ClearRequests();

  const auto result = RunTool(FilesArgs("1.0.0", "1.0.1"));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(server_->CountRequests("/ab_ad/Res/1.0.1/a/"), 0u);
  EXPECT_EQ(server_->CountRequests("/ab_ad/Res/1.0.1/b/"), 12u);
  for (int i = 0; i < 20; ++i) {
    const std::string name = (i < 8 ? "a/" : "b/") + std::to_string(i) + ".txt";
    EXPECT_EQ(ReadFile(LocalFile(name)), name);
  }
  EXPECT_FALSE(fs::exists(History()));
}

TEST_F(ToolUpdate, ProgressBarOnlyOnATerminal) {
  PublishThreeVersions();
  const auto result = RunTool(FilesArgs("1.0.1", "1.0.3"), /*onTerminal=*/true);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The bar redraws its line on standard error with "\r": brackets,
  // percent, the layer's size and speed texts.
  EXPECT_NE(result.err.find("\r["), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("100%"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(" KB / "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("B/S"), std::string::npos) << result.err;
  EXPECT_NE(result.out.find("updated to 1.0.3"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find('\r'), std::string::npos) << result.out;

  const std::string body = Pattern(80000);
  WriteFile(Tree() + "/pkg/app.apk", body);
  const std::string file = dir_ / "out/app.apk";
  const auto fetch = RunTool({"fetch", server_->UrlOf("/pkg/app.apk"), file, "--cache", Cache()}, true);
  ASSERT_EQ(fetch.exitCode, 0) << fetch.err;
  EXPECT_EQ(ReadFile(file), body);
  EXPECT_NE(fetch.err.find("\r["), std::string::npos) << fetch.err;
}

TEST_F(ToolUpdate, UsageErrors) {
  EXPECT_EQ(RunTool({}).exitCode, 2);
  EXPECT_EQ(RunTool({"files", "--server", Base()}).exitCode, 2);
  const auto badVersion = RunTool(FilesArgs("one", "1.0.3"));
  EXPECT_EQ(badVersion.exitCode, 2);
  EXPECT_NE(badVersion.err.find("not a version: \"one\""), std::string::npos) << badVersion.err;
  EXPECT_EQ(RunTool({"fetch", "--tries", "-1", "u", "f"}).exitCode, 2);
  EXPECT_EQ(RunTool({"--help"}).exitCode, 0);
}

TEST_F(ToolUpdate, NothingToDoAndUnknownTarget) {
  PublishThreeVersions();
  const auto same = RunTool(FilesArgs("1.0.3", "1.0.3"));
  EXPECT_EQ(same.exitCode, 0) << same.err;
  EXPECT_NE(same.out.find("nothing to update"), std::string::npos) << same.out;
  // 2.0 is a well-formed version that the server lacks, so the run fails with 1, where "one" in
  // UsageErrors is bad usage and gives 2.
  const auto unknown = RunTool(FilesArgs("1.0.3", "2.0"));
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_NE(unknown.err.find("the server has no version 2.0: the newest in " + Base() + "/VersionList.txt is 1.0.3"),
            std::string::npos)
      << unknown.err;
  EXPECT_EQ(unknown.out.find("updated"), std::string::npos) << unknown.out;
  // Covers both runs: VersionList.txt alone settles them, so no list or file below ab_ad is asked
  // for.
  EXPECT_EQ(server_->CountRequests("/ab_ad/"), 0u);
}


namespace tool_update_conventions_test {

std::size_t LinesIn(const std::string& text) {
  // Counts newlines, so a message without its closing newline would give 0 instead of 1.
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(ToolUpdate, HelpListsEveryOptionWithItsDefaultAndTheExitCodes) {
  struct Case {
    std::vector<std::string> args;
    std::vector<const char*> texts;
  };
  const std::vector<const char*> exitCodes = {"Exit codes:", "0    done", "1    the download or update failed",
                                              "2    bad usage", "130  interrupted"};
  const Case cases[] = {
      {{"--help"}, {"fetch", "files", "--version"}},
      {{"-h"}, {"fetch", "files"}},
      {{"fetch", "--help"},
       {"URL", "FILE", "--resume", "--tries", "=20", "--settings", "=none", "--cache", "=a private temporary folder", "--verbose"}},
      {{"files", "-h"},
       {"--server", "--persistent", "--from", "LocalVersion.txt", "--to", "=the newest", "--force", "--tries", "=5",
        "--settings", "connectSeconds 10", "--cache", "--verbose"}},
  };
  for (const Case& c : cases) {
    const auto result = RunTool(c.args);
    const std::string name = c.args.size() > 1 ? c.args[0] + " " + c.args[1] : c.args[0];
    EXPECT_EQ(result.exitCode, 0) << name;
    EXPECT_EQ(result.err, "") << name;
    for (const char* text : c.texts) EXPECT_NE(result.out.find(text), std::string::npos) << name << ": " << text;
    for (const char* text : exitCodes) EXPECT_NE(result.out.find(text), std::string::npos) << name << ": " << text;
  }
  const auto version = RunTool({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // rfind with position 0 can match at the start alone, so this tests for a prefix.
  EXPECT_EQ(version.out.rfind("hybrid-update ", 0), 0u) << version.out;
  EXPECT_EQ(LinesIn(version.out), 1u) << version.out;
}

TEST_F(ToolUpdate, UsageErrorsAreOneLineWithExitTwo) {
  WriteFile(dir_ / "notjson.json", "{");
  // Well-formed JSON with a value out of range, so it gets past the parser and fails at the limit
  // check; notjson.json fails before that.
  WriteFile(dir_ / "badlimit.json", R"({"deployment": {"transferLimits": {"connectSeconds": -1}}})");
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  };
  // The old name --data is tried with a separate value and with =, as both spellings have to lead
  // to the renaming hint.
  const Case cases[] = {
      {{}, "subcommand is required"},
      {{"explode"}, "explode"},
      {{"files", "--server", Base()}, "--persistent is required"},
      {{"files", "--server", Base(), "--data", Data()},
       "--data was renamed: the persistent data folder is --persistent"},
      {{"files", "--data=" + Data()}, "--data was renamed"},
      {{"files", "--server", Base(), "--persistent", Data(), "--from", "one"}, "not a version: \"one\""},
      {{"files", "--server", Base(), "--persistent", Data(), "--tries", "0"}, "--tries"},
      {{"files", "--server", Base(), "--persistent", Data(), "--settings", dir_ / "none.json"}, "--settings"},
      {{"files", "--server", Base(), "--persistent", Data(), "--settings", dir_ / "notjson.json"}, "notjson.json"},
      {{"files", "--server", Base(), "--persistent", Data(), "--settings", dir_ / "badlimit.json"},
       "\"transferLimits\".connectSeconds must be a number of seconds above 0"},
      {{"fetch", "--tries", "-1", "u", "f"}, "--tries"},
      {{"fetch", "u"}, "FILE is required"},
  };
  for (const Case& c : cases) {
    const auto result = RunTool(c.args);
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    EXPECT_EQ(result.exitCode, 2) << name;
    EXPECT_EQ(LinesIn(result.err), 1u) << name << ": " << result.err;
    EXPECT_EQ(result.err.rfind("hybrid-update: ", 0), 0u) << name << ": " << result.err;
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << name << ": " << result.err;
    EXPECT_EQ(result.out, "") << name;
  }
  // Holds for the whole table: bad usage is found before anything is sent, also in the cases that
  // name a running server.
  EXPECT_EQ(server_->Requests().size(), 0u);
}

}  // namespace tool_update_conventions_test

}  // namespace

namespace tool_update_private_cache_test {

// Without --cache the run keeps its log files in a private temporary folder
// that is gone when it ends: nothing is left in the temporary folder.
TEST_F(ToolUpdate, WithoutACacheFolderNothingIsLeftInTheTemporaryFolder) {
  // Lies within the test's own folder, so that other programs' files in the shared temporary
  // folder cannot upset the emptiness check.
  const fs::path tmp = dir_.path() / "tmp";
  fs::create_directories(tmp);
  const char* old = std::getenv("TMPDIR");
  // Copied, because the setenv below may invalidate the pointer from getenv.
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  WriteFile(Tree() + "/pkg/app.apk", "package bytes");
  const std::string file = (dir_.path() / "app.apk").string();
  const auto result = RunTool({"fetch", server_->UrlOf("/pkg/app.apk"), file});
  // The child got its environment when it was spawned, so TMPDIR can go back before the checks. If
  // it was not set before, it is removed, since an empty value is not the same as none.
  if (old) ::setenv("TMPDIR", saved.c_str(), 1); else ::unsetenv("TMPDIR");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(fs::exists(file));
  // The message is built when the check fails; the folder then has an entry, so the iterator can
  // be dereferenced.
  EXPECT_TRUE(fs::is_empty(tmp)) << fs::directory_iterator(tmp)->path();
}

}  // namespace tool_update_private_cache_test
