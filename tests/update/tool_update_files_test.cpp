// hybrid-update files as its users meet it: the tree's own local version,
// targets the server does not have, empty files, the server address as
// typed, bounded waits with retries and growing pauses, a full disk said
// once, and a progress bar that shows what is arriving now.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "hybrid/foundation/settings/deployment_settings.h"
#include "hybrid/tables/file_middle/cfile_middle.h"
#include "tests/host/platform_test_support.h"
#include "tool_update_fixture.h"

namespace {

namespace fs = std::filesystem;
using host::testing_support::ReadFile;
using host::testing_support::WriteFile;
using tool_update_test::CanUsePrivateMounts;
using tool_update_test::CountOf;
using tool_update_test::Line;
using tool_update_test::Pattern;
using tool_update_test::RunTool;
using tool_update_test::RunToolMounted;
using tool_update_test::ShellQuoted;

// Runs hybrid-update as a child process against the fixture's server and judges it from outside:
// by exit code, printed text, the files left in the data folder and the requests the server saw. A
// test publishes versions, then adds faults or a local version, then runs the tool. The shared
// command line names no versions, so without extra options a run starts from LocalVersion.txt and
// heads for the server's newest. Requests, faults and the data folder outlive a run within one
// test, so a later run needs the ones it must not see cleared first.
class ToolFiles : public tool_update_test::ToolUpdateFixture {
 protected:
  // Appends the extra options after the fixed ones. The server address must stay at index 2,
  // because TheServerAddressAsTyped replaces it there.
  std::vector<std::string> Args(std::vector<std::string> extra) const {
    std::vector<std::string> args{"files",   "--server", Base(),     "--persistent", Data(),
                                  "--cache", Cache(),    "--settings", Settings()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  // Reads the file with the layer's own parser. The settings are set first and in this process,
  // since the tool runs in a process of its own and shares none of them.
  std::string LocalVersion() const {
    hybrid::DeploymentSettings::Set(hybrid::DeploymentSettings::kDefaultScrambleConstant,
                                    std::string(hybrid::DeploymentSettings::kDefaultDigestSuffix));
    return hybrid::CFileMiddle::ParseLocalVer(LocalFile("LocalVersion.txt"));
  }
  void SetLocalVersion(const std::string& version) const {
    hybrid::DeploymentSettings::Set(hybrid::DeploymentSettings::kDefaultScrambleConstant,
                                    std::string(hybrid::DeploymentSettings::kDefaultDigestSuffix));
    // SetUp creates the server tree but no data folder, so the target folder has to be made before
    // the save.
    fs::create_directories(LocalFile(""));
    hybrid::CFileMiddle::SaveLocalVer(LocalFile("LocalVersion.txt"), version);
  }
  // Counts requests for content below a 1.0.x version folder. The lists lie in Res/Version/ and do
  // not match, so zero still allows a run to have read version lists.
  std::size_t FileRequests() const { return server_->CountRequests("/ab_ad/Res/1.0.*/*"); }
};


TEST_F(ToolFiles, KeepsTheTreesLocalVersion) {
  PublishThreeVersions();
  // No local version file: from nothing up to the newest.
  const auto first = RunTool(Args({}));
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_NE(first.out.find("updating 0.0.0 -> 1.0.3: 1.0.1 1.0.2 1.0.3"), std::string::npos) << first.out;
  EXPECT_EQ(LocalVersion(), "1.0.3");
  // b.bin is in both 1.0.2 (5 bytes) and 1.0.3 (7 bytes); the newer content has to be what
  // remains.
  EXPECT_EQ(ReadFile(LocalFile("b.bin")), "b-v0003");

  // A rerun finds the tree up to date and fetches nothing.
  server_->ClearRequests();
  const auto again = RunTool(Args({}));
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find("nothing to update: the tree is at 1.0.3"), std::string::npos) << again.out;
  EXPECT_EQ(FileRequests(), 0u);

  // A --from that differs from the tree's version is refused ...
  const auto wrong = RunTool(Args({"--from", "1.0.1"}));
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_NE(wrong.err.find("--from 1.0.1 differs from the tree's local version 1.0.3"), std::string::npos)
      << wrong.err;
  EXPECT_EQ(FileRequests(), 0u);
  // ... unless forced.
  const auto forced = RunTool(Args({"--from", "1.0.2", "--force"}));
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_NE(forced.out.find("updating 1.0.2 -> 1.0.3: 1.0.3"), std::string::npos) << forced.out;
  EXPECT_EQ(LocalVersion(), "1.0.3");
}

TEST_F(ToolFiles, StartsFromTheLocalVersionFileAndRefusesAnUnreadableOne) {
  PublishThreeVersions();
  SetLocalVersion("1.0.2");
  const auto result = RunTool(Args({"--to", "1.0.3"}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("updating 1.0.2 -> 1.0.3: 1.0.3"), std::string::npos) << result.out;
  // The start version is already local, so its list is not needed; the update covers the versions
  // after it.
  EXPECT_EQ(server_->CountRequests("/ab_ad/Res/Version/1.0.2.txt"), 0u);
  EXPECT_EQ(LocalVersion(), "1.0.3");

  WriteFile(LocalFile("LocalVersion.txt"), "garbage");
  const auto broken = RunTool(Args({}));
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_NE(broken.err.find("LocalVersion.txt cannot be read"), std::string::npos) << broken.err;
  // No internal texts: source files, checks, exception names.
  for (const char* inner : {".cpp", "[CHECK]", "Index was out of range", "std::"})
    EXPECT_EQ(broken.err.find(inner), std::string::npos) << broken.err;
}

TEST_F(ToolFiles, ATargetBeyondTheServersNewestFails) {
  PublishThreeVersions();
  const auto result = RunTool(Args({"--from", "1.0.1", "--to", "1.0.9"}));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("the server has no version 1.0.9: the newest in " + Base() + "/VersionList.txt is 1.0.3"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.out.find("updated to"), std::string::npos) << result.out;
  EXPECT_EQ(FileRequests(), 0u);
  // A version file left by a failed run would become the start version of the next one.
  EXPECT_FALSE(fs::exists(LocalFile("LocalVersion.txt")));
  // A version between two listed ones is no version of the server either.
  const auto between = RunTool(Args({"--from", "1.0.1", "--to", "1.0.2.5"}));
  EXPECT_EQ(between.exitCode, 1);
  EXPECT_NE(between.err.find("the server has no version 1.0.2.5"), std::string::npos) << between.err;
}

TEST_F(ToolFiles, EmptyFilesAreUpdatedToo) {
  WriteFile(Tree() + "/VersionList.txt", "1.0.1\n");
  // Mode 0 with length 0 is a real but empty file, unlike the mode 2 line that marks a removal in
  // PublishThreeVersions.
  PublishList("1.0.1", Line("empty.txt", 0, 0) + Line("a.txt", 1, 0));
  Publish("1.0.1", "empty.txt", "");
  Publish("1.0.1", "a.txt", "a");
  // A run that waits for bytes that never come is stopped after 30 seconds instead of the default
  // two minutes.
  const auto result = RunTool(Args({"--from", "1.0.0"}), false, std::chrono::seconds(30));
  ASSERT_FALSE(result.timedOut) << result.err;
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(fs::exists(LocalFile("empty.txt")));
  EXPECT_EQ(fs::file_size(LocalFile("empty.txt")), 0u);
  EXPECT_EQ(ReadFile(LocalFile("a.txt")), "a");
}

TEST_F(ToolFiles, TheServerAddressAsTyped) {
  PublishThreeVersions();
  for (const std::string& server : {Base() + "/", Base() + "//", server_->HostAndPort() + "/"}) {
    // Without this the second round would find the tree at 1.0.3 and refuse --from 1.0.1 with exit
    // code 2.
    fs::remove_all(Data());
    server_->ClearRequests();
    std::vector<std::string> args = Args({"--from", "1.0.1", "--to", "1.0.3"});
    args[2] = server;
    const auto result = RunTool(args);
    ASSERT_EQ(result.exitCode, 0) << server << ": " << result.err;
    for (const auto& request : server_->Requests())
      EXPECT_EQ(request.target.find("//"), std::string::npos) << server << ": " << request.target;
    EXPECT_EQ(ReadFile(LocalFile("big/c.bin")), Pattern(200000));
  }
}

TEST_F(ToolFiles, AStalledFileOrSilentServerEndsAndIsRetried) {
  PublishThreeVersions();
  const std::string limits =
      SettingsWith(R"("connectSeconds": 1, "firstByteSeconds": 1, "stallSeconds": 0.5)");
  // The big file stalls half-way once, the version list answers late once.
  server_->AddFault("*/big/c.bin:stall=100000,times=1");
  server_->AddFault("/VersionList.txt:delay=1000,times=1");
  const auto result =
      RunTool({"files", "--server", Base(), "--persistent", Data(), "--cache", Cache(), "--settings", limits,
               "--from", "1.0.1"},
              false, std::chrono::seconds(60));
  ASSERT_FALSE(result.timedOut) << result.err;
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(ReadFile(LocalFile("big/c.bin")), Pattern(200000));
  // One faulty request and one good one, as times=1 ends the fault after its first use.
  EXPECT_EQ(server_->CountRequests("/VersionList.txt"), 2u);
  EXPECT_EQ(server_->CountRequests("*/big/c.bin"), 2u);

  // A version list that never answers: every attempt ends, then the run.
  server_->ReleaseStalls();
  server_->ClearFaults();
  // Otherwise the two list requests of the first run would be added to the ten expected below.
  server_->ClearRequests();
  server_->AddFault("/VersionList.txt:delay=1000");
  // SettingsWith writes to the same limits.json again, so the first run has to be over by now.
  const std::string shortLimits = SettingsWith(R"("connectSeconds": 0.3)");
  const auto silent = RunTool({"files", "--server", Base(), "--persistent", Data(), "--cache", Cache(), "--settings",
                               shortLimits, "--tries", "2"},
                              false, std::chrono::seconds(60));
  ASSERT_FALSE(silent.timedOut) << silent.err;
  EXPECT_EQ(silent.exitCode, 1);
  EXPECT_NE(silent.err.find("after 2 attempts: no answer from the server within 0.3 s"), std::string::npos)
      << silent.err;
  // Each attempt is the layer's download with its own five requests.
  EXPECT_EQ(server_->CountRequests("/VersionList.txt"), 10u);
}

TEST_F(ToolFiles, BriefFailuresAreRetriedWithGrowingPauses) {
  PublishThreeVersions();
  // Twelve 503 answers: the first two attempts (five requests each) fail.
  server_->AddFault("*/big/c.bin:fail=12,status=503");
  const auto result = RunTool(Args({"--from", "1.0.1"}), false, std::chrono::seconds(60));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("update attempt 1 of 5 failed: "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("503 Service Unavailable; trying again in 0.05 s"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("update attempt 2 of 5 failed: "), std::string::npos) << result.err;
  // The pause doubles from 0.05 s to 0.1 s; the settings cap it at 0.2 s.
  EXPECT_NE(result.err.find("trying again in 0.1 s"), std::string::npos) << result.err;
  // Attempts one and two use up 5 + 5 = 10 of the 12 failures. The third meets the last two and
  // succeeds with its third request, 13 in all.
  EXPECT_EQ(server_->CountRequests("*/big/c.bin"), 13u);
  // Files done in the first attempt are not fetched again.
  EXPECT_EQ(server_->CountRequests("/ab_ad/Res/1.0.3/b.bin"), 1u);
  EXPECT_EQ(ReadFile(LocalFile("big/c.bin")), Pattern(200000));
  EXPECT_EQ(LocalVersion(), "1.0.3");

  // Out of attempts: the last message says a rerun resumes.
  fs::remove_all(Data());
  // The tree was removed above because its version 1.0.3 would clash with --from 1.0.1. The old
  // fault goes too, so that just the new one applies.
  server_->ClearFaults();
  // 100 failures outlast the 2 x 5 = 10 requests that two attempts make.
  server_->AddFault("*/big/c.bin:fail=100,status=503");
  const auto failed = RunTool(Args({"--from", "1.0.1", "--tries", "2"}), false, std::chrono::seconds(60));
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(failed.err.find("update failed after 2 attempts: "), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find("run the same command again to resume"), std::string::npos) << failed.err;
  EXPECT_TRUE(fs::exists(History()));
}

TEST_F(ToolFiles, AFullDiskIsSaidOnce) {
  if (!CanUsePrivateMounts()) GTEST_SKIP() << "no private mount namespaces here";
  WriteFile(Tree() + "/VersionList.txt", "1.0.1\n");
  std::string list;
  // Eight files of 100000 bytes make 800000 bytes, against the 300k = 307200 bytes of the mount,
  // so the disk fills part-way.
  for (int i = 0; i < 8; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    list += Line(name, 100000, 0);
    Publish("1.0.1", name, Pattern(100000));
  }
  PublishList("1.0.1", list);
  const std::string folder = dir_ / "small";
  fs::create_directories(folder);
  // The mount lives in the child's own namespace and ends with it, so this process cannot look at
  // the files and checks the messages alone.
  const auto result = RunToolMounted("mount -t tmpfs -o size=300k none " + ShellQuoted(folder),
                                     {"files", "--server", Base(), "--persistent", folder + "/p", "--cache",
                                      folder + "/c", "--settings", Settings(), "--from", "1.0.0"},
                                     std::chrono::seconds(60));
  ASSERT_FALSE(result.timedOut) << result.err;
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(CountOf(result.err, "is full"), 1u) << result.err;
  EXPECT_EQ(CountOf(result.err, "\n"), 1u) << result.err;  // no retries, no warnings of the layer
  EXPECT_NE(result.err.find("free some space and run the same command again"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find(".part"), std::string::npos) << result.err;
}

TEST_F(ToolFiles, TheBarShowsTheBytesArrivingAndTheFileInProgress) {
  WriteFile(Tree() + "/VersionList.txt", "1.0.1\n");
  PublishList("1.0.1", Line("slow/big.bin", 300000, 0));
  Publish("1.0.1", "slow/big.bin", Pattern(300000));
  // About 1.5 s for the one file: the bar must show it while it arrives.
  server_->AddFault("*/big.bin:rate=200000");
  const auto result = RunTool(Args({"--from", "1.0.0"}), /*onTerminal=*/true, std::chrono::seconds(60));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  bool sawFileInProgress = false;
  bool sawSpeed = false;
  std::size_t at = 0;
  // A frame runs from "\r[" to the next \r or \n; searching from at + 1 passes over the frame's
  // own \r. For an unfinished last frame end is npos: substr takes the rest, and the next find
  // returns npos and ends the loop.
  while ((at = result.err.find("\r[", at)) != std::string::npos) {
    const std::size_t end = result.err.find_first_of("\r\n", at + 1);
    const std::string frame = result.err.substr(at, end - at);
    at = end;
    // A full bar may be drawn after the last byte, so it proves nothing about the time of the
    // transfer.
    if (frame.find("100%") != std::string::npos) continue;
    if (frame.find("big.bin") != std::string::npos) sawFileInProgress = true;
    // 200000 bytes a second is about 195 KB/S, hence the unit. The name follows after two spaces
    // and without its slow/ folder.
    if (frame.find("KB/S  big.bin") != std::string::npos) sawSpeed = true;
  }
  EXPECT_TRUE(sawFileInProgress) << result.err;
  EXPECT_TRUE(sawSpeed) << result.err;
}

}  // namespace
