// hybrid-check as its users meet it: the built program against a
// development server, with its usage errors, help, problems, folder options,
// temporary folders and Ctrl-C.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "devserver/dev_server.h"
#include "host/time/wall_clock.h"
#include "tests/channel/version_test_support.h"

// POSIX leaves it to the program to declare this variable; Start copies the inherited environment
// from it.
extern char** environ;

namespace version_test {
namespace {

// Holds what one finished run left behind. An exitCode of -1 means the program did not end by
// exiting, for example because a signal killed it.
struct CheckRun {
  int exitCode = -1;
  std::string out;
  std::string err;
  // parse throws on text that is not JSON, so this suits runs that print a result, not usage
  // errors or an interrupted run, whose output is empty.
  nlohmann::json Json() const { return nlohmann::json::parse(out); }
  std::string Problems() const { return Json()["problems"].dump(); }
};

class ToolCheckCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing program fails the test here instead of skipping it, and the server is then not
    // started.
    ASSERT_TRUE(std::filesystem::exists(Tool())) << "build the hybrid-check target first: " << Tool();
    std::filesystem::create_directories(dir_.path() / "server/ab_ad/qzthy");
    std::filesystem::create_directories(dir_.path() / "tmp");
    devserver::DevServerOptions o;
    o.root = dir_.path() / "server";
    // An empty log function keeps the server's request lines out of the test output.
    o.log = [](std::string_view) {};
    server_.emplace(std::move(o));
    server_->Start();
  }

  static std::string Tool() { return std::string(HYBRID_BINARY_DIR) + "/hybrid-check"; }
  // Writes the bytes unchanged, which lets a test serve a file in the wrong encoding; PutUpdate
  // converts to UTF-16 first.
  void PutRaw(const std::string& path, const std::string& bytes) { WriteFile(dir_ / ("server/" + path), bytes); }
  void PutUpdate(std::string_view text) { PutRaw("ab_ad/qzthy/Update.ini", Utf16(text)); }
  std::string Address() const { return server_->HostAndPort(); }

