// The fault matrix of the player: hybrid-boot on a fixed step from a first
// start (the packaged archive unpacked) against the development server's
// fault injection, per transfer kind (the audit-mode file, the version
// files Update.ini and Notice.ini, the version list, the archives of the newer versions, the
// application package announced by the [apk] record) and per fault. Every
// box is answered with OK (a few rows answer with cancel). Each run must end as the start-up flow promises
// within its time-outs:
// - converge: the game state with the newest build on disk and no box;
// - go on: a version file that does not come within its 10 seconds is
//   given up without an error text, so the check goes on without package
//   and resource records: the game starts on the build on disk, no box;
// - fall back: a failed version check offers to skip the updates (text 5),
//   and the game starts on the build on disk;
// - quit in a box: the box of its text id, whose button quits (exit 3),
//   with a whole build on disk;
// - keep trying: a lasting fault the flow retries without end, still
//   retrying when --timeout ends the run (exit 4);
// - install: the package handed to the installer (exit 5) holding exactly
//   the server's bytes.
// After a run that did not converge (or install), a rerun without the fault
// must. No run may reach the game or the installer with wrong bytes on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "boot_support.h"
#include "hybrid/foundation/files/md5.h"

namespace fault_boot_test {

namespace fs = std::filesystem;

enum class End { Converges, GoesOn, FallsBack, QuitsInBox, KeepsTrying, Installs };

const char* EndName(End end) {
  switch (end) {
    case End::Converges: return "converges";
    case End::GoesOn: return "go on without updates";
    case End::FallsBack: return "falls back";
    case End::QuitsInBox: return "quits in a box";
    case End::KeepsTrying: return "keeps trying";
    case End::Installs: return "installs";
  }
  return "?";
}

struct BootKind {
  const char* name;
  const char* pattern;    // devserver path pattern
  std::size_t maxOffset;  // fault offsets fall inside the smallest body of the kind
  long rate;              // slow but bearable, bytes per second
};

const std::vector<BootKind> kBootKinds = {
    {"audit-mode", "/ab_ad/AtuditMode.txt", 13, 10},
    {"update-ini", "/ab_ad/qzthy/Update*.ini", 500, 400},
    {"notice-ini", "/ab_ad/qzthy/Notice*.ini", 120, 100},
    {"version-list", "/VersionList.txt", 20, 16},
    {"archives", "/ab_ad/Res/*.zip", 7000, 200000},
    {"package", "/Apk/*", 300000, 300000},
};

struct BootRow {
  const char* kind;
  const char* fault;
  std::string switches;  // "{offset}": a random offset inside the body; "{rate}": the kind's rate
  End end;
  int textId = 0;  // the box of QuitsInBox and KeepsTrying
  const char* answer = "ok";  // the player's answer to every box
};

// What each fault of each kind must come to.
std::vector<BootRow> BootRows() {
  struct Faulty {
    const char* fault;
    const char* switches;
  };
  const std::vector<Faulty> faults = {
      {"stall", "stall={offset},times=1"},
      {"reset-mid-body", "reset={offset},times=1"},
      {"no-length", "chunked=1"},
      {"5xx-then-success", "fail=2,status=503"},
      {"5xx-forever", "fail=1000000,status=500"},
      {"slow", "rate={rate}"},
      {"truncated-with-length", "close={offset},times=1"},
      {"longer-than-announced", "extra=64"},
  };
  // Per kind, per fault in the order above.
  const std::map<std::string, std::vector<std::pair<End, int>>> ends = {
      // Failures and its 10-second limit are logged and otherwise taken like
      // success: the audit mode keeps its value.
      {"audit-mode",
       {{End::Converges, 0}, {End::Converges, 0}, {End::Converges, 0}, {End::Converges, 0}, {End::Converges, 0},
        {End::Converges, 0}, {End::Converges, 0}, {End::Converges, 0}}},
      // A plain request with a 10-second limit and no retry: an error falls
      // back to the stored servers and the skip question; a request given
      // up after its 10 seconds has no error text and the check goes on.
      {"update-ini",
       {{End::GoesOn, 0}, {End::FallsBack, 5}, {End::Converges, 0}, {End::FallsBack, 5}, {End::FallsBack, 5},
        {End::Converges, 0}, {End::FallsBack, 5}, {End::Converges, 0}}},
      // Fetched in the background after the check: nothing waits for it.
      {"notice-ini",
       {{End::Converges, 0}, {End::Converges, 0}, {End::Converges, 0}, {End::Converges, 0}, {End::Converges, 0},
        {End::Converges, 0}, {End::Converges, 0}, {End::Converges, 0}}},
      // Five requests, then the retry box (text 13) again and again.
      {"version-list",
       {{End::Converges, 0}, {End::Converges, 0}, {End::Converges, 0}, {End::Converges, 0}, {End::KeepsTrying, 13},
        {End::Converges, 0}, {End::Converges, 0}, {End::Converges, 0}}},
      // Five requests, then the update-failed box (text 105), which quits.
      {"archives",
       {{End::Converges, 0}, {End::Converges, 0}, {End::Converges, 0}, {End::Converges, 0}, {End::QuitsInBox, 105},
        {End::Converges, 0}, {End::Converges, 0}, {End::Converges, 0}}},
      // The resumable download never fails by itself; a body without a
      // length has its data refused and is retried like an error.
      {"package",
       {{End::Installs, 0}, {End::Installs, 0}, {End::KeepsTrying, 0}, {End::Installs, 0}, {End::KeepsTrying, 0},
        {End::Installs, 0}, {End::Installs, 0}, {End::Installs, 0}}},
  };
  std::vector<BootRow> rows;
  for (const BootKind& kind : kBootKinds) {
    const auto& kindEnds = ends.at(kind.name);
    for (std::size_t f = 0; f < faults.size(); ++f)
      rows.push_back({kind.name, faults[f].fault, faults[f].switches, kindEnds[f].first, kindEnds[f].second});
  }
  // The package's MD5 is not the announced one: a failed download.
  rows.push_back({"package", "wrong-md5", "", End::QuitsInBox, 105});
  // The announced MD5 is compared ignoring letter case.
  rows.push_back({"package", "md5-upper-case", "", End::Installs});
  // The newest version's archive damaged on the server (one byte inside an
  // entry's data): refused by its digest list, or without the list by the
  // entry's CRC-32 while unpacking; the version before it stays whole.
  rows.push_back({"archives", "damaged", "", End::QuitsInBox, 105});
  rows.push_back({"archives", "damaged-unlisted", "", End::QuitsInBox, 105});
  // A version's archive must have the size the version list gives it: one
  // of another length is a failed download (never unpacked), so a wrong
  // size ends in the update-failed box with the tree untouched.
  rows.push_back({"version-list", "wrong-size", "", End::QuitsInBox, 105});
  // Boxes answered with cancel: the skip question and the version list's
  // retry box both quit.
  rows.push_back({"update-ini", "5xx-forever-cancelled", "fail=1000000,status=500", End::QuitsInBox, 5, "cancel"});
  rows.push_back({"version-list", "5xx-forever-cancelled", "fail=1000000,status=500", End::QuitsInBox, 13, "cancel"});
  return rows;
}

// The player's English text of a start-up string id, from the demo's table.
std::string StaticText(int id) {
  static const std::map<int, std::string> texts = [] {
    std::map<int, std::string> out;
    std::ifstream in(fs::path(HYBRID_SOURCE_DIR) / "demo/content/data/StaticString.tsv");
    std::string line;
    std::getline(in, line);  // the title line
    while (std::getline(in, line)) {
      std::vector<std::string> fields;
      std::stringstream s(line);
      for (std::string f; std::getline(s, f, '\t');) fields.push_back(f);
      if (fields.size() > 4) out[std::atoi(fields[0].c_str())] = fields[4];
    }
    return out;
  }();
  const auto found = texts.find(id);
  return found == texts.end() ? "(no string " + std::to_string(id) + ")" : found->second;
}

struct BootRun {
  int code = -1;
  double seconds = 0;  // real time
  std::vector<nlohmann::json> events;
  std::string log;

