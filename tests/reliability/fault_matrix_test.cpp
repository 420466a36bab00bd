// The fault matrix: hybrid-update files against the development server's
// fault injection, per transfer kind (the version list, the update lists,
// the digest lists, the files) and per fault. Every run must end as the
// update promises within its time-outs: a passing fault is retried and the
// tree converges on the newest build; a lasting one fails the run (exit 1)
// and leaves only whole files of some build, the old local version and no
// partial file, and a rerun without the fault converges. No run may report
// success with wrong bytes on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "devserver/dev_server.h"
#include "reliability_support.h"

namespace fault_matrix_test {

namespace fs = std::filesystem;
using reliability::Builds;
using tool_update_test::kProgram;
using tool_update_test::ToolResult;

// What a run must end with.
enum class Outcome { Converges, FailsCleanly };

struct TransferKind {
  const char* name;
  const char* pattern;  // devserver path pattern
  long rate;            // a slow but bearable rate for it, bytes per second
  bool zip = false;     // the archive mode (hybrid-update files --zip)
};

struct Fault {
  const char* name;
  std::string switches;  // with "{offset}" for a random byte offset in the body
  Outcome outcome;
};

const std::vector<TransferKind> kKinds = {
    {"version-list", "/VersionList.txt", 400},
    {"update-lists", "/ab_ad/Res/Version/*.txt", 4000},
    {"digest-lists", "/ab_ad/Res/Version/*.sha256", 8000},
    {"files", "/ab_ad/Res/1.0.?/*", 4000000},
    {"archives", "/ab_ad/Res/*.zip", 4000000, true},
};

bool ZipSupported() {
  static const bool supported =
      tool_update_test::RunTool({"files", "--help"}).out.find("--zip") != std::string::npos;
  return supported;
}

std::vector<Fault> Faults(long rate) {
  return {
      {"stall", "stall={offset},stall_for=30,times=1", Outcome::Converges},
      {"reset-mid-body", "reset={offset},times=1", Outcome::Converges},
      {"no-length", "chunked=1", Outcome::Converges},
      {"5xx-then-success", "fail=2,status=503", Outcome::Converges},
      {"5xx-forever", "fail=1000000,status=500", Outcome::FailsCleanly},
      {"slow", "rate=" + std::to_string(rate), Outcome::Converges},
      {"truncated-with-length", "close={offset},times=1", Outcome::Converges},
      {"longer-than-announced", "extra=64", Outcome::Converges},
  };
}

class FaultMatrix : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kProgram)) GTEST_SKIP() << "hybrid-update is not built";
    builds_ = Builds::Make(3, 14, /*seed=*/77, /*largeBytes=*/96 * 1024);
    reliability::PublishTree(builds_, Tree());
    devserver::DevServerOptions options;
    options.root = Tree();
    server_.emplace(options);
    server_->Start();
    reliability::WriteAll(Settings(), R"({"deployment": {"transferLimits": {"connectSeconds": 2,
        "firstByteSeconds": 2, "stallSeconds": 0.5, "retryPauseSeconds": 0.05, "retryPauseMaxSeconds": 0.1}}})");
  }

  std::string Tree() const { return (dir_.path() / "server").string(); }
  std::string Persistent() const { return (dir_.path() / "persistent").string(); }
  std::string Settings() const { return (dir_.path() / "settings.json").string(); }
  std::vector<std::string> Args() const {
    std::vector<std::string> args = {"files",   "--server", server_->HostAndPort(), "--persistent", Persistent(),
                                     "--cache", (dir_.path() / "cache").string(),   "--settings",   Settings(),
                                     "--tries", "2"};
    if (zip_) args.push_back("--zip");
    return args;
  }

  ToolResult Run(std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    return tool_update_test::ToolProcess(Args(), false).Wait(limit);
  }

  bool zip_ = false;

  // Only whole files of some build, LocalVersion.txt still naming the base
  // version (in the archive mode, a version whose archive was unpacked
  // whole), nothing partial.
  std::string CheckUntouchedOrWhole() const {
    std::string problems;
    reliability::Files actual = reliability::ListTree(Persistent());
    const std::string versionFile = "ab_ad/LocalVersion.txt";
    const std::string version =
        actual.contains(versionFile)
            ? hybrid::CFileMiddle::ParseLocalVer((fs::path(Persistent()) / versionFile).string())
            : std::string("none");
    const auto last = zip_ ? builds_.versions.end() - 1 : builds_.versions.begin() + 1;
    if (std::find(builds_.versions.begin(), last, version) == last)
      problems += "LocalVersion.txt names " + version + "\n";
    actual.erase(versionFile);
    for (const auto& [path, bytes] : actual) {
      if (path.rfind("ab_ad/TempCache/", 0) == 0 && path.find(".part") == std::string::npos) continue;
      bool whole = false;
      for (const reliability::Files& build : builds_.files) {
        const auto found = build.find(path.substr(6));
        if (path.rfind("ab_ad/", 0) == 0 && found != build.end() && found->second == bytes) whole = true;
      }
      if (!whole) problems += "not a whole file of any build: " + path + "\n";
    }
    return problems;
  }

  // One run with the fault on: true when it ended as specified.
  bool RunWith(const std::string& rule, Outcome outcome, std::string& report) {
    reliability::InstallBase(builds_, Persistent());
    fs::remove_all(dir_.path() / "cache");
    server_->ClearFaults();
    server_->AddFault(rule);
    const auto begin = std::chrono::steady_clock::now();
    const ToolResult faulted = Run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    server_->ReleaseStalls();
    server_->ClearFaults();
    report = rule + ": exit " + std::to_string(faulted.exitCode) + " after " + std::to_string(seconds) + " s\n";
    if (faulted.timedOut) {
      report += "did not end within its time-outs\n";
      return false;
    }
    if (faulted.exitCode == 0) {
      // Success is only ever reported with the newest build on disk.
      const std::string problems = reliability::CheckConverged(builds_, Persistent());
      report += problems;
      if (!problems.empty()) report += "REPORTED SUCCESS WITH WRONG BYTES\n" + faulted.err;
      return problems.empty() && outcome == Outcome::Converges;
    }
    if (outcome == Outcome::Converges || faulted.exitCode != 1) {
      report += faulted.err;
      return false;
    }
    const std::string problems = CheckUntouchedOrWhole();
    report += problems;
    if (!problems.empty()) return false;
    // A rerun without the fault finishes the job.
    const ToolResult rerun = Run();
    const std::string after = reliability::CheckConverged(builds_, Persistent());
    report += after;
    return rerun.exitCode == 0 && after.empty();
  }

  host::testing_support::TempDir dir_;
  Builds builds_;
  std::optional<devserver::DevServer> server_;
};

