// Kill anywhere: hybrid-update files updating a local tree from the
// development server is killed with SIGKILL at a random moment, then run
// again without faults; every trial must end with the tree equal to the
// newest build byte for byte, LocalVersion.txt naming it, and nothing else
// left (no history, no temporary or partial file).
//
// Half the trials kill after a random delay within the length of a clean
// run; the other half stall one file's body at a random byte offset on the
// server and kill while it hangs there, so kills land inside bodies at
// exact offsets. Seeded; a failing trial prints its seed and trial number.
//
// Modes: "files" (a plan of some twenty files, flushed file by file),
// "files-many" (a plan of over a hundred, enough for the batch to flush
// their file system whole) and "zip" (archive per version).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "devserver/dev_server.h"
#include "reliability_support.h"

namespace kill_anywhere_test {

namespace fs = std::filesystem;
using reliability::Builds;
using tool_update_test::kProgram;
using tool_update_test::ToolProcess;

class KillAnywhere : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!fs::exists(kProgram)) GTEST_SKIP() << "hybrid-update is not built";
    mode_ = GetParam();
    if (mode_ == "zip" && !ZipSupported())
      GTEST_SKIP() << "hybrid-update files has no --zip here: the archive mode is not tried";
    builds_ = Builds::Make(4, mode_ == "files-many" ? 160 : 24, /*seed=*/20261225);
    reliability::PublishTree(builds_, Tree());
    devserver::DevServerOptions options;
    options.root = Tree();
    server_.emplace(options);
    server_->Start();
    reliability::WriteAll(Settings(), R"({"deployment": {"transferLimits": {"connectSeconds": 5,
        "firstByteSeconds": 5, "stallSeconds": 5, "retryPauseSeconds": 0.05, "retryPauseMaxSeconds": 0.2}}})");
  }

  static bool ZipSupported() {
    const tool_update_test::ToolResult help = tool_update_test::RunTool({"files", "--help"});
    return help.out.find("--zip") != std::string::npos;
  }

  std::string Tree() const { return (dir_.path() / "server").string(); }
  std::string Persistent() const { return (dir_.path() / "persistent").string(); }
  std::string Settings() const { return (dir_.path() / "settings.json").string(); }
  std::vector<std::string> Args() const {
    std::vector<std::string> args = {"files",   "--server", server_->HostAndPort(), "--persistent", Persistent(),
                                     "--cache", (dir_.path() / "cache").string(),   "--settings",   Settings(),
                                     "--tries", "3"};
    if (mode_ == "zip") args.push_back("--zip");
    return args;
  }

  // The files of the newest version's folder that are large enough for a
  // stall inside their body (their paths on the server); in the archive
  // mode the archives.
  std::vector<std::pair<std::string, std::size_t>> LargeBodies() const {
    std::vector<std::pair<std::string, std::size_t>> bodies;
    const std::string& newest = builds_.NewestVersion();
    const reliability::Files& before = builds_.files[builds_.files.size() - 2];
    for (const auto& [path, bytes] : builds_.Newest()) {
      const auto old = before.find(path);
      if ((old == before.end() || old->second != bytes) && bytes.size() > 16384)
        bodies.emplace_back("/ab_ad/Res/" + newest + "/" + path, bytes.size());
    }
    if (mode_ == "zip") {
      // The archives of every version.
      bodies.clear();
      for (std::size_t v = 1; v < builds_.versions.size(); ++v) {
        const fs::path archive = fs::path(Tree()) / "ab_ad/Res" / (builds_.versions[v] + ".zip");
        std::error_code ec;
        const auto size = fs::file_size(archive, ec);
        if (!ec && size > 2) bodies.emplace_back("/ab_ad/Res/" + builds_.versions[v] + ".zip", size);
      }
    }
    return bodies;
  }

  host::testing_support::TempDir dir_;
  std::string mode_;
  Builds builds_;
  std::optional<devserver::DevServer> server_;
};

TEST_P(KillAnywhere, EveryKilledUpdateConvergesOnARerun) {
  const std::uint64_t seed = reliability::RunSeed();
  std::mt19937_64 rng(seed);
  const int trials = reliability::Trials(8, 100);

  // A clean run sets the scale of the random delays.
  reliability::InstallBase(builds_, Persistent());
  const auto begin = std::chrono::steady_clock::now();
  const tool_update_test::ToolResult clean = ToolProcess(Args(), false).Wait();
  const auto cleanTime = std::chrono::steady_clock::now() - begin;
  ASSERT_EQ(clean.exitCode, 0) << clean.err;
  ASSERT_EQ(reliability::CheckConverged(builds_, Persistent()), "");
  const auto cleanMicros = std::chrono::duration_cast<std::chrono::microseconds>(cleanTime).count();

  const auto bodies = LargeBodies();
  int converged = 0;
  int killedMidway = 0;
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE("mode " + mode_ + ", seed " + std::to_string(seed) + ", trial " + std::to_string(trial) +
                 " (replay: HYBRID_RELIABILITY_SEED=" + std::to_string(seed) + ")");
    reliability::InstallBase(builds_, Persistent());
    fs::remove_all(dir_.path() / "cache");
    server_->ClearFaults();
    const bool atOffset = !bodies.empty() && trial % 2 == 1;
    std::string where;
    {
      if (atOffset) {
        const auto& [path, size] = bodies[rng() % bodies.size()];
        const std::size_t offset = 1 + rng() % (size - 1);
        server_->AddFault(path + ":stall=" + std::to_string(offset) + ",times=1");
        where = path + " at byte " + std::to_string(offset);
      }
      ToolProcess victim(Args(), false);
      ASSERT_TRUE(victim.started());
      if (atOffset) {
        server_->WaitForStalls(1, std::chrono::seconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 20));
      } else {
        const auto delay = std::chrono::microseconds(static_cast<std::int64_t>(rng() % (cleanMicros * 11 / 10 + 1)));
        where = "after " + std::to_string(delay.count()) + " us";
        std::this_thread::sleep_for(delay);
      }
      victim.Signal(SIGKILL);
      const tool_update_test::ToolResult killed = victim.Wait();
      if (killed.exitCode == 128 + SIGKILL) ++killedMidway;
      if (std::getenv("HYBRID_RELIABILITY_VERBOSE"))
        std::cout << "trial " << trial << ": killed " << where << ", exit " << killed.exitCode << std::endl;
      server_->ReleaseStalls();
      server_->ClearFaults();
    }
    const tool_update_test::ToolResult rerun = ToolProcess(Args(), false).Wait();
    const std::string problems = reliability::CheckConverged(builds_, Persistent());
    EXPECT_EQ(rerun.exitCode, 0) << "killed " << where << "\n" << rerun.err;
    EXPECT_EQ(problems, "") << "killed " << where;
    if (rerun.exitCode == 0 && problems.empty()) ++converged;
  }
  reliability::Summary("scenario=kill-" + mode_ + " program=hybrid-update trials=" + std::to_string(trials) +
                       " killed_midway=" + std::to_string(killedMidway) + " converged=" + std::to_string(converged) +
                       " seed=" + std::to_string(seed));
  EXPECT_EQ(converged, trials);
}

INSTANTIATE_TEST_SUITE_P(Modes, KillAnywhere, ::testing::Values("files", "files-many", "zip"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace kill_anywhere_test
