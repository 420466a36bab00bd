// The hybrid-assets program, run as a separate process over bundles built by
// hybrid-bundle: loaded assets with their bundles, the state dump before and
// after an unload, folders and first-found paths, asynchronous loads, the
// resource mode, a remote root on the development server, and its exit codes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "devserver/dev_server.h"
#include "devserver/dev_server_options.h"
#include "devserver/fault.h"
#include "tests/host/program_run_support.h"

namespace tool_assets_test {

namespace fs = std::filesystem;
using nlohmann::json;

using ToolRun = program_run_support::ProgramRun;

// An output stream does not create folders, so the parents come first. The temporary stream closes
// at the end of its statement, which puts the whole file on disk before a child process reads it.
void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Gives each test its own folder with a small source tree. Build() turns sources into bundles with
// one program, and Assets() then runs the other program over them; both go through Tool(), which
// keeps standard error in a file inside the same folder.
class ToolAssets : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a missing program is reported
    // once with its reason.
    ASSERT_TRUE(fs::exists(Binary("hybrid-assets"))) << "build hybrid-assets first";
    ASSERT_TRUE(fs::exists(Binary("hybrid-bundle"))) << "build hybrid-bundle first";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test name and process id keep tests that run side by side out of each other's folders.
    dir_ = fs::temp_directory_path() / ("hybrid_assets_tool_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    Write(dir_ / "src/UI/Main.txt", "main text");
    Write(dir_ / "src/UI/Extra.txt", "extra text");
    Write(dir_ / "src/UI/Hero.prefab.json", R"({"objects": [{"id": 1, "name": "Hero"}]})");
    Write(dir_ / "src/Items/Sword.txt", "sword");
    // Assets() passes this data folder on each run. Its Resources folder starts empty, and the
    // resource-mode test puts its own file there.
    fs::create_directories(dir_ / "data/Resources");
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload does not throw on a failed removal, so cleaning up cannot fail a
    // test.
    fs::remove_all(dir_, ec);
  }
  static std::string Binary(const std::string& name) { return std::string(HYBRID_BINARY_DIR) + "/" + name; }
  // The single quotes keep a path with spaces together as one argument of the command line.
  std::string Q(const std::string& rel) const { return "'" + (dir_ / rel).string() + "'"; }
  ToolRun Tool(const std::string& program, const std::string& args) {
    return program_run_support::RunProgram(Binary(program) + " " + args, dir_ / "stderr.txt");
  }
  // Returns void because ASSERT_EQ needs it. A failed assertion leaves this helper only, not the
  // test that called it.
  void Build(const std::string& out, const std::string& extra = "") {
    auto r = Tool("hybrid-bundle", "build --src " + Q("src") + " --out " + Q(out) + " " + extra);
    ASSERT_EQ(r.code, 0) << r.err;
  }
  ToolRun Assets(const std::string& args) { return Tool("hybrid-assets", "load --data " + Q("data") + " " + args); }

  fs::path dir_;
};

TEST_F(ToolAssets, PrintsTheLoadedAssetsWithTheirBundlesAndTheStateBeforeAndAfterAnUnload) {
  Build("mab");
  auto r = Assets("--bundles " + Q("mab") + " --mode 2 UI/Main.txt UI --all --type TextAsset");
  ASSERT_EQ(r.code, 0) << r.err;
  const json out = json::parse(r.out);
  // One entry per requested path, in the order of the command line.
  ASSERT_EQ(out["loaded"].size(), 2u);
  EXPECT_EQ(out["loaded"][0]["path"], "UI/Main.txt");
  EXPECT_EQ(out["loaded"][0]["assets"], json::parse(R"([{"name": "Main", "type": "TextAsset", "bundle": "ui.ab"}])"));
  EXPECT_EQ(out["loaded"][1]["assets"].size(), 2u);  // the folder's text assets, the prefab left out by type
  const json& state = out["state"];
  EXPECT_EQ(state["mode"], "AssetBundle_StreamingAssets");
  EXPECT_TRUE(state["prepared"].get<bool>());
  // UI/Main.txt and the folder UI live in the same bundle, so the two requests share one loader.
  ASSERT_EQ(state["bundleLoaders"].size(), 1u);
  EXPECT_EQ(state["bundleLoaders"][0]["name"], "ui.ab");
  EXPECT_EQ(state["bundleLoaders"][0]["main"]["referenceCount"], 4);  // the folder's three files and Main
  EXPECT_EQ(state["assetLists"].size(), 2u);
  EXPECT_EQ(state["resourcePool"].size(), 2u);

  // Let go and step past the padding time: nothing is left loaded.
  auto after = Assets("--bundles " + Q("mab") + " --mode 2 UI/Main.txt UI --all --unload --frames 400 --padding 5");
  ASSERT_EQ(after.code, 0) << after.err;
  const json s = json::parse(after.out)["state"];
  EXPECT_TRUE(s["bundleLoaders"].empty());
  EXPECT_TRUE(s["assetLists"].empty());
  // The record of the bundle stays after the unload; what shows the release is loaded being false
  // and a count of 0.
  ASSERT_EQ(s["bundleTargets"].size(), 1u);
  EXPECT_FALSE(s["bundleTargets"][0]["loaded"].get<bool>());
  EXPECT_EQ(s["bundleTargets"][0]["referenceCount"], 0);
}

