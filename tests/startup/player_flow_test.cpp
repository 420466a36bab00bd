// hybrid-boot as a program: its options, exit codes and events against
// small deployments and the development server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hybrid/foundation/files/md5.h"
#include "tests/startup/player_test_support.h"

namespace {

using player_test::PlayerRun;
using player_test::ReadFile;
using player_test::WriteFile;

// Runs hybrid-boot once or more in each test and checks what a user or script would see: exit
// code, output, events, and files left in the deployment. A test first puts files on the fixture's
// server, then calls Run with further options and reads the boxes, states and titles from the
// events. The server already offers the audit-mode file, so a run without more set-up gets as far
// as the version check, where the missing Update.ini raises a box.
class PlayerFlowTest : public player_test::PlayerFixture {};

TEST_F(PlayerFlowTest, UsageErrorsAndHelpFollowTheConventions) {
  std::string out;
  // Tool is true only for exit code 0, so a false result here means the option was refused.
  EXPECT_FALSE(Tool(Program("hybrid-boot") + " --network satellite", &out));
  EXPECT_NE(out.find("hybrid-boot: "), std::string::npos) << out;
  EXPECT_FALSE(Tool(Program("hybrid-boot") + " --packaged x", &out));
  EXPECT_NE(out.find("--data is required"), std::string::npos) << out;
  ASSERT_TRUE(Tool(Program("hybrid-boot") + " --help", &out));
  for (const char* text : {"--exit-at", "--fixed-step", "--events", "game-arguments", "Exit codes:", "  5 "})
    EXPECT_NE(out.find(text), std::string::npos) << text;
  ASSERT_TRUE(Tool(Program("hybrid-boot") + " --version", &out));
  // rfind with position 0 matches only at the start of the text.
  EXPECT_EQ(out.rfind("hybrid-boot ", 0), 0u);
}

TEST_F(PlayerFlowTest, AFailedVersionCheckIsSkippedWithOKAndHotCodeLoadingStarts) {
  // No Update.ini on the server.
  const PlayerRun run = Run({"--answer", "ok", "--timeout", "20"});
  // The whole list is compared: skipping the check stays inside the version-check state, and
  // loading the game code enters no further one.
  ASSERT_EQ(run.States(), (std::vector<std::string>{"CInitState_Logo", "CInitState_CheckVer"})) << run.output;
  const auto boxes = run.OfType("msgbox");
  ASSERT_EQ(boxes.size(), 1u) << run.output;
  EXPECT_EQ(boxes[0]["text"], "The version could not be checked. Continue without updating?");
  EXPECT_EQ(boxes[0]["form"], 1);
  ASSERT_EQ(run.OfType("answer").size(), 1u);
  EXPECT_EQ(run.OfType("answer")[0]["button"], "OK");
  EXPECT_TRUE(run.HasTitle("Loading the game code...")) << run.output;
  EXPECT_EQ(run.events.back()["type"], "quit");
}

TEST_F(PlayerFlowTest, ABoxNobodyCanAnswerEndsTheRunWithExit3AndItsText) {
  const PlayerRun run = Run({});
  EXPECT_EQ(run.code, 3) << run.output;
  EXPECT_NE(run.output.find("The version could not be checked"), std::string::npos) << run.output;
  EXPECT_TRUE(run.OfType("answer").empty());
  // The last event carries the same code as the process, so a reader of the events file needs no
  // exit status.
  EXPECT_EQ(run.events.back()["code"], 3);
}

TEST_F(PlayerFlowTest, WithoutNetworkTheBoxComesAfterTheWaitAndEachAnswerWaitsAgain) {
  // Run already passes --timeout 600; the value given later is the one that counts, as exit code 4
  // shows. With boxes at about 5 and 10 seconds, a third would be due only after the end.
  const PlayerRun run = Run({"--network", "none", "--answer", "ok", "--timeout", "12"});
  EXPECT_EQ(run.code, 4) << run.output;
  const auto boxes = run.OfType("msgbox");
  // About 5 seconds a wait: two boxes in 12 seconds.
  ASSERT_EQ(boxes.size(), 2u) << run.output;
  EXPECT_EQ(boxes[0]["text"], "No network connection. Please check your network and try again.");
  EXPECT_EQ(run.States(), std::vector<std::string>{"CInitState_Logo"});
}

TEST_F(PlayerFlowTest, AnAnnouncedPackageWithoutDownloadShowsString36AndQuits) {
  // The entry has NuLL where the next test has a download address, so the player can only point to
  // the store and quit.
  PutUpdateIni(
      "[Server]\n1-A-Demo-127.0.0.1-7000-8-http://n\n"
      "[apk]\n2.0.0-NuLL-game.apk-200-5M-00-Android\n");
  const PlayerRun run = Run({"--answer", "ok"});
  EXPECT_EQ(run.code, 3) << run.output;
  const auto boxes = run.OfType("msgbox");
  ASSERT_EQ(boxes.size(), 1u) << run.output;
  EXPECT_EQ(boxes[0]["title"], "New version");
  EXPECT_EQ(boxes[0]["text"], "Android version 2.0.0 is available (installed: 1.0.0). Please update it from the Android store.");
  EXPECT_EQ(boxes[0]["ok"], "Quit");
  // No package folder means that no download was begun.
  EXPECT_FALSE(std::filesystem::exists(Dir("cache/Apk")));
}

TEST_F(PlayerFlowTest, APackageIsDownloadedCheckedAndHandedToTheInstaller) {
  const std::string apk(300000, 'p');
  PutServer("Apk/game.apk", apk);
  // The hash is taken from the same bytes the server hands out, so the check of the finished
  // download succeeds.
  const std::string md5 = hybrid::Md5::HexOf(hybrid::AsBytes(apk));
  PutUpdateIni("[Server]\n1-A-Demo-127.0.0.1-7000-8-http://n\n[apk]\n2.0.0-http://${HOST}/Apk/game.apk-game.apk-200-1M-" +
               md5 + "-Android\n");
  const PlayerRun run = Run({"--answer", "ok"});
  // Exit code 5 goes with the install event: the run ends once the package is handed over.
  EXPECT_EQ(run.code, 5) << run.output;
  ASSERT_EQ(run.OfType("install").size(), 1u) << run.output;
  const std::string path = run.OfType("install")[0]["path"];
  EXPECT_EQ(std::filesystem::path(path).filename(), "game.apk");
  // The file given to the installer is compared byte for byte with the one served.
  EXPECT_EQ(ReadFile(path), apk);
  EXPECT_EQ(run.OfType("msgbox")[0]["text"], "Android version 2.0.0 is available (installed: 1.0.0, size 1M). Download it now?");
  EXPECT_FALSE(run.OfType("progress").empty());
}

TEST_F(PlayerFlowTest, APackageWithAnotherMD5IsAFailedDownload) {
  // The entry below carries a well-formed hash that does not belong to these bytes, so the
  // download itself succeeds and only the check fails.
  PutServer("Apk/game.apk", std::string(1000, 'q'));
  PutUpdateIni(
      "[Server]\n1-A-Demo-127.0.0.1-7000-8-http://n\n"
      "[apk]\n2.0.0-http://${HOST}/Apk/game.apk-game.apk-200-1M-0123456789abcdef0123456789abcdef-Android\n");
  const PlayerRun run = Run({"--answer", "ok"});
  EXPECT_EQ(run.code, 3) << run.output;
  EXPECT_TRUE(run.OfType("install").empty());
  const auto boxes = run.OfType("msgbox");
  // The first box offers the download and the second reports the failure.
  ASSERT_EQ(boxes.size(), 2u) << run.output;
  EXPECT_EQ(boxes[1]["text"], "The update failed. Please restart the game.");
  // OK of that box deletes the downloaded packages.
  EXPECT_FALSE(std::filesystem::exists(Dir("cache/Apk/game.apk")));
}

TEST_F(PlayerFlowTest, TheWebServiceAnswersDecideTheAddressesOrEndTheRun) {
  PutUpdateIni("[Server]\n1-A-Demo-127.0.0.1-7000-8-http://n\n");
  // Accepted ("OK|{host}|{host}"): the flow reaches hot-code loading.
  PlayerRun run = Run({"--answer", "ok", "--timeout", "20", "--set", "CAppCore._URLFROMWEB_=true", "--set",
                       "CAppCore._WebServiceURL_=" + Host(), "--set", "CAppCore._UPDATEINIURL_=unused.invalid:1"});
  // The update address set by hand lies under .invalid, a name that never resolves, so getting
  // this far proves that the address came from the web service.
  EXPECT_TRUE(run.HasTitle("Loading the game code...")) << run.output;
  EXPECT_TRUE(run.OfType("msgbox").empty()) << run.output;

  // Refused: a wrong constant in the deployment settings.
  nlohmann::json settings = nlohmann::json::parse(ReadFile(Dir("data/settings.json")));
  // Only the player's copy of the settings changes; the server keeps its constant, so the two no
  // longer agree and the request is refused.
  settings["deployment"]["webServiceKey"] = "00000000";
  WriteFile(Dir("data/settings.json"), settings.dump());
  run = Run({"--answer", "ok", "--set", "CAppCore._URLFROMWEB_=true", "--set", "CAppCore._WebServiceURL_=" + Host()});
  EXPECT_EQ(run.code, 3) << run.output;
  ASSERT_EQ(run.OfType("msgbox").size(), 1u) << run.output;
  EXPECT_EQ(run.OfType("msgbox")[0]["text"], "Access is limited right now. Please try again later.");
  // The refusal comes before the version check, although this run still has a working update
  // address from Run.
  EXPECT_EQ(run.States(), std::vector<std::string>{"CInitState_Logo"});
}

TEST_F(PlayerFlowTest, AnUnreachableWebServiceEndsInTheNetErrorBox) {
  // Nothing is expected to listen on port 1 of the local machine, so the connection fails without
  // leaving it.
  const PlayerRun run =
      Run({"--answer", "ok", "--set", "CAppCore._URLFROMWEB_=true", "--set", "CAppCore._WebServiceURL_=127.0.0.1:1"});
  EXPECT_EQ(run.code, 3) << run.output;
  ASSERT_EQ(run.OfType("msgbox").size(), 1u) << run.output;
  EXPECT_EQ(run.OfType("msgbox")[0]["text"], "The server address could not be fetched. Please check your network and try again.");
}

TEST_F(PlayerFlowTest, ScreenshotsAreWrittenWhenTheTitleOrABoxChanges) {
  const PlayerRun run = Run({"--answer", "ok", "--timeout", "20", "--screenshot-dir", Dir("shots")});
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(Dir("shots"))) names.push_back(e.path().filename());
  // A directory is listed in no fixed order. The names begin with a number padded with zeros, so
  // sorting puts the first picture in front.
  std::sort(names.begin(), names.end());
  ASSERT_GE(names.size(), 3u) << run.output;
  EXPECT_EQ(names[0].rfind("0001-", 0), 0u);
  // A PNG file begins with one byte that is not text, followed by the letters PNG, hence the three
  // characters from position 1.
  EXPECT_EQ(ReadFile((std::filesystem::path(Dir("shots")) / names[0]).string()).substr(1, 3), "PNG");
}

}  // namespace
