// hybrid-boot through the first-run unpack and the resource updates: the
// demo's builds packaged and released by hybrid-publish, served by the
// development server, with the signed demo code modules.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/startup/player_test_support.h"

namespace {

using player_test::PlayerRun;
using player_test::ReadFile;

class PlayerUpdateTest : public player_test::PlayerFixture {
 protected:
  // The local tree without the files the layer keeps for itself.
  std::map<std::string, std::string> LocalTree() {
    auto tree = Tree(Dir("persistent/ab_ad"));
    tree.erase("LocalVersion.txt");
    return tree;
  }
  int Count(const PlayerRun& run, const std::string& type, const std::string& field, const std::string& value) {
    int n = 0;
    for (const auto& e : run.OfType(type))
      if (e.value(field, "") == value) ++n;
    return n;
  }
};

TEST_F(PlayerUpdateTest, AFirstRunUnpacksThePackageUpdatesTwoVersionsAndReachesTheGameState) {
  MakeDemoDeployment();
  const PlayerRun run = Run({"--exit-at", "Game"}, true);
  ASSERT_EQ(run.code, 0) << run.output;
  EXPECT_EQ(run.States(), (std::vector<std::string>{"CInitState_Logo", "CInitState_CheckVer", "CDemoState_Demo",
                                                    "CDemoState_Login", "CDemoState_Game"}));
  // The local tree is the newest build, byte for byte: 1.0.1's and 1.0.2's
  // files in, the file 1.0.2 deletes gone, no archive or list left.
  EXPECT_EQ(TreeDifferences(LocalTree(), Tree(Builds() / "1.0.2")), std::vector<std::string>{});
  for (const char* deleted : {"config/event.txt", "config/legacy.txt"})
    EXPECT_FALSE(std::filesystem::exists(Dir("persistent/ab_ad/") + deleted)) << deleted;
  // Every hot-code file came with its signature.
  for (const auto& [path, bytes] : LocalTree()) {
    if (path.ends_with(".proto")) {
      EXPECT_TRUE(LocalTree().count(path + ".sig")) << path;
    }
  }
  for (const char* leftover : {"persistent/ab_ad/1.0.1.zip", "persistent/ab_ad/1.0.2.zip", "persistent/1.0.1.zip",
                               "persistent/1.0.2.zip", "persistent/ab_ad/1.0.1.txt", "persistent/ab_ad/1.0.2.txt"})
    EXPECT_FALSE(std::filesystem::exists(Dir(leftover))) << leftover;
  EXPECT_TRUE(run.HasTitle("Resources updated"));
  EXPECT_TRUE(run.HasTitle("Game - game code 1.0.2")) << run.output;
  EXPECT_EQ(Count(run, "event", "name", "EndZip"), 1);
  EXPECT_EQ(Count(run, "event", "name", "StartDownLoad"), 1);
  int loaded = 0;
  for (const auto& e : run.OfType("hotload")) loaded += e["ok"].get<bool>() ? 1 : 0;
  EXPECT_EQ(loaded, 12) << run.output;
  EXPECT_TRUE(run.OfType("msgbox").empty()) << run.output;

  // A second start: the packaged version is not newer than the local one,
  // so nothing is copied or unpacked, and nothing is left to update.
  const std::string javaEvents = ReadFile(Dir("cache/JavaEvents.txt"));
  const PlayerRun again = Run({"--exit-at", "Game"}, true);
  ASSERT_EQ(again.code, 0) << again.output;
  const std::string newJavaEvents = ReadFile(Dir("cache/JavaEvents.txt")).substr(javaEvents.size());
  EXPECT_EQ(newJavaEvents.find("CopyAssets"), std::string::npos) << newJavaEvents;
  EXPECT_TRUE(again.HasTitle("Resources are up to date"));
  EXPECT_EQ(Count(again, "event", "name", "StartDownLoad"), 0);
  EXPECT_EQ(TreeDifferences(LocalTree(), Tree(Builds() / "1.0.2")), std::vector<std::string>{});
}

TEST_F(PlayerUpdateTest, TooLittleFreeStorageForTheFirstRunShowsString26AndQuits) {
  MakeDemoDeployment();
  const PlayerRun run = Run({"--free-kb", "1", "--answer", "ok"}, true);
  EXPECT_EQ(run.code, 3) << run.output;
  ASSERT_EQ(run.OfType("msgbox").size(), 1u) << run.output;
  EXPECT_EQ(run.OfType("msgbox")[0]["text"],
            "The resources could not be unpacked. Make sure there is enough free storage and restart the game.");
  EXPECT_FALSE(std::filesystem::exists(Dir("persistent/ab_ad/config")));
}

TEST_F(PlayerUpdateTest, OnCarrierDataAnUpdateAboveTheLimitAsksFirst) {
  MakeDemoDeployment("[UpdateResFileSizeTotalLimit]\n10\n");
  const PlayerRun run = Run({"--network", "carrier", "--answer", "ok", "--exit-at", "Game"}, true);
  ASSERT_EQ(run.code, 0) << run.output;
  const auto boxes = run.OfType("msgbox");
  ASSERT_EQ(boxes.size(), 1u) << run.output;
  EXPECT_EQ(boxes[0]["title"], "Resource update");
  EXPECT_EQ(boxes[0]["text"].get<std::string>().rfind("This update downloads ", 0), 0u);
  EXPECT_EQ(TreeDifferences(LocalTree(), Tree(Builds() / "1.0.2")), std::vector<std::string>{});

  // Cancel of that question quits before anything is fetched.
  std::filesystem::remove_all(Dir("persistent"));
  const PlayerRun cancelled = Run({"--network", "carrier", "--answer", "cancel"}, true);
  EXPECT_EQ(cancelled.code, 3) << cancelled.output;
  EXPECT_EQ(Count(cancelled, "event", "name", "StartDownLoad"), 0);
}

TEST_F(PlayerUpdateTest, AuditModeAndaroidHidesTheProgress) {
  MakeDemoDeployment();
  PutServer("ab_ad/AtuditMode.txt", "1|Andaroid");
  const PlayerRun run = Run({"--exit-at", "Game"}, true);
  ASSERT_EQ(run.code, 0) << run.output;
  for (const auto& e : run.OfType("progress")) EXPECT_EQ(e["value"], 0.0) << e.dump();
  EXPECT_TRUE(run.HasTitle("Resources updated"));
}

TEST_F(PlayerUpdateTest, AVersionListThatCannotBeFetchedOffersARetry) {
  MakeDemoDeployment();
  server_->AddFault("*VersionList.txt:fail=5,status=500");
  const PlayerRun run = Run({"--answer", "ok", "--exit-at", "Game"}, true);
  ASSERT_EQ(run.code, 0) << run.output;
  ASSERT_EQ(run.OfType("msgbox").size(), 1u) << run.output;
  EXPECT_EQ(run.OfType("msgbox")[0]["text"], "The version list could not be downloaded");
  EXPECT_EQ(TreeDifferences(LocalTree(), Tree(Builds() / "1.0.2")), std::vector<std::string>{});
}

TEST_F(PlayerUpdateTest, UnsignedCodeModulesAreRefusedAndTheGameNeverStarts) {
  MakeDemoDeployment("", {}, /*sign=*/false);
  const PlayerRun run = Run({"--timeout", "40"}, true);
  EXPECT_EQ(run.code, 4) << run.output;
  int refused = 0;
  for (const auto& e : run.OfType("hotload")) {
    const std::string file = e["file"];
    if (file == "Game.dll.bytes" || file == "GamePre.dll.bytes") {
      EXPECT_FALSE(e["ok"].get<bool>()) << e.dump();
      if (e["stage"] == "HotDllS") ++refused;
    }
  }
  EXPECT_EQ(refused, 2) << run.output;
  EXPECT_EQ(run.States(), (std::vector<std::string>{"CInitState_Logo", "CInitState_CheckVer"}));
  EXPECT_EQ(run.Titles().back(), "Loading the game code...");
}

TEST_F(PlayerUpdateTest, ADamagedModuleFailsItsStagesAndTheOthersStillLoad) {
  MakeDemoDeployment("", [](const std::filesystem::path& builds) {
    // The first-pass module of every build: bytes that are no library.
    for (const char* v : {"1.0.0", "1.0.1", "1.0.2"})
      StageHotCode(builds / v, "GamePre.dll.bytes", AsBytesOf("not a shared library"));
  });
  const PlayerRun run = Run({"--exit-at", "Game"}, true);
  ASSERT_EQ(run.code, 0) << run.output;
  std::vector<std::string> gamePre;
  for (const auto& e : run.OfType("hotload"))
    if (e["file"] == "GamePre.dll.bytes") gamePre.push_back(e["stage"].get<std::string>() + (e["ok"].get<bool>() ? "+" : "-"));
  // Refused when shifted, then retried under the plain name, which no build
  // carries.
  EXPECT_EQ(gamePre, (std::vector<std::string>{"HotDllS-", "HotDllNS-"})) << run.output;
  EXPECT_TRUE(run.HasTitle("Game - game code 1.0.2"));
}

TEST_F(PlayerUpdateTest, WithoutLocalHotCodeTheModulesOfThePackageAreLoaded) {
  MakeDemoDeployment();
  // Not a published build: nothing is unpacked or updated, so the hot-code
  // files come from the package (1.0.0's main module).
  const PlayerRun run = Run({"--exit-at", "Game"}, false);
  ASSERT_EQ(run.code, 0) << run.output;
  EXPECT_FALSE(std::filesystem::exists(Dir("persistent/ab_ad/ABH")));
  EXPECT_TRUE(run.HasTitle("Game - game code 1.0.0")) << run.output;
  int loaded = 0;
  for (const auto& e : run.OfType("hotload")) loaded += e["ok"].get<bool>() ? 1 : 0;
  EXPECT_EQ(loaded, 12) << run.output;
}

}  // namespace