TEST_F(ToolAssets, AsynchronousLoadsAndTheResourceModeGiveTheSameAssets) {
  Build("mab");
  // The two files come from different top-level folders and so from two bundles, loaded in one
  // run.
  auto r = Assets("--bundles " + Q("mab") + " --mode 2 --async Items/Sword.txt UI/Hero.prefab.json");
  ASSERT_EQ(r.code, 0) << r.err;
  const json out = json::parse(r.out);
  EXPECT_EQ(out["loaded"][0]["assets"][0]["name"], "Sword");
  EXPECT_EQ(out["loaded"][1]["assets"][0]["type"], "Prefab");

  // Mode 1 reads from the Resources folder under the data folder. The run below passes no bundle
  // folder, and the asset's bundle is reported as null.
  Write(dir_ / "data/Resources/Items/Sword.txt", "sword");
  auto res = Assets("--mode 1 Items/Sword.txt");
  ASSERT_EQ(res.code, 0) << res.err;
  const json o = json::parse(res.out);
  EXPECT_EQ(o["loaded"][0]["assets"][0]["name"], "Sword");
  EXPECT_TRUE(o["loaded"][0]["assets"][0]["bundle"].is_null());
  EXPECT_EQ(o["state"]["mode"], "Resources");
}

TEST_F(ToolAssets, ARemoteRootIsServedByTheDevelopmentServer) {
  Build("tree/mab", "--no-filler");
  devserver::DevServerOptions o;
  // The server's root is the parent of the bundle folder, so tree/mab is reached as "/mab".
  o.root = dir_ / "tree";
  // Each run's first download of the bundle fails.
  o.faults.push_back(devserver::FaultRule::Parse("*ui.ab:fail=1,status=503"));
  devserver::DevServer server(o);
  server.Start();
  // One retry is enough: the first request for ui.ab is answered with 503 and the second one
  // succeeds.
  auto r = Assets("--bundles '" + server.UrlOf("/mab") + "' --mode 4 --async --retries 1 UI/Main.txt");
  ASSERT_EQ(r.code, 0) << r.err;
  const json out = json::parse(r.out);
  EXPECT_EQ(out["loaded"][0]["assets"][0]["bundle"], "ui.ab");
  EXPECT_EQ(out["state"]["mode"], "AssetBundle_Remote");
  // The first rule was used up by the run above, so a new one is needed to make the next download
  // fail. With no retries that single failure is final, and the program must exit with 1 and name
  // the bundle.
  server.AddFault("*ui.ab:fail=1,status=503");
  auto once = Assets("--bundles '" + server.UrlOf("/mab") + "' --mode 4 --async --retries 0 UI/Main.txt");
  server.Stop();
  EXPECT_EQ(once.code, 1) << once.err;
  EXPECT_NE(once.err.find("ui.ab"), std::string::npos);
}

// Walks through the codes in turn: 1 for a path without assets, 2 for wrong usage, 3 for a bundle
// folder that does not exist and 4 for a folder that holds no built bundles.
TEST_F(ToolAssets, ExitCodesTellWhatWentWrong) {
  Build("mab");
  auto none = Assets("--bundles " + Q("mab") + " --mode 2 UI/None.txt");
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.err.find("UI/None.txt: no assets"), std::string::npos);
  // Standard output is still a complete JSON document when the run fails; the path is listed with
  // an empty asset list.
  EXPECT_TRUE(json::parse(none.out)["loaded"][0]["assets"].empty());

  auto usage = Assets("--mode 2 UI/Main.txt");
  EXPECT_EQ(usage.code, 2);
  EXPECT_NE(usage.err.find("--bundles is required in mode 2"), std::string::npos);
  EXPECT_EQ(Assets("--bundles " + Q("mab") + " --mode 7 UI/Main.txt").code, 2);
  EXPECT_EQ(Assets("--bundles " + Q("mab") + " --mode 2 --type Nope UI/Main.txt").code, 2);

  EXPECT_EQ(Assets("--bundles " + Q("missing") + " --mode 2 UI/Main.txt").code, 3);
  // The source folder exists but was never built, which separates this case from the missing
  // folder above.
  auto notBuilt = Assets("--bundles " + Q("src") + " --mode 2 UI/Main.txt");
  EXPECT_EQ(notBuilt.code, 4);
  EXPECT_NE(notBuilt.err.find("build it with hybrid-bundle"), std::string::npos);

  auto help = Tool("hybrid-assets", "load --help");
  EXPECT_EQ(help.code, 0);
  for (const char* option : {"--data", "--bundles", "--mode", "--type", "--all", "--async", "--unload", "--frames",
                             "--padding", "--timeout", "Exit codes"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  EXPECT_NE(Tool("hybrid-assets", "--version").out.find("hybrid-assets "), std::string::npos);

  // The private folder is gone after a run, failed or not.
  fs::create_directories(dir_ / "tmp");
  // Pointing TMPDIR at an empty folder makes anything the program leaves behind visible to the
  // check at the end.
  const std::string env = "TMPDIR=" + Q("tmp") + " ";
  // Run through std::system because the variable has to stand in front of the program in the
  // command, while Tool() puts the program first. A result of 0 means a normal exit with code 0,
  // so no shift is needed here.
  EXPECT_EQ(std::system((env + Binary("hybrid-assets") + " load --data " + Q("data") + " --bundles " + Q("mab") +
                         " --mode 2 UI/Main.txt > /dev/null 2>&1").c_str()),
            0);
  // std::system returns a wait status that holds the exit code in its second byte, so exit code 4
  // arrives as 4 << 8 = 1024.
  EXPECT_EQ(std::system((env + Binary("hybrid-assets") + " load --data " + Q("data") + " --bundles " + Q("src") +
                         " --mode 2 UI/Main.txt > /dev/null 2>&1").c_str()) >> 8,
            4);
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

}  // namespace tool_assets_test