  std::vector<nlohmann::json> OfType(const std::string& type) const {
    std::vector<nlohmann::json> out;
    for (const auto& e : events)
      if (e.value("type", "") == type) out.push_back(e);
    return out;
  }
};

class BootFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto missing = boot_support::MissingParts()) GTEST_SKIP() << "no player deployment here: " << *missing;
    ASSERT_EQ(d_.Make(dir_.path()), "");
    package_ = reliability::PatternBytes(300000, 19);
    reliability::WriteAll(d_.Tree() / "Apk/game.apk", package_);
    for (const char* name : {"Update.ini", "Update_en.ini"})
      plainIni_[name] = reliability::ReadAll(d_.Tree() / "ab_ad/qzthy" / name);
  }

  // The private version files announce a newer package (1.0.1 over the
  // installed 1.0.0) at this server, with `md5`; or, with an empty `md5`,
  // they are as the deployment wrote them.
  void AnnouncePackage(const std::string& md5) {
    for (const auto& [name, bytes] : plainIni_) {
      if (md5.empty()) {
        reliability::WriteAll(d_.Tree() / "ab_ad/qzthy" / name, bytes);
        continue;
      }
      const std::string host = d_.server->HostAndPort();
      const std::string text = "[Server]\n1-Demo-Demo server-127.0.0.1-7000-8-http://" + host +
                               "/notify\n[apk]\n1.0.1-http://" + host + "/Apk/game.apk-game.apk-101-1M-" + md5 +
                               "-Desktop\n[ResVer]\n" + d_.versions.back() + "-http://" + host + "\n";
      const hybrid::Bytes utf16 = hybrid::EncodeText(text, hybrid::TextEncoding::Utf16LE, true);
      reliability::WriteAll(d_.Tree() / "ab_ad/qzthy" / name, std::string(utf16.begin(), utf16.end()));
    }
  }

  std::string PackageMd5() const { return hybrid::Md5::HexOf(hybrid::AsBytes(package_)); }

  // One player run from nothing on the disk (a first start); with
  // `keepCache` the cache folder (the package folder) stays as it is.
  BootRun RunPlayer(const std::string& name, double step, double timeout, bool keepCache = false,
                    const std::string& answer = "ok", std::uintmax_t diskKb = 0) {
    fs::remove_all(d_.Persistent());
    if (!keepCache) fs::remove_all(d_.Cache());
    fs::create_directories(d_.Persistent());
    fs::create_directories(d_.Cache());
    const fs::path events = dir_.path() / (name + ".events");
    const fs::path log = dir_.path() / (name + ".log");
    std::vector<std::string> args = d_.PlayerArgs(events);
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "--fixed-step") args[i + 1] = std::to_string(step);
      else if (args[i] == "--answer") args[i + 1] = answer;
    args.insert(args.end(), {"--timeout", std::to_string(timeout)});
    if (diskKb > 0) {
      // The persistent folder on a file system of its own, `diskKb` large.
      std::string command = "mount -t tmpfs -o size=" + std::to_string(diskKb) + "k none " +
                            tool_update_test::ShellQuoted(d_.Persistent().string()) + " && exec";
      for (const std::string& a : args) command += " " + tool_update_test::ShellQuoted(a);
      args = {tool_update_test::kUnshare, "-Urm", "sh", "-c", command};
    }
    BootRun run;
    const auto begin = std::chrono::steady_clock::now();
    {
      boot_support::Process player(args, log);
      run.code = player.Wait(std::chrono::seconds(150));
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    run.log = reliability::ReadAll(log);
    std::ifstream in(events);
    for (std::string line; std::getline(in, line);) {
      nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
      if (event.is_object()) run.events.push_back(std::move(event));
    }
    return run;
  }

  // The boxes of a run, by text.
  static std::vector<std::string> BoxTexts(const BootRun& run) {
    std::vector<std::string> out;
    for (const auto& box : run.OfType("msgbox")) out.push_back(box.value("text", ""));
    return out;
  }

  static std::string Describe(const BootRun& run) {
    std::string out = "exit " + std::to_string(run.code) + " after " + std::to_string(run.seconds) + " s; boxes:";
    for (const std::string& text : BoxTexts(run)) out += " [" + text + "]";
    return out + "\n";
  }

  // What a package run left: the package handed over holds the server's
  // bytes, or whatever lies in the package folder is a start of them.
  std::string CheckPackage(const BootRun& run, bool installed) const {
    std::string problems;
    const auto installs = run.OfType("install");
    if (installed) {
      if (installs.size() != 1) return "handed " + std::to_string(installs.size()) + " packages to the installer\n";
      const std::string path = installs[0].value("path", "");
      const std::string bytes = reliability::ReadAll(path);
      if (bytes != package_)
        problems += "REPORTED SUCCESS WITH WRONG BYTES: the package " + path + " holds " +
                    std::to_string(bytes.size()) + " bytes that are not the server's\n";
    } else {
      if (!installs.empty()) problems += "handed a package to the installer\n";
      for (const auto& [path, bytes] : reliability::ListTree(d_.Cache() / "Apk"))
        if (package_.compare(0, bytes.size(), bytes) != 0) problems += "the package folder's " + path + " is not a start of the package\n";
    }
    const auto boxes = run.OfType("msgbox");
    if (boxes.empty() || boxes[0].value("title", "") != StaticText(8))
      problems += "the package was not offered first (title " + StaticText(8) + ")\n";
    return problems;
  }

  // Every file of the local resource tree a whole file of one of
  // `versions` (by path), nothing partial in the persistent folder.
  std::string CheckWholeFilesOf(const std::vector<std::string>& versions) const {
    std::string problems;
    std::vector<reliability::Files> builds;
    for (const std::string& v : versions) builds.push_back(reliability::ListTree(d_.Build(v)));
    for (const auto& [path, bytes] : reliability::ListTree(d_.Persistent() / "ab_ad")) {
      if (boot_support::IsBookkeeping(path)) continue;
      bool whole = false;
      for (const reliability::Files& build : builds)
        if (const auto found = build.find(path); found != build.end() && found->second == bytes) whole = true;
      if (!whole) problems += "not a whole file of those versions: " + path + "\n";
    }
    for (const auto& [path, bytes] : reliability::ListTree(d_.Persistent()))
      if (path.find(".part") != std::string::npos || path.ends_with(".zip") || path.ends_with(".tmp"))
        problems += "left behind: " + path + "\n";
    return problems;
  }

  // How the run ended against the row; empty when as specified.
  std::string Judge(const BootRow& row, const BootRun& run) {
    const bool package = std::string(row.kind) == "package";
    const std::string& base = d_.versions.front();
    const std::vector<std::string> boxes = BoxTexts(run);
    std::string problems;
    switch (row.end) {
      case End::Converges:
        if (run.code != 0) problems += "did not reach the game state\n";
        if (!boxes.empty()) problems += "showed a box\n";
        problems += boot_support::CheckLocalTree(d_, d_.versions.back());
        break;
      case End::GoesOn:
        if (run.code != 0) problems += "did not reach the game state\n";
        if (!boxes.empty()) problems += "showed a box\n";
        problems += boot_support::CheckLocalTree(d_, base);
        break;
      case End::FallsBack:
        if (run.code != 0) problems += "did not reach the game state\n";
        if (boxes != std::vector<std::string>{StaticText(row.textId)})
          problems += "the boxes are not the one with text " + std::to_string(row.textId) + "\n";
        problems += boot_support::CheckLocalTree(d_, base);
        break;
      case End::QuitsInBox: {
        if (run.code != 3) problems += "did not quit in a box\n";
        if (boxes.empty() || boxes.back() != StaticText(row.textId))
          problems += "the last box is not the one with text " + std::to_string(row.textId) + "\n";
        if (package) {
          problems += CheckPackage(run, false);
          // Its OK deleted the downloaded packages.
          if (fs::exists(d_.Cache() / "Apk")) problems += "the package folder is still there\n";
          problems += boot_support::CheckLocalTree(d_, base);
        } else {
          std::string named = "none";
          try {
            named = hybrid::CFileMiddle::ParseLocalVer((d_.Persistent() / "ab_ad/LocalVersion.txt").string());
          } catch (const std::exception&) {
          }
          const std::string before = d_.versions[d_.versions.size() - 2];
          if (std::string(row.fault) == "damaged-unlisted") {
            // Found by an entry's CRC-32 while unpacking in place: the files
            // unpacked before it are the newer version's, the rest the
            // older's; the version on record is the older one.
            if (named != before) problems += "LocalVersion.txt names " + named + ", not " + before + "\n";
            problems += CheckWholeFilesOf({before, d_.versions.back()});
          } else {
            problems += boot_support::CheckLocalTree(d_, named);
            // Refused by its digest list: the version before it stays whole.
            if (std::string(row.fault) == "damaged" && named != before)
              problems += "LocalVersion.txt names " + named + ", not " + before + "\n";
          }
        }
        break;
      }
      case End::KeepsTrying: {
        if (run.code != 4) problems += "did not keep trying until --timeout\n";
        const std::size_t requests = d_.server->CountRequests(FindKind(row.kind).pattern);
        if (requests < 6) problems += "only " + std::to_string(requests) + " requests of the failing transfer\n";
        if (row.textId != 0) {
          if (boxes.size() < 2) problems += "asked fewer than twice\n";
          for (const std::string& text : boxes)
            if (text != StaticText(row.textId)) problems += "a box that is not text " + std::to_string(row.textId) + ": " + text + "\n";
        } else if (package && boxes.size() != 1) {
          problems += "a box besides the package offer\n";
        }
        if (package) {
          problems += CheckPackage(run, false);
          problems += boot_support::CheckLocalTree(d_, base);
        } else {
          problems += boot_support::CheckLocalTree(d_, base);
        }
        break;
      }
      case End::Installs:
        if (run.code != 5) problems += "did not hand the package to the installer\n";
        if (boxes.size() != 1) problems += "a box besides the package offer\n";
        problems += CheckPackage(run, true);
        problems += boot_support::CheckLocalTree(d_, base);
        break;
    }
    return problems;
  }

  static const BootKind& FindKind(const std::string& name) {
    for (const BootKind& kind : kBootKinds)
      if (name == kind.name) return kind;
    throw std::invalid_argument("no transfer kind " + name);
  }

  // One row: the faulted run, and a rerun without the fault where the run
  // did not finish the job. True when both ended as specified.
  bool RunRow(const BootRow& row, std::mt19937_64& rng, std::string& report) {
    const BootKind& kind = FindKind(row.kind);
    const bool package = std::string(row.kind) == "package";
    std::string switches = row.switches;
    if (const std::size_t at = switches.find("{offset}"); at != std::string::npos)
      switches.replace(at, 8, std::to_string(1 + rng() % (kind.maxOffset - 1)));
    if (const std::size_t at = switches.find("{rate}"); at != std::string::npos)
      switches.replace(at, 6, std::to_string(kind.rate));
    d_.server->ClearFaults();
    d_.server->ClearRequests();
    std::string rule = "(none)";
    if (!switches.empty()) {
      rule = std::string(kind.pattern) + ":" + switches;
      d_.server->AddFault(rule);
    }
    const bool wrongMd5 = std::string(row.fault) == "wrong-md5";
    std::string announced = wrongMd5 ? std::string(32, '0') : PackageMd5();
    if (std::string(row.fault) == "md5-upper-case")
      for (char& c : announced) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The package rows announce one; the others serve the deployment's own.
    AnnouncePackage(package ? announced : std::string());
    const std::string fault = row.fault;
    const fs::path archive = d_.Tree() / "ab_ad/Res" / (d_.versions.back() + ".zip");
    const fs::path digests = d_.Tree() / "ab_ad/Res/Version" / (d_.versions.back() + ".sha256");
    const std::string archiveBytes = reliability::ReadAll(archive);
    const std::string digestBytes = reliability::ReadAll(digests);
    const fs::path versionList = d_.Tree() / "VersionList.txt";
    const std::string versionListBytes = reliability::ReadAll(versionList);
    if (fault == "wrong-size") {
      std::string wrong;
      for (std::size_t v = 1; v < d_.versions.size(); ++v) wrong += d_.versions[v] + "|7\r\n";
      reliability::WriteAll(versionList, wrong);
      rule = "VersionList.txt with a size of 7 bytes for every version";
    }
    if (fault.rfind("damaged", 0) == 0) {
      std::string damaged = archiveBytes;
      damaged[damaged.size() / 3] = static_cast<char>(damaged[damaged.size() / 3] ^ 0x01);
      reliability::WriteAll(archive, damaged);
      if (fault == "damaged-unlisted") fs::remove(digests);
      rule = "the archive " + archive.filename().string() + " damaged" +
             (fault == "damaged-unlisted" ? ", no digest list" : "");
    }
    // A stall lasts until the flow gives up on it (10 or 30 seconds): large
    // steps get there in few frames. A lasting fault is watched for 15 s.
    const bool stall = std::string(row.fault) == "stall";
    const BootRun run =
        RunPlayer("faulted", stall ? 0.25 : 0.05, row.end == End::KeepsTrying ? 15 : 300, false, row.answer);
    d_.server->ReleaseStalls();
    d_.server->ClearFaults();
    if (fault.rfind("damaged", 0) == 0) {
      reliability::WriteAll(archive, archiveBytes);
      reliability::WriteAll(digests, digestBytes);
    }
    if (fault == "wrong-size") reliability::WriteAll(versionList, versionListBytes);
    report = rule + ": " + Describe(run);
    std::string problems = Judge(row, run);
    if (!problems.empty()) {
      report += problems + run.log.substr(run.log.size() > 3000 ? run.log.size() - 3000 : 0);
      return false;
    }
    if (row.end == End::Converges || row.end == End::Installs) return true;
    // Without the fault the next start finishes the job.
    if (package) AnnouncePackage(PackageMd5());
    // The package download goes on from what the last run left.
    const BootRun rerun = RunPlayer("rerun", 0.05, 300, package);
    const BootRow clean = {row.kind, "none", "", package ? End::Installs : End::Converges};
    problems = Judge(clean, rerun);
    if (!problems.empty()) {
      report += "rerun: " + Describe(rerun) + problems;
      return false;
    }
    return true;
  }

  host::testing_support::TempDir dir_;
  boot_support::Deployment d_;
  std::string package_;
  std::map<std::string, std::string> plainIni_;
};

