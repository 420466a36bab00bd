// The asset system's settings, bundle paths per load mode and the version
// index redirect, over a real deployment folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/assets/resources.h"
#include "host/core/engine.h"
#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/platform/log.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/managed_assets/config/game_config.h"
#include "hybrid/managed_assets/config/local_version.h"
#include "hybrid/managed_assets/config/utility.h"
#include "hybrid/update/paths/app_path.h"
#include "hybrid/update/paths/cres_path.h"
#include "hybrid/update/paths/xt_app_path.h"
#include "tests/host/platform_test_support.h"

namespace managed_config_test {

namespace fs = std::filesystem;
using namespace hybrid::ManagedAssets;

// Checks how the settings are read, how a bundle name becomes a path in each load mode, and how
// the version index turns an asset path into bundle names. The load mode in GameConfig decides
// where a bundle is looked for, and the index held by LocalVersion answers the redirects. Both are
// singletons that fill themselves on first use, so a settings file has to be written before the
// first Instance() call. The fixture clears them before and after a test.
void WriteText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The parent ids form the folders: object 3 lies below 2, which lies below the root record 1, so
// a.png is found as ui/icons/a.png and the name of the root is no part of the path. The file
// without bundles and the folder without a name are there for the edge cases.
nlohmann::json IndexDocument() {
  return nlohmann::json::parse(R"({"objects": [
    {"id": 1, "name": "VersionInfo", "components": [{"type": "VersionInfo",
       "fields": {"bundleVerison": "1.0.7", "info": "nightly"}}]},
    {"id": 2, "name": "ui", "parent": 1, "components": [{"type": "AssetFolder",
       "fields": {"AssetFiles": {"main.asset": {"_name": "", "FinalFullNames": ["ui.ab", "ui_shared.ab"]},
                                 "empty.asset": {"_name": "", "FinalFullNames": []}}}}]},
    {"id": 3, "name": "icons", "parent": 2, "components": [{"type": "AssetFolder",
       "fields": {"AssetFiles": {"a.png": {"_name": "", "FinalFullNames": ["icons.ab"]}}}}]},
    {"id": 4, "name": "", "parent": 1, "components": [{"type": "AssetFolder",
       "fields": {"AssetFiles": {"top.asset": {"_name": "", "FinalFullNames": ["top.ab"]}}}}]}
  ]})");
}

// Points the host at a temporary folder and collects logged errors; its engine is there for the
// host services and no test here steps it.
class ManagedConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before Configure, because it also resets the Application and would throw the new
    // folders away again.
    ResetAll();
    host::AppSettings s;
    s.dataPath = (root_ / "data").string();
    s.streamingAssetsPath = (root_ / "packaged").string();
    s.persistentDataPath = (root_ / "persistent").string();
    s.temporaryCachePath = (root_ / "cache").string();
    host::Application::Configure(s);
    host::Resources::SetRoot((root_ / "data" / "Resources").string());
    errorToken_ = host::Debug::AddHandler([this](const std::string& m, const std::string&, host::LogType t) {
      if (t == host::LogType::Error) errors_.push_back(m);
    });
    host::Debug::SetConsoleEnabled(false);
  }
  void TearDown() override {
    host::Debug::RemoveHandler(errorToken_);
    host::Debug::SetConsoleEnabled(true);
    ResetAll();
  }
  // Drops the singletons and stored paths the tests go through. It runs on both sides of a test,
  // so neither state from an earlier test nor state from this one leaks.
  static void ResetAll() {
    GameConfig::Destroy();
    LocalVersion::Destroy();
    GameConfig::ResetPathsForTests();
    host::Application::ResetForTests();
    hybrid::AppPath::ResetForTests();
    hybrid::CResPath::ResetForTests();
    hybrid::XTAppPath::ResetForTests();
  }
  // Changes the settings in place. An existing LocalVersion is not made anew by this, which lets a
  // test choose the mode the index was created in.
  void UseMode(ResourcesLoadMode mode) {
    GameConfig::Instance()->gameConfigSetting().ResourcesLoadModeRuntime = mode;
  }

  host::testing_support::TempDir dir_;
  // Initialised from dir_, so it has to stay declared after it.
  fs::path root_ = dir_.path();
  host::ManualClock clock_;
  host::Engine engine_{clock_};
  std::vector<std::string> errors_;
  int errorToken_ = 0;
};

