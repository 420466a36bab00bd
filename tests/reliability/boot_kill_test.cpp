// Kill anywhere, the player: hybrid-boot on a fixed step, from a first start
// (the packaged archive unpacked) through the archive of every newer
// version to the game state, killed with SIGKILL at a random moment or
// while an archive's body hangs at a random byte offset, then run again
// without faults. Every trial must reach the game state on the rerun with
// the local resource tree equal to the newest build byte for byte,
// LocalVersion.txt naming it, nothing partial left, and the common
// configuration and preference files readable.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "boot_support.h"

namespace boot_kill_test {

namespace fs = std::filesystem;

class BootKillAnywhere : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto missing = boot_support::MissingParts()) GTEST_SKIP() << "no player deployment here: " << *missing;
    const std::string failed = d_.Make(dir_.path());
    ASSERT_EQ(failed, "");
  }
  int RunPlayer(const std::string& name) {
    boot_support::Process p(d_.PlayerArgs(dir_.path() / (name + ".events")), dir_.path() / (name + ".log"));
    return p.Wait();
  }
  host::testing_support::TempDir dir_;
  boot_support::Deployment d_;
};

TEST_F(BootKillAnywhere, EveryKilledStartConvergesOnARerun) {
  const std::uint64_t seed = reliability::RunSeed();
  std::mt19937_64 rng(seed);
  const int trials = reliability::Trials(4, 100);

  const auto begin = std::chrono::steady_clock::now();
  const int clean = RunPlayer("clean");
  const auto cleanMicros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin).count();
  ASSERT_EQ(clean, 0) << reliability::ReadAll(dir_.path() / "clean.log");
  ASSERT_EQ(boot_support::CheckLocalTree(d_, d_.versions.back()), "") << reliability::ReadAll(dir_.path() / "clean.log");

  std::vector<std::pair<std::string, std::uintmax_t>> archives;
  for (std::size_t v = 1; v < d_.versions.size(); ++v) {
    const std::string name = "/ab_ad/Res/" + d_.versions[v] + ".zip";
    archives.emplace_back(name, fs::file_size(d_.Tree() / name.substr(1)));
  }
  int converged = 0, killedMidway = 0;
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", trial " + std::to_string(trial) +
                 " (replay: HYBRID_RELIABILITY_SEED=" + std::to_string(seed) + ")");
    fs::remove_all(d_.Persistent());
    fs::remove_all(d_.Cache());
    fs::create_directories(d_.Persistent());
    fs::create_directories(d_.Cache());
    d_.server->ClearFaults();
    std::string where;
    const bool atOffset = trial % 2 == 1 && !archives.empty();
    {
      if (atOffset) {
        const auto& [path, size] = archives[rng() % archives.size()];
        const std::uintmax_t offset = 1 + rng() % (size - 1);
        d_.server->AddFault(path + ":stall=" + std::to_string(offset) + ",times=1");
        where = path + " at byte " + std::to_string(offset);
      }
      boot_support::Process victim(d_.PlayerArgs(dir_.path() / "victim.events"), dir_.path() / "victim.log");
      if (atOffset) {
        d_.server->WaitForStalls(1, std::chrono::seconds(60));
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 20));
      } else {
        const auto delay = std::chrono::microseconds(static_cast<std::int64_t>(rng() % (cleanMicros + 1)));
        where = "after " + std::to_string(delay.count()) + " us";
        std::this_thread::sleep_for(delay);
      }
      victim.Signal(SIGKILL);
      if (victim.Wait() == 128 + SIGKILL) ++killedMidway;
      d_.server->ReleaseStalls();
      d_.server->ClearFaults();
    }
    const int rerun = RunPlayer("rerun");
    const std::string problems = boot_support::CheckLocalTree(d_, d_.versions.back());
    EXPECT_EQ(rerun, 0) << "killed " << where << "\n" << reliability::ReadAll(dir_.path() / "rerun.log");
    EXPECT_EQ(problems, "") << "killed " << where;
    if (rerun == 0 && problems.empty()) {
      ++converged;
    } else {
      // The logs, events and the persistent folder of the failed trial, kept
      // for a look.
      const fs::path kept = fs::temp_directory_path() / ("hybrid-reliability-boot-" + std::to_string(seed) + "-" +
                                                         std::to_string(trial));
      std::error_code ec;
      fs::remove_all(kept, ec);
      fs::create_directories(kept, ec);
      for (const char* name : {"victim.log", "victim.events", "rerun.log", "rerun.events"})
        fs::copy(dir_.path() / name, kept / name, ec);
      fs::copy(d_.Persistent(), kept / "persistent", fs::copy_options::recursive, ec);
      std::cout << "failed trial kept in " << kept << std::endl;
    }
  }
  if (std::getenv("HYBRID_RELIABILITY_VERBOSE"))
    for (const auto& [path, bytes] : reliability::ListTree(d_.Persistent())) std::cout << "persistent: " << path << std::endl;
  reliability::Summary("scenario=kill-boot-archives program=hybrid-boot trials=" + std::to_string(trials) +
                       " killed_midway=" + std::to_string(killedMidway) + " converged=" + std::to_string(converged) +
                       " seed=" + std::to_string(seed));
  EXPECT_EQ(converged, trials);
}

}  // namespace boot_kill_test