TEST_F(BootFaults, EveryFaultOfEveryTransferEndsAsSpecified) {
  const std::uint64_t seed = reliability::RunSeed();
  std::mt19937_64 rng(seed);
  const int rounds = reliability::Trials(1, 3);
  const std::vector<BootRow> rows = BootRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const BootRow& row = rows[i];
    int runs = 0;
    int asSpecified = 0;
    for (int round = 0; round < rounds; ++round) {
      std::string report;
      ++runs;
      if (RunRow(row, rng, report))
        ++asSpecified;
      else
        ADD_FAILURE() << row.kind << " / " << row.fault << " must " << EndName(row.end) << " (seed " << seed
                      << ", replay: HYBRID_RELIABILITY_SEED=" << seed << ")\n"
                      << report;
      if (std::getenv("HYBRID_RELIABILITY_VERBOSE")) std::cout << report;
    }
    reliability::Summary(std::string("scenario=fault-boot-") + row.kind + "-" + row.fault + " program=hybrid-boot runs=" +
                         std::to_string(runs) + " as_specified=" + std::to_string(asSpecified) +
                         " seed=" + std::to_string(seed));
  }
}

TEST_F(BootFaults, APackageDownloadKilledMidwayGoesOnFromItsFileOnTheNextStart) {
  // The player is killed while the package's body hangs at a random byte
  // offset; the next start asks for the rest from 1024 bytes before the end
  // of what the file holds, checks those again, and hands over the whole
  // package.
  const std::uint64_t seed = reliability::RunSeed();
  std::mt19937_64 rng(seed);
  const int trials = reliability::Trials(2, 10);
  AnnouncePackage(PackageMd5());
  int converged = 0;
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", trial " + std::to_string(trial) +
                 " (replay: HYBRID_RELIABILITY_SEED=" + std::to_string(seed) + ")");
    const std::size_t offset = 1 + rng() % (package_.size() - 1);
    fs::remove_all(d_.Persistent());
    fs::remove_all(d_.Cache());
    fs::create_directories(d_.Persistent());
    fs::create_directories(d_.Cache());
    d_.server->ClearFaults();
    d_.server->AddFault("/Apk/game.apk:stall=" + std::to_string(offset) + ",times=1");
    {
      boot_support::Process victim(d_.PlayerArgs(dir_.path() / "victim.events"), dir_.path() / "victim.log");
      ASSERT_TRUE(d_.server->WaitForStalls(1, std::chrono::seconds(60))) << reliability::ReadAll(dir_.path() / "victim.log");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      victim.Signal(SIGKILL);
      EXPECT_EQ(victim.Wait(), 128 + SIGKILL);
    }
    d_.server->ReleaseStalls();
    d_.server->ClearFaults();
    const fs::path file = d_.Cache() / "Apk/game.apk";
    const std::string held = reliability::ReadAll(file);
    EXPECT_LE(held.size(), offset);
    EXPECT_EQ(package_.compare(0, held.size(), held), 0) << "the killed download wrote bytes that are not the package's";
    d_.server->ClearRequests();
    const BootRun rerun = RunPlayer("rerun", 0.05, 300, /*keepCache=*/true);
    const BootRow clean = {"package", "none", "", End::Installs};
    const std::string problems = Judge(clean, rerun);
    std::string firstRange = "(none)";
    for (const devserver::RequestRecord& r : d_.server->Requests())
      if (r.path == "/Apk/game.apk") {
        firstRange = r.range.value_or("(none)");
        break;
      }
    const std::string expectedRange =
        "bytes=" + std::to_string(held.empty() ? 0 : std::max<std::int64_t>(0, static_cast<std::int64_t>(held.size()) - 1024)) + "-";
    EXPECT_EQ(problems, "") << "killed at byte " << offset << ": " << Describe(rerun) << rerun.log;
    EXPECT_EQ(firstRange, expectedRange) << "killed at byte " << offset << " with " << held.size() << " bytes on disk";
    if (problems.empty() && firstRange == expectedRange) ++converged;
  }
  reliability::Summary("scenario=kill-boot-package program=hybrid-boot trials=" + std::to_string(trials) +
                       " converged=" + std::to_string(converged) + " seed=" + std::to_string(seed));
  EXPECT_EQ(converged, trials);
}

