// The hybrid-devserver program: prints where it listens, serves, applies
// command-line faults and ends cleanly on SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "devserver_test_support.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the child gets
// the environment of the test.
extern char** environ;

namespace {

using namespace devserver::testing_support;

// Each test checks that this file exists and skips itself if not, so a build without the program
// does not fail.
const std::filesystem::path kProgram = std::filesystem::path(HYBRID_BINARY_DIR) / "hybrid-devserver";

// A running program with its standard output on a pipe.
class Program {
 public:
  // Starts the program with its standard output joined to a pipe that ReadLine reads. If the pipe
  // cannot be made, the members keep their defaults and ReadLine gives empty strings.
  explicit Program(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out these actions in the order they are added. The write end must be
    // copied onto standard output before both pipe descriptors are closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);  // expected complaints
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    args.insert(args.begin(), kProgram.string());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change from here until the spawn; the
    // program name is put in front before this loop for that reason.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, kProgram.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end. Otherwise the pipe would stay open after the child
    // ended, and ReadLine would wait forever instead of seeing the end of output.
    close(fds[1]);
    out_ = fdopen(fds[0], "r");
  }
  // Covers tests that leave early, for example on a failed ASSERT: the child is killed and then
  // waited for, so neither a running program nor a zombie stays behind.
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_) fclose(out_);
  }
  // A copy would kill the same process and close the same stream a second time.
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Blocks until a line arrives. The end of output gives an empty string, just as an empty line
  // does, and a line of more than 511 characters comes back in pieces.
  std::string ReadLine() {
    char buf[512];
    if (!out_ || !fgets(buf, sizeof buf, out_)) return {};
    std::string line(buf);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }
  // Sends `signal` and returns the exit status (-1 when it did not exit).
  int StopWith(int signal) {
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    // The process has been collected and its id may be given to another one, so the destructor
    // must not signal it again.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

TEST(DevServerProgram, ListensServesAndEndsOnSigterm) {
  if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "hybrid-devserver is not built";
  TempDir dir;
  WriteFile(dir.path() / "tree" / "ab_ad" / "Res" / "1.0.1.zip", Pattern(20000));
  // Port 0 lets the system pick a free port, which the test then learns from the first line
  // printed. The fault cuts one zip answer after 1234 body bytes and is then used up.
  Program program({"--root", (dir.path() / "tree").string(), "--port", "0", "--fault", "*.zip:reset=1234,times=1"});
  const std::string first = program.ReadLine();
  const std::string prefix = "listening on http://127.0.0.1:";
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
  ASSERT_EQ(first.back(), '/') << first;
  const std::string port = first.substr(prefix.size(), first.size() - prefix.size() - 1);
  ASSERT_FALSE(port.empty());
  ASSERT_EQ(port.find_first_not_of("0123456789"), std::string::npos) << first;
  const std::string base = "http://127.0.0.1:" + port;

  const Fetched cut = Fetch(base + "/ab_ad/Res/1.0.1.zip");
  // The transfer ends in an error, yet Fetch keeps the body bytes that came before the cut.
  EXPECT_NE(cut.code, CURLE_OK);
  EXPECT_EQ(cut.body.size(), 1234u);
  const Fetched whole = Fetch(base + "/ab_ad/Res/1.0.1.zip");
  EXPECT_EQ(whole.code, CURLE_OK);
  EXPECT_EQ(whole.body, Pattern(20000));
  // A line is printed when its answer has ended, so the cut answer's line
  // may come second.
  std::vector<std::string> lines = {program.ReadLine(), program.ReadLine()};
  // Sorting makes the order fixed: the lines first differ at "1234" against "20000", so the cut
  // answer comes first.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"GET /ab_ad/Res/1.0.1.zip -> 200, 1234 bytes",
                                             "GET /ab_ad/Res/1.0.1.zip -> 200, 20000 bytes"}));
  EXPECT_EQ(program.StopWith(SIGTERM), 0);
}

