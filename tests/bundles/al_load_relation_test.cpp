// Load relations of the game code's own bundles, from the relation bundle
// and from the JSON files that `hybrid-bundle build --layout res` writes,
// with the first-kept rules and the refusal of paths that leave the tree.
#include <gtest/gtest.h>

#include <any>
#include <string>

#include "hybrid/bundles/al_build_asset_node.h"
#include "hybrid/bundles/al_load_relation.h"
#include "tests/bundles/ab_test_support.h"

namespace al_load_relation_test {

using ab_test_support::ABResFixture;
using hybrid::ALLoadRelation;
namespace fs = std::filesystem;

// Feeds load relations to the ALLoadRelation singleton by three routes: Init() through the bundle
// cache over several frames, LoadRealRelation() straight from a folder, and ParseRelation() from a
// JSON string. The results are read back with GetHostData() by asset and GetDependesData() by
// bundle. The first two routes share BuildGame() and ExpectGameRelations(), so both must yield the
// same relations. As the singleton outlives each test, it is reset before and after every one that
// uses this fixture.
class ALLoadRelationTest : public ABResFixture {
 protected:
  void SetUp() override {
    ABResFixture::SetUp();
    // m_bInit is cleared by hand next to Reset(), so that a test can rely on IsInit() being false
    // until its own Init() ends.
    ALLoadRelation::GetInstance().Reset();
    ALLoadRelation::GetInstance().m_bInit = false;
  }
  void TearDown() override {
    // The singleton is emptied before the base class takes down the cache object, the engine and
    // the paths, in reverse order of SetUp().
    ALLoadRelation::GetInstance().Reset();
    ALLoadRelation::GetInstance().m_bInit = false;
    ABResFixture::TearDown();
  }
  // Gives one bundle with a dependency and one without: ui/login.ab needs common.ab for the
  // prefab's text, and common.ab needs nothing.
  void BuildGame() {
    Build({{"ui/login/panel.prefab.json", ab_test_support::HolderPrefab("Panel", {"common/words.txt"})},
           {"common/words.txt", "words"}},
          {{"ui/login.ab", {"ui/login/**"}}, {"common.ab", {"common/**"}}});
  }
  // Assets are looked up without their extensions ("ui/login/panel" for panel.prefab.json),
  // bundles with their ".ab". A failed ASSERT in here leaves only this helper; the calling test
  // goes on.
  static void ExpectGameRelations(const ALLoadRelation& rel) {
    auto panel = rel.GetHostData("ui/login/panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->m_szHostObject, "ui/login.ab");
    EXPECT_EQ(panel->m_szExportDir, "Res");
    EXPECT_EQ(panel->m_szAssetType, "Prefab");
    EXPECT_EQ(panel->m_arrDepend, (std::vector<std::string>{"common.ab"}));
    ASSERT_NE(rel.GetDependesData("ui/login.ab"), nullptr);
    EXPECT_EQ(*rel.GetDependesData("ui/login.ab"), (std::vector<std::string>{"common.ab"}));
    ASSERT_NE(rel.GetHostData("common/words"), nullptr);
    EXPECT_EQ(rel.GetDependesData("common.ab"), nullptr);  // no dependencies
    EXPECT_EQ(rel.GetHostData("ui/login/other"), nullptr);
  }
};

TEST_F(ALLoadRelationTest, RelationBundlesAreReadThroughTheBundleCache) {
  BuildGame();
  auto* cache = MakeCache();
  auto& rel = ALLoadRelation::GetInstance();
  int calls = 0;
  rel.Init([&](const std::any& obj) {
    EXPECT_FALSE(obj.has_value());
    ++calls;
  });
  // Init() has filled the list of paths by the time it returns, but the bundle itself arrives in
  // later frames.
  EXPECT_FALSE(rel.IsInit());
  ASSERT_EQ(rel.m_lstRelation.size(), 1u);
  EXPECT_EQ(rel.m_lstRelation[0], hybrid::CResPath::GetPackageRelation_LocalPath() + "/relation.pb");
  // No game time passes in these frames, so the bundle is still waiting in m_mDestroyCache when
  // that is checked below. The single Step() after it moves the clock by 0.1 and the bundle is
  // unloaded.
  ASSERT_TRUE(StepUntil([&] { return rel.IsInit(); }));
  EXPECT_EQ(calls, 1);
  ExpectGameRelations(rel);
  // The relation bundle is let go at once.
  EXPECT_TRUE(cache->m_mDestroyCache.contains(rel.m_lstRelation[0]));
  Step();
  EXPECT_FALSE(Loaded("relation.pb"));
  // Further frames must not run the callback a second time.
  Step(3);
  EXPECT_EQ(calls, 1);
}

TEST_F(ALLoadRelationTest, WithoutRelationBundlesInitEndsAtOnce) {
  MakeCache();
  auto& rel = ALLoadRelation::GetInstance();
  int calls = 0;
  // Nothing was built, so there is no relation bundle to wait for and the callback runs inside
  // Init(), before any frame.
  rel.Init([&](const std::any&) { ++calls; });
  EXPECT_TRUE(rel.IsInit());
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(LoggedLine("Init finish immediately"));
}

TEST_F(ALLoadRelationTest, ADamagedRelationBundleIsReportedAndInitStillEnds) {
  MakeCache();
  // The name differs from relation.pb, yet the file is picked up and its failure reported.
  host::testing_support::WriteFile(hybrid::CResPath::GetPackageRelation_LocalPath() + "/broken.pb", "not a bundle");
  auto& rel = ALLoadRelation::GetInstance();
  bool done = false;
  rel.Init([&](const std::any&) { done = true; });
  // A failed load has to count towards the end of Init() too, or whoever waits for the callback
  // would wait forever.
  ASSERT_TRUE(StepUntil([&] { return done; }));
  EXPECT_TRUE(rel.IsInit());
  EXPECT_TRUE(Errored("OnLoadRelationComplete Error AssetPath = "));
}

TEST_F(ALLoadRelationTest, RealRelationFilesAreReadFromTheirFolder) {
  BuildGame();
  auto& rel = ALLoadRelation::GetInstance();
  // This route needs neither the cache nor a frame: the relations are there when the call returns.
  EXPECT_TRUE(rel.LoadRealRelation(""));
  ExpectGameRelations(rel);
  // A missing folder and an existing one without a relation file both give false.
  EXPECT_FALSE(rel.LoadRealRelation((dir_ / "nowhere")));
  fs::create_directories(dir_ / "empty");
  EXPECT_FALSE(rel.LoadRealRelation((dir_ / "empty")));
  EXPECT_TRUE(Errored("##LoadRealRelation Non-Find Relation File"));
}

TEST_F(ALLoadRelationTest, FirstRelationOfATargetAndFirstDependenciesOfAHostAreKept) {
  auto& rel = ALLoadRelation::GetInstance();
  // Traced for a.ab: a/x has an empty list, which does not claim the host; a/y then stores b.ab;
  // a/z comes too late with c.ab. The second a/x is reported and dropped, so its host stays a.ab.
  // A null entry is reported instead of ending the parse with an exception.
  rel.ParseRelation(R"([
    {"m_szTgtObject": "a/x", "m_szHostObject": "a.ab", "m_szExportDir": "Res", "m_arrDepend": []},
    {"m_szTgtObject": "a/y", "m_szHostObject": "a.ab", "m_szExportDir": "Res", "m_arrDepend": ["b.ab"]},
    {"m_szTgtObject": "a/z", "m_szHostObject": "a.ab", "m_szExportDir": "Res", "m_arrDepend": ["c.ab"]},
    {"m_szTgtObject": "a/x", "m_szHostObject": "other.ab", "m_szExportDir": "Res"},
    null])");
  EXPECT_EQ(rel.GetHostData("a/x")->m_szHostObject, "a.ab");
  EXPECT_TRUE(Errored("## LoadError ahr.m_szTgtObject = a/x"));
  EXPECT_TRUE(Errored("#### rel == null"));
  ASSERT_NE(rel.GetDependesData("a.ab"), nullptr);
  EXPECT_EQ(*rel.GetDependesData("a.ab"), (std::vector<std::string>{"b.ab"}));

