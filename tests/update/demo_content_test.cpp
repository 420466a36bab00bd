// The demo content the build makes (demo/): its tables read by the layer's
// table loader with every start-up string id in both languages, the bundle
// of the entry template named by the asset system's fallback rule, a
// packaged 1.0.0, and a server tree that verifies and takes the packaged
// resources to 1.0.2 with hybrid-update, archive by archive and file by
// file, including a deletion and a changed hot-update module.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "hybrid/foundation/text_encoding.h"
#include "hybrid/managed_assets/config/utility.h"
#include "hybrid/tables/file_middle/cfile_middle.h"
#include "hybrid/tables/loader/tbl_loader.h"
#include "tool_publish_support.h"
#include "tool_update_fixture.h"

namespace demo_content_test {

namespace fs = std::filesystem;
using host::testing_support::ReadFile;
using tool_publish_support::FilesBelow;
using tool_publish_support::RunPublishTool;
using tool_update_test::RunTool;

// The game module as the package stores it: its name scrambled, ".proto".
std::string StoredModule() { return "ABH/" + hybrid::CFileMiddle::getMD5Str("Game.dll.bytes") + ".proto"; }

const fs::path kDemo = fs::path(HYBRID_BINARY_DIR) / "demo-content";

class DemoContent : public tool_update_test::ToolUpdateFixture {
 protected:
  void SetUp() override {
    if (!fs::exists(kDemo / "stamp")) GTEST_SKIP() << "the demo content is not built (target demo-content)";
    ToolUpdateFixture::SetUp();
    // The fixture serves Tree(): the demo's server tree in its place.
    fs::remove_all(Tree());
    fs::copy(kDemo / "server-tree", Tree(), fs::copy_options::recursive);
  }
  void InstallPackaged() {
    fs::remove_all(Data());
    fs::create_directories(Data() + "/ab_ad");
    fs::copy(kDemo / "builds/1.0.0", Data() + "/ab_ad", fs::copy_options::recursive);
    // The package carries the signatures of its hot-code files beside them.
    for (const auto& entry : fs::directory_iterator(kDemo / "packaged/ABH"))
      if (entry.path().extension() == ".sig")
        fs::copy_file(entry.path(), fs::path(Data()) / "ab_ad/ABH" / entry.path().filename());
  }
  std::map<std::string, std::string> Resources() {
    auto files = FilesBelow(Data() + "/ab_ad");
    files.erase("LocalVersion.txt");
    for (auto it = files.begin(); it != files.end();) it = it->first.starts_with("TempCache/") ? files.erase(it) : ++it;
    return files;
  }
};

TEST_F(DemoContent, TablesHoldEveryStartUpStringInBothLanguages) {
  const std::string bytes = ReadFile((kDemo / "data/Resources/Static/Config/StaticString.txt").string());
  ASSERT_EQ(bytes.substr(0, 2), "\xff\xfe");
  hybrid::CTBLLoader table;
  table.LoadFromMem(hybrid::AsBytes(bytes), true);
  std::vector<int> ids;
  for (int id = 1; id <= 42; ++id) ids.push_back(id);
  for (int id : {100, 101, 102, 103, 104, 105, 106, 10006, 10007}) ids.push_back(id);
  for (int id = 10011; id <= 10020; ++id) ids.push_back(id);
  for (int id = 10025; id <= 10038; ++id) ids.push_back(id);
  for (int id : ids) {
    ASSERT_TRUE(table.GoToLineByID(id)) << id;
    std::string zh, en;
    EXPECT_TRUE(table.GetStringByName("String_Simplified", zh));
    EXPECT_TRUE(table.GetStringByName("String_English", en));
    EXPECT_FALSE(zh.empty()) << id;
    EXPECT_FALSE(en.empty()) << id;
  }
  const std::string languages =
      hybrid::DecodeTextWithByteOrderMark(hybrid::AsBytes(ReadFile((kDemo / "data/Resources/Static/Config/MultilingualUpdateFile.txt").string())));
  EXPECT_NE(languages.find("English\tEnglish:Unknown\tNotice_en.ini\tUpdate_en.ini"), std::string::npos);
  const auto settings = nlohmann::json::parse(ReadFile((kDemo / "data/settings.json").string()));
  EXPECT_EQ(settings["deployment"]["hotCode"]["publicKey"].get<std::string>().size(), 64u);
  EXPECT_TRUE(fs::exists(kDemo / "data/Resources/ManagedAssets/GameConfig.json"));
  EXPECT_TRUE(fs::exists(kDemo / "data/Resources/Static/Config/QZTHY/Config.txt"));
  EXPECT_TRUE(fs::exists(kDemo / "data/Scenes/build.json")) << "demo/data comes along";
}

TEST_F(DemoContent, PackagedBuildCarriesImagesBundlesAndTheEntryTemplateBundle) {
  std::string bundle;
  {
    // Without a loaded version index the lookup says so and falls back.
    host::testing_support::LogCapture errors(host::LogType::Error);
    bundle = hybrid::ManagedAssets::Utility::AssetPathToAssetBundleName("LoadResSetIInitState");
  }
  EXPECT_EQ(bundle, "loadressetiinitstate.ab");
  // The shader list and the shaders it names are packaged bundles too.
  for (const std::string& file : {"MAB/" + bundle, std::string("MAB/collectshaderfind.ab"), std::string("MAB/shaders.ab"),
                                 std::string("MAB/versioninfo.ab"), std::string("MAB/AssetBundleManifest"),
                                 std::string("GameTexture/splash-Common.png"), std::string("GameTexture/loading.png"),
                                 StoredModule(), StoredModule() + ".sig",
                                 std::string("StreamVersion.txt"), std::string("ab_ad.zip")})
    EXPECT_TRUE(fs::exists(kDemo / "packaged" / file)) << file;
}

TEST_F(DemoContent, ServerTreeVerifiesAndUpdatesThePackagedResourcesToTheNewestBuild) {
  const auto verify = RunPublishTool(dir_.path(), {"verify", Tree(), "--public-key", (kDemo / "keys/demo.key.pub").string()});
  EXPECT_EQ(verify.exitCode, 0) << verify.err;
  const std::string list = ReadFile(Tree() + "/ab_ad/Res/Version/1.0.2.txt");
  EXPECT_NE(list.find("\t2\n"), std::string::npos) << "1.0.2 deletes a file:\n" << list;
  EXPECT_NE(list.find(StoredModule() + "\t"), std::string::npos) << "1.0.2 changes the module:\n" << list;
  for (const char* ini : {"Update.ini", "Notice.ini", "Update_en.ini", "Notice_en.ini"})
    EXPECT_TRUE(fs::exists(fs::path(Tree()) / "ab_ad/qzthy" / ini)) << ini;
  EXPECT_TRUE(fs::exists(fs::path(Tree()) / "ab_ad/AtuditMode.txt"));

  auto wanted = FilesBelow(kDemo / "builds/1.0.2");
  // Each hot-code file's signature comes from the newest place that carries it.
  for (const auto& [path, bytes] : FilesBelow(kDemo / "builds/1.0.2")) {
    if (!path.starts_with("ABH/")) continue;
    for (const fs::path& from : {fs::path(Tree()) / "ab_ad/Res/1.0.2", fs::path(Tree()) / "ab_ad/Res/1.0.1", kDemo / "packaged"})
      if (fs::exists(from / (path + ".sig"))) {
        wanted[path + ".sig"] = ReadFile((from / (path + ".sig")).string());
        break;
      }
  }
  for (const bool zip : {true, false}) {
    SCOPED_TRACE(zip ? "archives" : "file by file");
    InstallPackaged();
    std::vector<std::string> args{"files", "--server", Base(), "--persistent", Data(), "--from", "1.0.0",
                                  "--cache", Cache(), "--settings", Settings()};
    if (zip) args.push_back("--zip");
    const auto update = RunTool(args);
    ASSERT_EQ(update.exitCode, 0) << update.err;
    EXPECT_EQ(Resources(), wanted);
  }
}

// The player's demo runs on this folder as it is made: first start with the
// packaged 1.0.0, the archives of 1.0.1 and 1.0.2, the code of 1.0.2.
TEST_F(DemoContent, ThePlayersDemoRunsOnItToTheGameState) {
  const fs::path player = fs::path(HYBRID_BINARY_DIR) / "hybrid-boot";
  if (!fs::exists(player)) GTEST_SKIP() << "hybrid-boot is not built";
  const std::string events = dir_ / "events.jsonl";
  const std::string command = "HYBRID_DEMO_DIR='" + kDemo.string() + "' '" + player.string() +
                              "' --demo --headless --fixed-step 0.05 --timeout 100 --events '" + events +
                              "' < /dev/null > '" + (dir_ / "demo.out") + "' 2>&1";
  const int rc = std::system(command.c_str());
  ASSERT_EQ(rc, 0) << ReadFile(dir_ / "demo.out");
  std::ifstream in(events);
  bool game = false;
  bool code102 = false;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    const auto event = nlohmann::json::parse(line);
    if (event.value("type", "") == "state" && event.value("class", "") == "CDemoState_Game") game = true;
    if (event.value("type", "") == "title" && event.value("text", "").find("1.0.2") != std::string::npos) code102 = true;
  }
  EXPECT_TRUE(game) << ReadFile(dir_ / "demo.out");
  EXPECT_TRUE(code102) << "the updated code runs";
}

}  // namespace demo_content_test
