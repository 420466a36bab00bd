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

extern char** environ;

namespace {

using namespace devserver::testing_support;

const std::filesystem::path kProgram = std::filesystem::path(HYBRID_BINARY_DIR) / "hybrid-devserver";

// A running program with its standard output on a pipe.
class Program {
 public:
  explicit Program(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);  // expected complaints
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    args.insert(args.begin(), kProgram.string());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, kProgram.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fdopen(fds[0], "r");
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_) fclose(out_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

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
  Program program({"--root", (dir.path() / "tree").string(), "--port", "0", "--fault", "*.zip:reset=1234,times=1"});
  const std::string first = program.ReadLine();
  const std::string prefix = "listening on http://127.0.0.1:";
  ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
  ASSERT_EQ(first.back(), '/') << first;
  const std::string port = first.substr(prefix.size(), first.size() - prefix.size() - 1);
  ASSERT_FALSE(port.empty());
  ASSERT_EQ(port.find_first_not_of("0123456789"), std::string::npos) << first;
  const std::string base = "http://127.0.0.1:" + port;

  const Fetched cut = Fetch(base + "/ab_ad/Res/1.0.1.zip");
  EXPECT_NE(cut.code, CURLE_OK);
  EXPECT_EQ(cut.body.size(), 1234u);
  const Fetched whole = Fetch(base + "/ab_ad/Res/1.0.1.zip");
  EXPECT_EQ(whole.code, CURLE_OK);
  EXPECT_EQ(whole.body, Pattern(20000));
  // A line is printed when its answer has ended, so the cut answer's line
  // may come second.
  std::vector<std::string> lines = {program.ReadLine(), program.ReadLine()};
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"GET /ab_ad/Res/1.0.1.zip -> 200, 1234 bytes",
                                             "GET /ab_ad/Res/1.0.1.zip -> 200, 20000 bytes"}));
  EXPECT_EQ(program.StopWith(SIGTERM), 0);
}

TEST(DevServerProgram, RefusesAWrongFault) {
  if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "hybrid-devserver is not built";
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "tree");
  Program program({"--root", (dir.path() / "tree").string(), "--fault", "*.zip:explode=1"});
  EXPECT_EQ(program.ReadLine(), "");  // no listening line
  EXPECT_EQ(program.StopWith(0), 2);
}

}  // namespace