TEST_F(FaultMatrix, EveryFaultOfEveryTransferEndsAsSpecified) {
  const std::uint64_t seed = reliability::RunSeed();
  std::mt19937_64 rng(seed);
  const int rounds = reliability::Trials(1, 3);
  for (const TransferKind& kind : kKinds) {
    if (kind.zip && !ZipSupported()) {
      std::cout << "hybrid-update files has no --zip here: the faults of archives are not tried" << std::endl;
      continue;
    }
    zip_ = kind.zip;
    for (const Fault& fault : Faults(kind.rate)) {
      int runs = 0;
      int asSpecified = 0;
      for (int round = 0; round < rounds; ++round) {
        std::string switches = fault.switches;
        const std::size_t at = switches.find("{offset}");
        // Offsets inside the smallest body of the kind (a version list of a
        // few lines is some 30 bytes).
        if (at != std::string::npos) switches.replace(at, 8, std::to_string(1 + rng() % 24));
        const std::string rule = std::string(kind.pattern) + ":" + switches;
        std::string report;
        ++runs;
        if (RunWith(rule, fault.outcome, report))
          ++asSpecified;
        else
          ADD_FAILURE() << kind.name << " / " << fault.name << " (seed " << seed << ")\n" << report;
      }
      reliability::Summary(std::string("scenario=fault-") + kind.name + "-" + fault.name +
                           " runs=" + std::to_string(runs) + " as_specified=" + std::to_string(asSpecified));
    }
  }
}

TEST_F(FaultMatrix, BytesThatAreNotTheFileFailTheRunAndNeverLand) {
  // The server's copy of a file is damaged (same length, other bytes), or
  // longer than its update list says: both are failed downloads.
  const std::string& newest = builds_.NewestVersion();
  std::string damagedPath;
  for (const auto& [path, bytes] : builds_.Newest()) {
    if (fs::exists(fs::path(Tree()) / "ab_ad/Res" / newest / path)) {
      damagedPath = path;
      break;
    }
  }
  ASSERT_FALSE(damagedPath.empty());
  const fs::path served = fs::path(Tree()) / "ab_ad/Res" / newest / damagedPath;
  const std::string original = reliability::ReadAll(served);
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string flipped = original;
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x20);
  const std::vector<Case> cases = {{"damaged-file", flipped}, {"longer-than-listed", original + "tail"}};
  int asSpecified = 0;
  for (const Case& c : cases) {
    // The damaged run itself: failed, nothing wrong on disk.
    reliability::WriteAll(served, c.bytes);
    reliability::InstallBase(builds_, Persistent());
    const ToolResult damaged = Run();
    const std::string problems = CheckUntouchedOrWhole();
    reliability::WriteAll(served, original);
    const ToolResult repaired = Run();
    const std::string after = reliability::CheckConverged(builds_, Persistent());
    const bool ok = damaged.exitCode == 1 && problems.empty() && repaired.exitCode == 0 && after.empty();
    EXPECT_TRUE(ok) << c.name << ": exit " << damaged.exitCode << "\n" << problems << damaged.err << after;
    if (ok) ++asSpecified;
    reliability::Summary(std::string("scenario=fault-files-") + c.name + " runs=1 as_specified=" +
                         std::to_string(ok ? 1 : 0));
  }
  EXPECT_EQ(asSpecified, static_cast<int>(cases.size()));
}