TEST_F(ManagedConfigTest, WithoutASettingsAssetTheDefaultsHold) {
  GameConfig* c = GameConfig::Instance();
  EXPECT_EQ(c->resourceLoadMode(), ResourcesLoadMode::Resources);
  EXPECT_TRUE(c->isResourcesMode());
  EXPECT_FALSE(c->isBundleMode());
  EXPECT_EQ(c->gameConfigSetting().Version, "1.0.0");
  EXPECT_EQ(c->gameConfigSetting().DownloadTryTimes, 5);
  // The default version 1.0.0 has three parts; a version may also have four, as the next test
  // shows.
  EXPECT_EQ(c->version().count, 3);
  EXPECT_EQ(LocalVersion::Instance()->versionInfo, nullptr);
  EXPECT_EQ(Utility::GetAssetLoadRoot(ResourcesLoadMode::Resources), "");
  // The root is empty in this mode, so the path comes back as it is, without a slash put in front.
  EXPECT_EQ(Utility::CombineAssetBundleLoadPath("Static/Config/X", ResourcesLoadMode::Resources), "Static/Config/X");
}

TEST_F(ManagedConfigTest, TheSettingsAssetIsReadFromTheBuiltInResources) {
  // Written before the first Instance() call, which reads it. Mode 4 is the remote mode, and the
  // second scene has an empty name on purpose.
  WriteText(root_ / "data/Resources/ManagedAssets/GameConfig.json",
            R"({"ResourcesLoadModeRuntime": 4, "RemoteURL": "http://127.0.0.1:9/mab", "DownloadTryTimes": 2,
                "Version": "2.3.4.5", "m_vSceneData": [{"name": "Main", "path": "Assets/Scenes/Main"}, {"name": "", "path": "x"}]})");
  GameConfig* c = GameConfig::Instance();
  EXPECT_TRUE(c->isRemoteAssets());
  EXPECT_TRUE(c->isBundleMode());
  EXPECT_EQ(c->gameConfigSetting().DownloadTryTimes, 2);
  EXPECT_EQ(c->version().parts, (std::array<int, 4>{2, 3, 4, 5}));
  EXPECT_EQ(c->gameConfigSetting().GetScenePathByName("Main"), "Assets/Scenes/Main");
  // An entry with an empty name and the path x exists, yet asking for the empty name gives
  // nothing.
  EXPECT_EQ(c->gameConfigSetting().GetScenePathByName(""), "");
  // The remote address is the root of this mode, joined to the bundle name with one slash.
  EXPECT_EQ(Utility::CombineAssetBundleLoadPath("ui/main.ab", ResourcesLoadMode::AssetBundle_Remote),
            "http://127.0.0.1:9/mab/ui/main.ab");
}

TEST_F(ManagedConfigTest, SceneDataNeedsASceneExtensionAndUniqueNames) {
  GameConfigSetting s = GameConfig::CreateDefaultConfig();
  // The name is the file name without its extension and the stored path loses the extension too:
  // Battle and Assets/Scenes/Battle.
  s.AddSceneData("Assets/Scenes/Battle.unity");
  EXPECT_EQ(s.GetScenePathByName("Battle"), "Assets/Scenes/Battle");
  // Scenes are looked up by name alone, so a second Battle is refused even though it lies in
  // another folder.
  EXPECT_THROW(s.AddSceneData("Other/Battle.unity"), hybrid::CheckError);
  // Catches the error by hand because the text matters: it has to name the check that failed.
  // ADD_FAILURE is reached only when nothing was thrown.
  try {
    s.AddSceneData("Assets/Scenes/Battle.txt");
    ADD_FAILURE();
  } catch (const hybrid::CheckError& e) {
    EXPECT_NE(std::string(e.what()).find("GameConfigSetting99GetNameAndPathByFullPath"), std::string::npos) << e.what();
  }
  // Takes the same full path as AddSceneData, extension included.
  s.DelSceneData("Assets/Scenes/Battle.unity");
  EXPECT_EQ(s.GetScenePathByName("Battle"), "");
  // Empty, so the two refused scenes left no entry behind either.
  EXPECT_TRUE(s.m_vSceneData.empty());
}