// Runs the program to its end with both outputs collected.
struct DevServerRan {
  // Stays -1 when the program could not be started, and is also -1 when a signal ended it.
  int code = -1;
  std::string out;
  std::string err;
};
// The outputs go to files rather than pipes, so the program cannot get stuck on a full pipe while
// this function waits for it. There is no time limit: use it only with arguments that make the
// program end by itself.
DevServerRan RunDevServerToEnd(std::vector<std::string> args) {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char outputs[] = "/tmp/hybrid_devserver_outputs_XXXXXX";
  if (!mkdtemp(outputs)) return {};
  const std::string out = std::string(outputs) + "/out";
  const std::string err = std::string(outputs) + "/err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  args.insert(args.begin(), kProgram.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  DevServerRan ran;
  if (posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  ran.out = ReadFile(out);
  ran.err = ReadFile(err);
  // With an error code, remove_all reports a failed clean-up instead of throwing, and the result
  // is still returned.
  std::error_code ec;
  std::filesystem::remove_all(outputs, ec);
  return ran;
}

// Counts newline characters, so a last line without one is not counted.
std::size_t DevServerLines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(DevServerProgram, HelpListsEveryOptionWithItsDefaultAndTheExitCodes) {
  if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "hybrid-devserver is not built";
  for (const char* flag : {"--help", "-h"}) {
    const DevServerRan help = RunDevServerToEnd({flag});
    EXPECT_EQ(help.code, 0) << flag;
    for (const char* text : {"--root", "--port", "=0", "--settings", "--fault", "--request-log", "--keep-alive",
                             "--quiet", "--version", "Exit codes:", "0  stopped", "1  cannot serve", "2  bad usage"})
      EXPECT_NE(help.out.find(text), std::string::npos) << flag << " lacks " << text << "\n" << help.out;
    // Help that was asked for belongs on standard output; nothing may go to the error output.
    EXPECT_EQ(help.err, "") << flag;
  }
  const DevServerRan version = RunDevServerToEnd({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("hybrid-devserver ", 0), 0u) << version.out;
  EXPECT_EQ(DevServerLines(version.out), 1u) << version.out;
}

TEST(DevServerProgram, UsageErrorsExitTwoWithOneLine) {
  if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "hybrid-devserver is not built";
  TempDir dir;
  // The folder must exist, since a missing one ends the program with code 1 and would hide the
  // usage error under test.
  std::filesystem::create_directories(dir.path() / "tree");
  const std::string tree = (dir.path() / "tree").string();
  // Three ways for a settings file to be wrong: not JSON at all, a port of the wrong type, and
  // faults given as a string where a list is needed. "none.json" in the table is never written,
  // which covers the unreadable file.
  WriteFile(dir.path() / "bad.json", "{not json");
  WriteFile(dir.path() / "port.json", R"({"port": "x"})");
  WriteFile(dir.path() / "faults.json", R"({"faults": "*.zip:stall=1"})");
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  };
  const Case cases[] = {
      {{"--bogus"}, "--bogus"},
      {{}, "--root is required"},
      {{"--root", tree, "--port", "70000"}, "--port"},
      {{"--root", tree, "--port", "abc"}, "--port"},
      {{"--root", tree, "--keep-alive", "-1"}, "--keep-alive"},
      {{"--root", tree, "--settings", (dir.path() / "none.json").string()}, "--settings"},
      {{"--root", tree, "--settings", (dir.path() / "bad.json").string()}, "not JSON (the error is at byte"},
      {{"--root", tree, "--settings", (dir.path() / "port.json").string()}, "\"port\" must be a port number"},
      {{"--root", tree, "--settings", (dir.path() / "faults.json").string()}, "\"faults\" must be a list"},
      {{"--root", tree, "--fault", "*.zip:explode=1"}, "explode"},
  };
  for (const Case& c : cases) {
    const DevServerRan ran = RunDevServerToEnd(c.args);
    // The last argument labels the row in failure messages; the row without arguments has none to
    // show.
    const std::string name = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(ran.code, 2) << name;
    EXPECT_EQ(DevServerLines(ran.err), 1u) << name << ": " << ran.err;
    EXPECT_EQ(ran.err.rfind("hybrid-devserver: ", 0), 0u) << ran.err;
    EXPECT_NE(ran.err.find(c.reason), std::string::npos) << ran.err;
    EXPECT_EQ(ran.err.find("exception"), std::string::npos) << ran.err;  // no library texts
    EXPECT_EQ(ran.out, "") << name;
  }
}

TEST(DevServerProgram, ABusyPortNamesTheReason) {
  if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "hybrid-devserver is not built";
  TempDir dir;
  WriteFile(dir.path() / "tree" / "a.txt", "a");
  devserver::DevServerOptions options;
  options.root = dir.path() / "tree";
  // This server runs inside the test process and holds its port while the program is started on
  // the same one.
  devserver::DevServer first(options);
  first.Start();
  const DevServerRan ran =
      RunDevServerToEnd({"--root", (dir.path() / "tree").string(), "--port", std::to_string(first.port())});
  // The arguments are well formed, so this is code 1, cannot serve, and not code 2 for bad usage.
  // The missing folder below falls under the same code.
  EXPECT_EQ(ran.code, 1);
  EXPECT_NE(ran.err.find("cannot listen on 127.0.0.1:" + std::to_string(first.port()) +
                         ": the port is already in use by another program"),
            std::string::npos)
      << ran.err;
  EXPECT_EQ(ran.out.find("listening"), std::string::npos) << ran.out;
  const DevServerRan missing = RunDevServerToEnd({"--root", (dir.path() / "nothing").string()});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("is not a folder"), std::string::npos) << missing.err;
}

TEST(DevServerProgram, RefusesAWrongFault) {
  if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "hybrid-devserver is not built";
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "tree");
  Program program({"--root", (dir.path() / "tree").string(), "--fault", "*.zip:explode=1"});
  // The program ends without printing, so the read meets the end of the pipe and returns at once.
  EXPECT_EQ(program.ReadLine(), "");  // no listening line
  // Signal 0 delivers nothing. StopWith then merely waits, and the 2 is the exit code the program
  // chose itself.
  EXPECT_EQ(program.StopWith(0), 2);
}

}  // namespace