TEST_F(FaultMatrix, ADamagedArchiveFailsTheRunWithOrWithoutItsDigestList) {
  if (!ZipSupported()) GTEST_SKIP() << "hybrid-update files has no --zip here: damaged archives are not tried";
  zip_ = true;
  const std::string& newest = builds_.NewestVersion();
  const fs::path archive = fs::path(Tree()) / "ab_ad/Res" / (newest + ".zip");
  const fs::path digests = fs::path(Tree()) / "ab_ad/Res/Version" / (newest + ".sha256");
  const std::string original = reliability::ReadAll(archive);
  const std::string list = reliability::ReadAll(digests);
  ASSERT_GT(original.size(), 200u);
  std::string damaged = original;
  damaged[damaged.size() / 3] = static_cast<char>(damaged[damaged.size() / 3] ^ 0x01);  // inside an entry's data
  int asSpecified = 0;
  for (const bool withList : {true, false}) {
    reliability::WriteAll(archive, damaged);
    if (!withList) fs::remove(digests);
    reliability::InstallBase(builds_, Persistent());
    const ToolResult run = Run();
    const std::string problems = CheckUntouchedOrWhole();
    reliability::WriteAll(archive, original);
    reliability::WriteAll(digests, list);
    const ToolResult repaired = Run();
    const std::string after = reliability::CheckConverged(builds_, Persistent());
    const bool ok = run.exitCode == 1 && problems.empty() && repaired.exitCode == 0 && after.empty();
    EXPECT_TRUE(ok) << (withList ? "with" : "without") << " its digest list: exit " << run.exitCode << "\n"
                    << problems << run.err << after;
    if (ok) ++asSpecified;
  }
  reliability::Summary("scenario=fault-archives-damaged runs=2 as_specified=" + std::to_string(asSpecified));
}

TEST_F(FaultMatrix, AWrongSizeInTheVersionListDoesNotChangeWhatLands) {
  // The sizes of the version list only inform the progress display in the
  // file-by-file mode.
  const fs::path list = fs::path(Tree()) / "VersionList.txt";
  const std::string text = reliability::ReadAll(list);
  std::string wrong;
  for (std::size_t v = 1; v < builds_.versions.size(); ++v) wrong += builds_.versions[v] + "|7\r\n";
  reliability::WriteAll(list, wrong);
  reliability::InstallBase(builds_, Persistent());
  const ToolResult run = Run();
  const std::string problems = reliability::CheckConverged(builds_, Persistent());
  reliability::WriteAll(list, text);
  const bool ok = run.exitCode == 0 && problems.empty();
  EXPECT_TRUE(ok) << run.err << problems;
  reliability::Summary(std::string("scenario=fault-version-list-wrong-size runs=1 as_specified=") + (ok ? "1" : "0"));
}

TEST_F(FaultMatrix, AFullDiskFailsTheRunWithItsReason) {
  if (!tool_update_test::CanUsePrivateMounts()) {
    reliability::Summary("scenario=fault-files-disk-full runs=0 as_specified=0 skipped=no-private-mounts");
    GTEST_SKIP() << "cannot mount a small file system here (no user and mount namespaces): the full disk is not tried";
  }
  reliability::InstallBase(builds_, Persistent());
  // The persistent folder on a file system with room for the base build
  // and little more.
  std::uintmax_t base = 0;
  for (const auto& [path, bytes] : builds_.files[0]) base += bytes.size() + 4096;
  const std::string copy = (dir_.path() / "base-copy").string();
  fs::copy(Persistent(), copy, fs::copy_options::recursive);
  const std::string setUp = "mount -t tmpfs -o size=" + std::to_string(base / 1024 + 64) + "k none " +
                            tool_update_test::ShellQuoted(Persistent()) + " && cp -a " +
                            tool_update_test::ShellQuoted(copy + "/.") + " " +
                            tool_update_test::ShellQuoted(Persistent());
  const ToolResult full = tool_update_test::RunToolMounted(setUp, Args());
  const bool ok = full.exitCode == 1 && (full.err.find("No space left") != std::string::npos ||
                                         full.err.find("full") != std::string::npos);
  EXPECT_TRUE(ok) << "exit " << full.exitCode << "\n" << full.err;
  reliability::Summary(std::string("scenario=fault-files-disk-full runs=1 as_specified=") + (ok ? "1" : "0"));
}

}  // namespace fault_matrix_test