TEST_F(ManagedConfigTest, ThePersistentModeFallsBackToThePackageCopyPerFile) {
  const std::string packaged = (root_ / "packaged/MAB/ui/main.ab").generic_string();
  WriteText(packaged, "bundle");
  const auto mode = ResourcesLoadMode::AssetBundle_PersistentDataPath;
  EXPECT_EQ(Utility::AssetBundleNameToAssetBundlePath("ui/main.ab", ResourcesLoadMode::AssetBundle_StreamingAssets),
            packaged);
  // Nothing lies in the local folder yet, so the packaged file answers.
  EXPECT_EQ(Utility::AssetBundleNameToAssetBundlePath("ui/main.ab", mode), packaged);
  const std::string local = hybrid::CResPath::GetLocalPath("MAB") + "/ui/main.ab";
  WriteText(local, "newer");
  // Same call, other answer, now that the local file exists: the choice is made for each file at
  // the time of the call, so an update takes effect without a reset.
  EXPECT_EQ(Utility::AssetBundleNameToAssetBundlePath("ui/main.ab", mode), local);
}

TEST_F(ManagedConfigTest, BundleNamesThatLeaveTheBundleFolderResolveToNothing) {
  // A climb out of the folder, an absolute path, a drive letter, and a climb hidden behind a valid
  // folder: ui/../../x.ab goes one level down and two up, which ends above the bundle folder.
  for (const char* name : {"../../etc/passwd", "/etc/passwd", "C:/x.ab", "ui/../../x.ab"}) {
    SCOPED_TRACE(name);
    errors_.clear();
    EXPECT_EQ(Utility::AssetBundleNameToAssetBundlePath(name, ResourcesLoadMode::AssetBundle_StreamingAssets), "");
    EXPECT_EQ(Utility::AssetBundleNameToAssetBundlePath(name, ResourcesLoadMode::AssetBundle_PersistentDataPath), "");
    // An empty path is the only sign the caller gets, so the refusal has to be logged as well.
    ASSERT_FALSE(errors_.empty());
    EXPECT_NE(errors_[0].find("refused"), std::string::npos);
  }
}

TEST_F(ManagedConfigTest, TheIndexRedirectsLoadPathsLowerCasedAndFallsBackToTheAbRule) {
  LocalVersion::Instance();  // made in mode 1: no index bundle is looked for
  UseMode(ResourcesLoadMode::AssetBundle_StreamingAssets);
  // Before the index is there every redirect fails with the logged error.
  EXPECT_EQ(Utility::AssetPathToAssetBundleName("UI/Main.asset"), "ui/main.asset.ab");
  ASSERT_EQ(errors_.size(), 1u);
  // Compared letter for letter, so the spelling of the logged text has to stay as it is.
  EXPECT_EQ(errors_[0],
            "You need to wait AssetLoadManager inited, plwase see AssetLoadManager.OnAssetLoadModuleInited function");

  // Sets the index directly from the document, so no bundle file is needed.
  LocalVersion::Instance()->versionInfo = LocalVersion::OnVersionInfoDocument(IndexDocument());
  ASSERT_NE(LocalVersion::Instance()->versionInfo, nullptr);
  EXPECT_EQ(LocalVersion::Instance()->versionInfo->BundleVerison(), "1.0.7");
  // The plural form returns the full list in its order; the singular one below gives a single
  // name.
  EXPECT_EQ(Utility::AssetPathToAssetBundleNames("UI/Main.asset"), (std::vector<std::string>{"ui.ab", "ui_shared.ab"}));
  // Backslashes and capitals are evened out before the search: this becomes ui/icons and a.png.
  EXPECT_EQ(Utility::AssetPathToAssetBundleName("ui\\icons\\A.png"), "icons.ab");
  EXPECT_EQ(Utility::AssetPathToAssetBundleName("UI/Empty.asset"), "ui/empty.asset.ab");  // no bundles listed
  // The leading Assets folder is not taken off, so the path is unknown to the index and falls to
  // the plain rule.
  EXPECT_EQ(Utility::AssetPathToAssetBundleName("Assets/UI/Icon.png"), "assets/ui/icon.png.ab");
  EXPECT_TRUE(Utility::CheckIsFolder("UI/Icons"));
  EXPECT_FALSE(Utility::CheckIsFolder("UI/Sounds"));
  UseMode(ResourcesLoadMode::Resources);
  // The index still knows the folder, but in Resources mode it is not consulted.
  EXPECT_FALSE(Utility::CheckIsFolder("UI/Icons"));
}

