// hybrid-boot --demo as a program: the whole demo to the game state, and an
// interrupt that removes its temporary deployment.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "tests/startup/player_test_support.h"

// Starts the real hybrid-boot program in its demo mode and judges it from outside, by exit code,
// log, events file and the folders it leaves behind. StartDemo launches the child with its output
// sent to a log, DeploymentOf finds the temporary folder named there, and Wait collects the exit
// code. One test lets the demo run to its end; the other interrupts it as soon as the folder is
// known.
extern char** environ;

namespace {

using player_test::ReadFile;
using player_test::TempDir;

struct DemoChild {
  pid_t pid = 0;
  std::string log;
};

DemoChild StartDemo(const TempDir& dir, const std::vector<std::string>& extra) {
  DemoChild child;
  child.log = dir / "demo.log";
  std::vector<std::string> args = {std::string(HYBRID_BINARY_DIR) + "/hybrid-boot", "--demo", "--headless", "--events",
                                   dir / "events.jsonl"};
  args.insert(args.end(), extra.begin(), extra.end());
  // These pointers lead into the strings of args, so they are taken only after the last insert,
  // which could move the strings. The list must end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, child.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The actions run in order: descriptor 2 is opened on the log first and then copied to 1, so
  // both streams share one file position and do not overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// Repeats waitpid when it fails, as when a signal interrupts it. A child killed by a signal gives
// -1, so the 130 expected below means the program caught the interrupt and exited by itself.
int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives an empty string while the log does not have the line yet, which the polling loop below
// relies on.
std::string DeploymentOf(const std::string& log) {
  std::smatch m;
  const std::regex re("demo deployment in (\\S+),");
  return std::regex_search(log, m, re) ? m[1].str() : std::string();
}

TEST(PlayerDemoTest, TheDemoReachesTheGameStateAndRemovesItsDeployment) {
  TempDir dir;
  const DemoChild child = StartDemo(dir, {"--fixed-step", "0.05", "--timeout", "600"});
  ASSERT_EQ(Wait(child.pid), 0) << ReadFile(child.log);
  const std::string log = ReadFile(child.log);
  const std::string deployment = DeploymentOf(log);
  ASSERT_FALSE(deployment.empty()) << log;
  EXPECT_FALSE(std::filesystem::exists(deployment));
  const std::string events = ReadFile(dir / "events.jsonl");
  EXPECT_NE(events.find("\"class\":\"CDemoState_Game\""), std::string::npos) << events;
  EXPECT_NE(events.find("\"text\":\"Game - game code 1.0.2\""), std::string::npos) << events;
  EXPECT_NE(events.find("\"text\":\"Resources updated\""), std::string::npos) << events;
  // The demo content carries the shader list the asset system reads at start.
  EXPECT_EQ(log.find("CollectShaderFind"), std::string::npos) << log;
}

TEST(PlayerDemoTest, AnInterruptEndsWith130AndRemovesTheDeployment) {
  TempDir dir;
  // Real time: the flow takes seconds, so the interrupt comes in the middle.
  const DemoChild child = StartDemo(dir, {"--timeout", "600"});
  std::string deployment;
  // At most 600 pauses of 50 ms, about 30 seconds, for the folder's name to appear in the log.
  for (int i = 0; i < 600 && deployment.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    deployment = DeploymentOf(ReadFile(child.log));
  }
  ASSERT_FALSE(deployment.empty()) << ReadFile(child.log);
  // The folder must exist before the signal is sent, or its absence afterwards would prove
  // nothing.
  ASSERT_TRUE(std::filesystem::exists(deployment));
  ::kill(child.pid, SIGINT);
  EXPECT_EQ(Wait(child.pid), 130) << ReadFile(child.log);
  EXPECT_FALSE(std::filesystem::exists(deployment));
  EXPECT_FALSE(std::filesystem::exists(dir / "events.jsonl.part"));
  EXPECT_NE(ReadFile(child.log).find("hybrid-boot: interrupted"), std::string::npos);
}

}  // namespace