  // Starts the program with TMPDIR pointing at the test's own folder, so
  // what it leaves behind there can be seen.
  pid_t Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv{Tool()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    // The pointers refer into the strings of argv, so argv must be complete before this loop and
    // must stay unchanged until posix_spawn has returned.
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<std::string> env{"TMPDIR=" + (dir_ / "tmp")};
    // An inherited TMPDIR is dropped, so the child sees a single definition, the one placed first
    // above.
    for (char** e = environ; *e != nullptr; ++e)
      if (std::string_view(*e).rfind("TMPDIR=", 0) != 0) env.emplace_back(*e);
    std::vector<char*> cenv;
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = dir_ / "stdout.txt";
    const std::string err = dir_ / "stderr.txt";
    // Both files have fixed names and are truncated at each start, so a second run in the same
    // test replaces the first one's output. Two programs must not run at once within a test.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns one.
    EXPECT_EQ(posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  CheckRun Wait(pid_t pid) {
    CheckRun run;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Death by a signal gives -1, so an exit code of 130 proves that the program handled the
    // interrupt and exited by itself.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(dir_ / "stdout.txt");
    run.err = ReadFile(dir_ / "stderr.txt");
    return run;
  }
  CheckRun Run(const std::vector<std::string>& args) { return Wait(Start(args)); }

  bool TmpIsEmpty() const { return std::filesystem::is_empty(dir_.path() / "tmp"); }

  // Declared before server_ so that it is destroyed after it: the server is gone before the folder
  // it serves is removed.
  TempDir dir_;
  std::optional<devserver::DevServer> server_;
};

// The smallest content the tests treat as complete: one server, one package record and one
// resource record. The server's last field carries the opening date, 2024, 3 and 7 between
// placeholders.
constexpr const char* kGoodUpdate =
    "[Server]\n1-A-Alpha-h-1-8-n-G-1-1-English-2024{0}3{1}7{2}\n"
    "[apk]\n1.0.0-u-f-v-s-m-p\n[ResVer]\n1.0.0-u\n";

TEST_F(ToolCheckCliTest, UsageErrorsExitTwoWithOneLineThatSaysWhy) {
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  };
  const Case cases[] = {
      {{}, "--update-url is required"},
      {{"--update-url", ""}, "--update-url: the address is empty"},
      {{"--update-url", "http://"}, "--update-url: the address is empty"},
      {{"--update-url", "https://cdn.example/game"}, "give the address as host[:port][/path]"},
      {{"--update-url", "x", "--notice-url", "ftp://x"}, "--notice-url: \"ftp://x\": give the address as"},
      {{"--update-url", "x", "--app-version", "abc"}, "--app-version: not a version: \"abc\""},
      {{"--update-url", "x", "--res-version", "1"}, "--res-version: not a version: \"1\""},
      {{"--update-url", "x", "--language", "english"},
       "--language: not a language: \"english\" (one of Simplified, Traditional, English, Thai"},
      {{"--update-url", "x", "--data", "/nonexistent/data"}, "--data"},
      {{"--update-url", "x", "--persistent", "/nonexistent/p"}, "--persistent"},
      {{"--update-url", "x", "--frobnicate"}, "--frobnicate"},
  };
  for (const Case& c : cases) {
    const CheckRun run = Run(c.args);
    EXPECT_EQ(run.exitCode, 2) << c.reason;
    EXPECT_EQ(run.out, "") << c.reason;
    // rfind with position 0 is a prefix test: it matches at the very start of the text or not at
    // all.
    EXPECT_EQ(run.err.rfind("hybrid-check: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    // Exactly one newline means the reason stands on a single line, with no usage text after it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  // None of the rejected command lines leaves a temporary folder behind.
  EXPECT_TRUE(TmpIsEmpty());
}

TEST_F(ToolCheckCliTest, HelpListsEveryOptionWithItsDefaultAndTheExitCodes) {
  for (const char* flag : {"--help", "-h"}) {
    const CheckRun run = Run({flag});
    EXPECT_EQ(run.exitCode, 0);
    for (const char* part : {"--update-url", "--notice-url", "--app-version", "--res-version", "--language", "--data",
                             "--persistent", "--cache", "--version", "(default: 0.0.0)", "(default: Simplified)",
                             "(default: the update address)", "Exit codes: 0 done", "2 bad usage",
                             "3 the private Update.ini could not be fetched", "4 it was fetched but names no",
                             "130 interrupted"}) {
      EXPECT_NE(run.out.find(part), std::string::npos) << flag << " lacks " << part;
    }
    // Help was asked for, so it goes to standard output and leaves standard error empty.
    EXPECT_EQ(run.err, "");
  }
  const CheckRun version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("hybrid-check ", 0), 0u) << version.out;
}

TEST_F(ToolCheckCliTest, WhatIsWrongWithTheFileIsAProblem) {
  // The text in UTF-8: nothing parses, and the file's encoding is named.
  PutRaw("ab_ad/qzthy/Update.ini", kGoodUpdate);
  CheckRun run = Run({"--update-url", Address()});
  // Exit code 4 and not 3: the file was fetched, but no package or resource record could be read
  // from it.
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_NE(run.Problems().find("Update.ini looks like UTF-8 text"), std::string::npos) << run.Problems();
  EXPECT_NE(run.Problems().find("must be UTF-16 little-endian"), std::string::npos);
  EXPECT_NE(run.err.find("names no [apk] and no [ResVer] record"), std::string::npos) << run.err;

  // Seven bytes cannot be a whole number of UTF-16 units, and 0x80 cannot start a UTF-8 character,
  // so neither encoding fits.
  PutRaw("ab_ad/qzthy/Update.ini", std::string("\x80\xFF\xC3\x28\x01\x02\x03", 7));
  run = Run({"--update-url", Address()});
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_NE(run.Problems().find("Update.ini is not UTF-16 text"), std::string::npos) << run.Problems();

  PutRaw("ab_ad/qzthy/Update.ini", "");
  run = Run({"--update-url", Address()});
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_NE(run.Problems().find("Update.ini is empty"), std::string::npos) << run.Problems();

  // A misspelt section and a second package record.
  PutUpdate(std::string(kGoodUpdate) + "[Sever]\n2-A-B-h-1-8-n\n[apk]\n2.0.0-u-f-v-s-m-p\n");
  run = Run({"--update-url", Address()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The later of the two package records wins: 2.0.0 replaces the 1.0.0 of kGoodUpdate.
  EXPECT_EQ(run.Json()["m_apkVersion"]["Version"], "2.0.0");
  EXPECT_NE(run.Problems().find("skipped section [Sever]: not a known section"), std::string::npos) << run.Problems();
  // The problems are searched as dumped JSON, where a quote inside a string is written with a
  // backslash, hence the doubled escaping.
  EXPECT_NE(run.Problems().find("duplicate record: line \\\"2.0.0-u-f-v-s-m-p\\\" of [apk]"), std::string::npos)
      << run.Problems();
  // Two problems in total, so the server line inside the skipped section is not reported
  // separately.
  EXPECT_EQ(run.Json()["problems"].size(), 2u) << run.Problems();
}

TEST_F(ToolCheckCliTest, AGoodFileHasNoProblemsWithoutADataFolder) {
  // The opening dates need the start-up strings: the tool brings its own.
  PutUpdate(kGoodUpdate);
  PutRaw("ab_ad/qzthy/Notice.ini", Utf16("[Info]\nNews\nTitle\n"));
  // The same start field gives a different date text per language. The Chinese literal is split
  // before its digits because a hex escape would otherwise take the following 3 or 7 as part of
  // itself.
  for (const auto& [language, date] :
       {std::pair{"English", "Mar 7, 2024"}, std::pair{"Simplified", "2024\xE5\xB9\xB4" "3\xE6\x9C\x88" "7\xE6\x97\xA5"},
        std::pair{"German", "2024-3-7"}}) {
    const CheckRun run = Run({"--update-url", Address(), "--language", language});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json j = run.Json();
    EXPECT_EQ(j["problems"], nlohmann::json::array()) << language;
    EXPECT_EQ(j["servers"][0]["strStartTime"], date) << language;
    EXPECT_EQ(run.err, "");
  }
  EXPECT_TRUE(TmpIsEmpty());
}

TEST_F(ToolCheckCliTest, PersistentAndCacheFoldersMeanWhatTheyMeanForThePlayer) {
  PutUpdate(kGoodUpdate);
  // URL.txt of the persistent folder redirects the update address.
  const std::string persistent = dir_ / "dep/persistent";
  const std::string cache = dir_ / "dep/cache";
  WriteFile(persistent + "/Config/URL.txt", "[UPDATEINIURL]\n" + Address() + "\n");
  std::filesystem::create_directories(cache);
  // The server does not listen at the address given here, so exit code 0 and the one server entry
  // prove that URL.txt was followed.
  const CheckRun run =
      Run({"--update-url", "127.0.0.1:1", "--persistent", persistent, "--cache", cache});
  ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
  EXPECT_EQ(run.Json()["servers"].size(), 1u);
  // The daily log stays in the named cache folder.
  bool logged = false;
  // The search is recursive because only the file name is checked, not its place below the cache
  // folder.
  for (const auto& e : std::filesystem::recursive_directory_iterator(cache))
    if (e.path().filename() == "Log.txt") logged = true;
  EXPECT_TRUE(logged);
  EXPECT_TRUE(TmpIsEmpty());
}

TEST_F(ToolCheckCliTest, NoSourceLocationReachesTheUser) {
  // A data directory without a record for the language: the layer's check
  // fails with its location, which the user never sees.
  PutUpdate(kGoodUpdate);
  // The table has a single row, for English, so asking for German below finds no record.
  WriteFile(dir_ / "data/Resources/Static/Config/MultilingualUpdateFile.txt",
            Utf16("LanguageType\tSystemLanguageList\tNoticePath\tUpdatePath\nEnglish\tEnglish\t\t\n"));
  const CheckRun run = Run({"--update-url", Address(), "--language", "German", "--data", dir_ / "data"});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_NE(run.err.find("the data directory has no multilingual update file record for German"), std::string::npos)
      << run.err;
  // The JSON still names the failed lookup; it is just the source location that must be absent.
  EXPECT_EQ(run.Json()["result"], "GetMultilingualUpdateFileByLanguage German");
  // Both streams are searched, since a location could leak through the JSON as well as through the
  // error line.
  for (const std::string& text : {run.out, run.err}) {
    for (const char* internal : {".cpp", "[CHECK]", "hybrid/"}) EXPECT_EQ(text.find(internal), std::string::npos) << text;
  }
}

TEST_F(ToolCheckCliTest, CtrlCEndsTheCheckAndRemovesItsTemporaryFolder) {
  PutUpdate(kGoodUpdate);
  server_->AddFault("*Update.ini:stall=0,stall_for=30");
  // Start is used instead of Run because Run would wait for the program to end, and the signal has
  // to arrive while it is working.
  const pid_t pid = Start({"--update-url", Address()});
  // Waiting until the server holds a stalled request makes sure the interrupt comes in the middle
  // of the download, not before the program is ready for it.
  ASSERT_TRUE(server_->WaitForStalls(1, std::chrono::seconds(30)));
  EXPECT_FALSE(TmpIsEmpty());  // the temporary deployment exists while it runs
  ::kill(pid, SIGINT);
  const CheckRun run = Wait(pid);
  EXPECT_EQ(run.exitCode, 130);
  EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
  // An interrupted check prints no partial JSON.
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(TmpIsEmpty());
}

}  // namespace
}  // namespace version_test