  // Text that is not JSON and JSON that is not a filled array end in the same error. The errors
  // are cleared each round, so every text has to cause its own.
  for (const char* bad : {"", "{}", "[]", "not json"}) {
    errors_.clear();
    rel.ParseRelation(bad);
    EXPECT_TRUE(Errored(std::string("OnLoadRelationComplete Error _szData = ") + bad)) << bad;
  }
}

TEST_F(ALLoadRelationTest, HostPathsAndExportFoldersThatLeaveTheTreeAreRefused) {
  auto& rel = ALLoadRelation::GetInstance();
  struct Case {
    const char* host;
    const char* dir;
  };
  // Parent steps, absolute paths and drive letters are refused in the host as well as in the
  // export folder. Backslashes count as separators: "ui\..\..\x.ab" goes one level down and two
  // up, which ends above the tree.
  const Case refused[] = {{"../outside.ab", "Res"}, {"/etc/passwd", "Res"}, {"C:/x.ab", "Res"},
                          {"a.ab", "../.."},        {"a.ab", "/abs"},       {"a.ab", "D:"},
                          {"ui\\..\\..\\x.ab", "Res"}};
  int n = 0;
  for (const auto& c : refused) {
    // Every case gets a target of its own, so that the rule for repeated targets cannot be what
    // turns it away.
    const std::string target = "t" + std::to_string(n++);
    // The dependency is there to show that a refused entry leaves nothing behind, neither its
    // target nor its host's list.
    nlohmann::json entry = {{"m_szTgtObject", target},
                            {"m_szHostObject", c.host},
                            {"m_szExportDir", c.dir},
                            {"m_arrDepend", {"d.ab"}}};
    errors_.clear();
    rel.ParseRelation(nlohmann::json::array({entry}).dump());
    EXPECT_EQ(rel.GetHostData(target), nullptr) << c.host << " " << c.dir;
    EXPECT_EQ(rel.GetDependesData(c.host), nullptr) << c.host;
    EXPECT_TRUE(Errored("## Relation refused m_szTgtObject = " + target)) << c.host << " " << c.dir;
  }
  // A "." step stays inside the tree and is accepted.
  rel.ParseRelation(R"([{"m_szTgtObject": "ok", "m_szHostObject": "ui/./a.ab", "m_szExportDir": ""}])");
  EXPECT_NE(rel.GetHostData("ok"), nullptr);
}

TEST(ALBuildAssetNodeTest, SettingsGoBetweenRecordAndNode) {
  host::ManualClock clock;
  host::Engine engine(clock);
  auto go = host::GameObject::Create("Node");
  auto* node = go->AddComponent<hybrid::ALBuildAssetNode>();
  // With m_Data null the call returns and leaves the node's own fields as they were.
  node->ImportData();  // no record: nothing
  EXPECT_TRUE(node->m_szPackageDir.empty());
  node->m_Data = std::make_shared<hybrid::ALBuildNodeData>();
  node->m_Data->m_bBuildScene = true;
  node->m_Data->m_bMD5Compare = true;
  node->m_Data->m_szPackageDir = "ui";
  node->m_Data->m_arrBuildDir = {"ui/login"};
  node->m_Data->m_szRelationFile = "rel.txt";
  node->ImportData();
  EXPECT_TRUE(node->m_bBuildScene);
  EXPECT_EQ(node->m_szPackageDir, "ui");
  EXPECT_EQ(node->m_arrBuildDir, (std::vector<std::string>{"ui/login"}));
  // The copy is a new record built from the node, not m_Data handed out again. m_bMD5Compare does
  // not make the round trip: it is true in the record and false in the copy.
  auto copy = node->CopyToData();
  EXPECT_NE(copy, node->m_Data);
  EXPECT_TRUE(copy->m_bBuildScene);
  EXPECT_FALSE(copy->m_bMD5Compare);
  EXPECT_EQ(copy->m_szRelationFile, "rel.txt");
}

}  // namespace al_load_relation_test