TEST_F(ManagedConfigTest, SearchSplitsAtEitherSeparatorAndNamesTheFilesItHandsOut) {
  auto index = VersionInfo::FromDocument(IndexDocument());
  ASSERT_NE(index, nullptr);
  AssetFile* f = index->SearchFile("UI/Main.asset");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->FileName(), "main.asset");
  // No separator: the empty directory, which is the root node here.
  EXPECT_EQ(index->SearchFile("Main.asset"), nullptr);
  EXPECT_EQ(index->SearchFile("/Main.asset"), nullptr);
  // Without an extension: the file of that name up to its first dot.
  ASSERT_NE(index->SearchFile("UI/Main"), nullptr);
  EXPECT_EQ(index->SearchFile("UI/Main")->FileName(), "main.asset");
  ASSERT_NE(index->SearchFile("ui/icons/A"), nullptr);
  EXPECT_EQ(index->SearchFile("ui/icons/A")->FileName(), "a.png");
  // The name has to match up to the dot as a whole; the beginning of a name is not enough.
  EXPECT_EQ(index->SearchFile("UI/Mai"), nullptr);
  EXPECT_EQ(index->SearchFile("UI/Main.png"), nullptr);  // an extension must match exactly

  struct Split {
    const char* full;
    const char* dir;
    const char* name;
  };
  // The split is at the last separator of either kind: a/b\c gives a/b and c. A separator in first
  // place does not count, so /c has no directory and keeps its slash in the name.
  for (const Split& s : {Split{"a\\b\\c", "a\\b", "c"}, Split{"a/b\\c", "a/b", "c"}, Split{"a\\b/c", "a\\b", "c"},
                         Split{"/c", "", "/c"}, Split{"c", "", "c"}}) {
    std::string dir, name;
    VersionInfo::GetFileDirectoryAndName(s.full, dir, name);
    EXPECT_EQ(dir, s.dir) << s.full;
    EXPECT_EQ(name, s.name) << s.full;
  }
  EXPECT_EQ(Utility::LeftSlash("a\\b\\c"), "a/b/c");
  EXPECT_EQ(Utility::LeftSlash(""), "");

  std::vector<std::string> all, top;
  index->AccessFilesEnumerable("UI", SearchOption::AllDirectories, [&](AssetFile& a) { all.push_back(a.FileName()); });
  index->AccessFilesEnumerable("ui", SearchOption::TopDirectoryOnly, [&](AssetFile& a) { top.push_back(a.FileName()); });
  // The files of a folder come before those of its subfolders, and within a folder they come in
  // name order, so empty.asset is ahead of main.asset although the document lists it second.
  EXPECT_EQ(all, (std::vector<std::string>{"empty.asset", "main.asset", "a.png"}));
  EXPECT_EQ(top, (std::vector<std::string>{"empty.asset", "main.asset"}));
}

TEST_F(ManagedConfigTest, DocumentsWithoutAnIndexRecordGiveNoIndex) {
  EXPECT_EQ(VersionInfo::FromDocument(nlohmann::json::object()), nullptr);
  // The object exists but has no components, so there is nothing that could be the index record.
  EXPECT_EQ(VersionInfo::FromDocument(nlohmann::json::parse(R"({"objects": [{"id": 1, "name": "x"}]})")), nullptr);
  EXPECT_EQ(VersionInfo::FromDocument(nlohmann::json::parse(R"({"objects": "no"})")), nullptr);
  // A component "type" that is no text is no index record (it used to
  // raise a JSON type error out of the reader).
  EXPECT_EQ(VersionInfo::FromDocument(nlohmann::json::parse(
                R"({"objects": [{"id": 1, "name": "VersionInfo", "components": [{"type": {"a": 1}}]}]})")),
            nullptr);
  // A component with an unusable type is skipped by itself: the record after it in the same object
  // still counts, and the broken folder component below does not spoil the index.
  const auto index = VersionInfo::FromDocument(nlohmann::json::parse(
      R"({"objects": [{"id": 1, "components": [{"type": 7}, {"type": "VersionInfo", "fields": {"info": "x"}}]},
                      {"id": 2, "parent": 1, "name": "ui", "components": [{"type": ["AssetFolder"]}]}]})"));
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->info, "x");
}

TEST_F(ManagedConfigTest, StringConcatJoinsThroughOneSharedBuffer) {
  EXPECT_EQ(Utility::StringConcat("a", "b", "c", "d", "e"), "abcde");
  // Comes after a call that already used the buffer; the result holds nothing of the earlier text,
  // so the buffer starts empty for each of the two.
  EXPECT_EQ(Utility::StringConcat("a", "b", "c", "d", "e", "f", "g"), "abcdefg");
}

}  // namespace managed_config_test