// The persistent folder on a file system too small for the first start's
// unpack (the packaged archive's copy and what it holds): the unpack fails
// with the storage box (text 26), whose button quits; a start with room
// then converges on the newest build.
TEST_F(BootFaults, AFullDiskDuringTheFirstUnpackEndsInTheStorageBoxAndAStartWithRoomConverges) {
  if (!tool_update_test::CanUsePrivateMounts()) {
    reliability::Summary("scenario=fault-boot-unpack-disk-full program=hybrid-boot runs=0 as_specified=0 "
                         "skipped=no-private-mounts");
    GTEST_SKIP() << "cannot mount a small file system here (no user and mount namespaces): the full disk is not tried";
  }
  // Room for the copy of the packaged archive and about half of what it holds.
  const std::uintmax_t packaged = fs::file_size(d_.Packaged() / "ab_ad.zip");
  const BootRun full = RunPlayer("disk-full", 0.05, 300, false, "ok", packaged * 3 / 2 / 1024);
  std::string problems;
  if (full.code != 3) problems += "exit " + std::to_string(full.code) + " instead of 3 (quit by a box)\n";
  if (BoxTexts(full) != std::vector<std::string>{StaticText(26)})
    problems += "the boxes are not the storage box alone (" + StaticText(26) + ")\n";
  if (full.log.find("No space left on device") == std::string::npos) problems += "the reason is not in the log\n";
  const BootRun roomy = RunPlayer("disk-roomy", 0.05, 300);
  if (roomy.code != 0) problems += "the start with room ended with exit " + std::to_string(roomy.code) + "\n";
  problems += boot_support::CheckLocalTree(d_, d_.versions.back());
  EXPECT_EQ(problems, "") << Describe(full) << full.log << Describe(roomy);
  reliability::Summary(std::string("scenario=fault-boot-unpack-disk-full program=hybrid-boot runs=1 as_specified=") +
                       (problems.empty() ? "1" : "0"));
}

}  // namespace fault_boot_test
