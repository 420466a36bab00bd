// Scene loading through the asset system: scenes inside bundles built by
// hybrid-bundle (single and additive, two loads of one path, unloading the
// scene and then its bundle, an earlier path of the same scene name), the
// build list in the resource mode with its three ways to name a scene, and
// loads that cannot succeed calling back once with no scene.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/assets/asset_bundle.h"
#include "host/core/engine.h"
#include "host/platform/application.h"
#include "host/platform/log.h"
#include "host/scene/scene_manager.h"
#include "hybrid/managed_assets/bundle/asset_bundle_web_request_controller.h"
#include "hybrid/managed_assets/bundle/asset_unload_manager.h"
#include "hybrid/managed_assets/config/local_version.h"
#include "hybrid/managed_assets/coroutine/coroutine_root.h"
#include "hybrid/managed_assets/manager/asset_load_manager.h"
#include "hybrid/managed_assets/manager/managed_assets_split.h"
#include "hybrid/managed_assets/scenes/level_loader.h"
#include "hybrid/managed_assets/scenes/scene_load_manager.h"
#include "tests/managed_assets/bundle_deploy_support.h"

namespace scene_loading_test {

namespace fs = std::filesystem;
using namespace hybrid::ManagedAssets;
namespace deploy = bundle_deploy_support;

// Drives scene loading from the request to the unload, with real bundles built into a temporary
// folder or with scene files named in the host's build list. Requests go through SceneLoadManager,
// which returns a handle; the tests step the engine until the callback has filled a Loaded record,
// then compare it with what the host reports about scenes, objects and open bundles. Each scene
// document holds one uniquely named root object, so finding that name shows which scene is
// present. The asset system must be configured and prepared before the first bundle load, and is
// reset after each test.
std::string SceneDoc(const std::string& root) {
  return R"({"objects": [{"id": 1, "name": ")" + root + R"(", "components": []}]})";
}

// What a load callback reported. The calls are counted rather than flagged, so that a second
// callback for one load is noticed.
struct Loaded {
  int calls = 0;
  int64_t handle = 0;
  host::Scene scene;
};

// Holds the temporary folders, the engine and the messages logged during a test.
class SceneLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::Debug::SetConsoleEnabled(false);
    // Collects messages by type so that tests can check the wording. The handler captures the
    // fixture, so TearDown has to remove it before the fixture is destroyed.
    token_ = host::Debug::AddHandler([this](const std::string& m, const std::string&, host::LogType t) {
      if (t == host::LogType::Error) errors_.push_back(m);
      if (t == host::LogType::Log) logs_.push_back(m);
    });
    deploy::ConfigureFolders(dir_.path());
  }
  // The scene manager goes before the asset system it loads through. The build list belongs to the
  // host and would otherwise remain for the next test.
  void TearDown() override {
    SceneLoadManager::Destroy();
    deploy::ResetAssetSystem();
    host::SceneManager::ClearBuildList();
    host::Debug::RemoveHandler(token_);
    host::Debug::SetConsoleEnabled(true);
  }

  // scenes.ab: Scenes/Level1, Scenes/Level2; other.ab: Other/Level1.
  void DeployBundleScenes() {
    // The top folder of a source decides its bundle, so the two Level1 scenes share a name but end
    // up in different bundles.
    deploy::WriteSources(dir_.path() / "src", {{"Scenes/Level1.scene.json", SceneDoc("Level1Root")},
                                               {"Scenes/Level2.scene.json", SceneDoc("Level2Root")},
                                               {"Other/Level1.scene.json", SceneDoc("OtherLevel1Root")}});
    ASSERT_TRUE(deploy::BuildBundles(dir_.path() / "src", dir_.path() / "packaged/MAB"));
    // The scene table names only Level2; the facade test relies on Level1 and the others not being
    // listed.
    deploy::WriteSettings(dir_.path(), 2, "",
                          R"("m_vSceneData": [{"name": "Level2", "path": "Scenes/Level2"}])");
    // Preparation comes last because it needs the bundles and settings written above.
    ASSERT_TRUE(Assets().Prepared());
  }
  // Asks the host which bundles are open instead of the managers, so a wrong count in a manager
  // cannot hide a bundle left open.
  static bool BundleLoaded(const std::string& name) {
    for (const auto& b : host::AssetBundle::GetAllLoadedAssetBundles())
      if (b->bundleName() == name) return true;
    return false;
  }
  bool StepUntil(const std::function<bool()>& done) { return deploy::StepUntil(engine_, done); }
  // The returned callback writes through a reference, so the Loaded object must outlive the load
  // it records.
  SceneLoadManager::SceneCall Record(Loaded& into) {
    return [&into](int64_t h, const host::Scene& s) {
      ++into.calls;
      into.handle = h;
      into.scene = s;
    };
  }
  AssetLoadManager& Assets() { return *AssetLoadManager::Instance(); }
  SceneLoadManager& Scenes() { return *SceneLoadManager::Instance(); }

  host::testing_support::TempDir dir_;
  host::ManualClock clock_{0.1};
  host::Engine engine_{clock_};
  std::vector<std::string> errors_, logs_;
  int token_ = 0;
};

TEST_F(SceneLoadingTest, ScenesFromBundlesLoadAdditiveAndSingleAndTheirBundleGoesAfterTheUnload) {
  DeployBundleScenes();
  // Shortens the wait between the last release of a bundle and its unload, so that the thirty
  // frames further down cover it.
  Assets().unloadPaddingTime = 1;
  Loaded one, two;
  const int64_t h1 = Scenes().LoadScene("Scenes/Level1", LoadThreadMode::Asynchronous, host::LoadSceneMode::Additive,
                                        Record(one));
  const int64_t h2 = Scenes().LoadScene("Scenes/Level2", LoadThreadMode::Asynchronous, host::LoadSceneMode::Additive,
                                        Record(two));
  EXPECT_NE(h1, h2);
  // Both loads are in flight together and may finish in different frames, so the wait needs a
  // callback from each.
  ASSERT_TRUE(StepUntil([&] { return one.calls && two.calls; }));
  EXPECT_EQ(one.handle, h1);
  EXPECT_TRUE(one.scene.isLoaded());
  // The request left out the extension; the loaded scene's path carries it.
  EXPECT_EQ(one.scene.path(), "Scenes/Level1.scene");
  EXPECT_NE(engine_.Find("Level1Root"), nullptr);
  EXPECT_NE(engine_.Find("Level2Root"), nullptr);
  EXPECT_TRUE(BundleLoaded("scenes.ab"));
  EXPECT_EQ(Scenes().scenes().size(), 2u);

  // A single-mode load unloads every scene the manager recorded first.
  Loaded single;
  Scenes().LoadScene("Scenes/Level1", LoadThreadMode::Asynchronous, host::LoadSceneMode::Single, Record(single));
  // Checked before any step: the two earlier records are dropped when the request is made, not
  // when the new scene arrives.
  EXPECT_EQ(Scenes().scenes().size(), 1u);
  ASSERT_TRUE(StepUntil([&] { return single.calls == 1; }));
  engine_.StepFrames(2);
  EXPECT_FALSE(one.scene.isLoaded());
  EXPECT_FALSE(two.scene.isLoaded());
  EXPECT_TRUE(single.scene.isLoaded());
  // Being unloaded by a single load must not fire the load callbacks of the old scenes again.
  EXPECT_EQ(one.calls, 1);
  EXPECT_EQ(two.calls, 1);

  // Unloading the last scene of the bundle: the host refuses to unload the
  // last loaded scene, so load another one first.
  Loaded other;
  Scenes().LoadScene("Scenes/Level2", LoadThreadMode::Asynchronous, host::LoadSceneMode::Additive, Record(other));
  ASSERT_TRUE(StepUntil([&] { return other.calls == 1; }));
  int unloadedCalls = 0;
  host::Scene unloadedScene;
  Scenes().UnloadScene(single.handle, [&](int64_t, const host::Scene& s) {
    ++unloadedCalls;
    unloadedScene = s;
  });
  ASSERT_TRUE(StepUntil([&] { return unloadedCalls == 1; }));
  // The unload callback receives the same scene the load callback delivered, even though it is no
  // longer loaded.
  EXPECT_EQ(unloadedScene, single.scene);
  EXPECT_EQ(engine_.Find("Level1Root"), nullptr);
  EXPECT_TRUE(BundleLoaded("scenes.ab"));  // Level2 still counts it
  // A null callback is accepted when the caller does not need to know about the end of the unload.
  Scenes().UnloadScene(other.handle, nullptr);
  engine_.StepFrames(30);  // the padding time, then the unload queue
  // Level2 is the last loaded scene and stays, but nothing counts the bundle.
  EXPECT_FALSE(BundleLoaded("scenes.ab"));
  EXPECT_FALSE(Assets().UnloadLevel(other.handle, nullptr));  // handles go with their unload
  EXPECT_EQ(unloadedCalls, 1);
}

TEST_F(SceneLoadingTest, TwoLoadsOfOnePathAreServedInRequestOrder) {
  DeployBundleScenes();
  Loaded first, second;
  // Same path, same mode, requested back to back: the host can't tell the two apart by path, so
  // the loader has to pair each finished scene with the right request.
  const int64_t a = Scenes().LoadScene("Scenes/Level2", LoadThreadMode::Asynchronous, host::LoadSceneMode::Additive,
                                       Record(first));
  const int64_t b = Scenes().LoadScene("Scenes/Level2", LoadThreadMode::Asynchronous, host::LoadSceneMode::Additive,
                                       Record(second));
  ASSERT_TRUE(StepUntil([&] { return first.calls && second.calls; }));
  // The first record must hold the first handle; swapped callbacks would fail here.
  EXPECT_EQ(first.handle, a);
  EXPECT_EQ(second.handle, b);
  EXPECT_TRUE(first.scene.isLoaded());
  EXPECT_TRUE(second.scene.isLoaded());
  // Each request gets a scene of its own; the second is not answered with the first one's scene.
  EXPECT_NE(first.scene.handle(), second.scene.handle());
  // No request may stay in the waiting list, where it could be paired with a later scene of the
  // same path.
  EXPECT_EQ(LevelLoader::WaitingCount(), 0u);
}

TEST_F(SceneLoadingTest, UnloadingBeforeTheHostWasAskedCallsBackAtOnceWithNoScene) {
  DeployBundleScenes();
  Loaded loaded;
  const int64_t h = Scenes().LoadScene("Scenes/Level1", LoadThreadMode::Asynchronous, host::LoadSceneMode::Additive,
                                       Record(loaded));
  int unloaded = 0;
  // Starts from the active scene rather than an empty one, so the check below depends on what the
  // callback passed.
  host::Scene got = host::SceneManager::GetActiveScene();
  Scenes().UnloadScene(h, [&](int64_t, const host::Scene& s) {
    ++unloaded;
    got = s;
  });
  EXPECT_EQ(unloaded, 1);  // the bundle is still opening
  EXPECT_FALSE(got.IsValid());
  engine_.StepFrames(10);
  // A load cancelled this early never calls back, even after the bundle has had ten frames to
  // open.
  EXPECT_EQ(loaded.calls, 0);
  EXPECT_EQ(engine_.Find("Level1Root"), nullptr);
  EXPECT_EQ(LevelLoader::WaitingCount(), 0u);
}

TEST_F(SceneLoadingTest, AnUnloadWhileTheSceneLoadsIsDeferredUntilItHasLoaded) {
  DeployBundleScenes();
  Loaded keep;
  // Serves two purposes: scenes.ab is open already, so one step is enough for the next load to
  // reach the host, and Level1 will not be the last loaded scene, which the host would refuse to
  // unload.
  Scenes().LoadScene("Scenes/Level2", LoadThreadMode::Synchronous, host::LoadSceneMode::Additive, Record(keep));
  ASSERT_TRUE(StepUntil([&] { return keep.calls == 1; }));
  Loaded loaded;
  const int64_t h = Scenes().LoadScene("Scenes/Level1", LoadThreadMode::Asynchronous, host::LoadSceneMode::Additive,
                                       Record(loaded));
  engine_.Step();  // the bundle is there: the host has been asked
  int unloaded = 0;
  Scenes().UnloadScene(h, [&](int64_t, const host::Scene&) { ++unloaded; });
  // The host is already loading the scene, so the unload can't be carried out or answered yet.
  EXPECT_EQ(unloaded, 0);
  bool deferred = false;
  // Only the beginning of the message is compared, because a frame number follows it.
  for (const auto& l : logs_)
    deferred = deferred || l.starts_with("UnloadScene : scene is in loading, unload will call after scene loaded. Frame : ");
  EXPECT_TRUE(deferred);
  ASSERT_TRUE(StepUntil([&] { return unloaded == 1; }));
  // The deferred unload does not swallow the load callback: it is still delivered, once.
  EXPECT_EQ(loaded.calls, 1);
  EXPECT_EQ(engine_.Find("Level1Root"), nullptr);
}

TEST_F(SceneLoadingTest, AnEarlierPathOfTheSameSceneNameLetsGoOfItsBundleAtOnce) {
  DeployBundleScenes();
  Loaded first;
  // Opens scenes.ab through the first of the two paths that end in Level1.
  Scenes().LoadScene("Scenes/Level1", LoadThreadMode::Synchronous, host::LoadSceneMode::Additive, Record(first));
  ASSERT_TRUE(StepUntil([&] { return first.calls == 1; }));
  ASSERT_TRUE(BundleLoaded("scenes.ab"));
  Loaded second;
  Scenes().LoadScene("Other/Level1", LoadThreadMode::Synchronous, host::LoadSceneMode::Additive, Record(second));
  // No step lies between the request and this check, so the first bundle is closed during the call
  // itself, without waiting for the padding time.
  EXPECT_FALSE(BundleLoaded("scenes.ab"));
  ASSERT_TRUE(StepUntil([&] { return second.calls == 1; }));
  EXPECT_NE(engine_.Find("OtherLevel1Root"), nullptr);
}

TEST_F(SceneLoadingTest, TheFacadeLoadsAScenePathFromTheSettingsSceneTable) {
  DeployBundleScenes();
  // The part before the last slash does not matter: Level2 is looked up in the scene table, which
  // gives Scenes/Level2, and that path is loaded.
  hybrid::ManagedAssetsSplit::LoadLevel("Anything/Level2", host::LoadSceneMode::Additive);
  ASSERT_TRUE(StepUntil([&] { return engine_.Find("Level2Root") != nullptr; }));
  EXPECT_EQ(Scenes().scenes().size(), 1u);
  std::vector<std::string> warnings;
  // A separate handler is needed because the fixture's own one keeps only errors and plain logs.
  const int token = host::Debug::AddHandler([&](const std::string& m, const std::string&, host::LogType t) {
    if (t == host::LogType::Warning) warnings.push_back(m);
  });
  hybrid::ManagedAssetsSplit::LoadLevel("Unknown", host::LoadSceneMode::Additive);
  // Removed before the assertions, since a failing ASSERT leaves the test at once and the handler
  // refers to the local vector.
  host::Debug::RemoveHandler(token);
  // The unknown name added no record; the one counted is still Level2.
  EXPECT_EQ(Scenes().scenes().size(), 1u);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "ManagedAssetsSplit: no scene named \"Unknown\" in the settings' scene table; nothing is loaded");
}

TEST_F(SceneLoadingTest, ALoadThatCannotSucceedCallsBackOnceWithNoSceneAndSaysWhy) {
  DeployBundleScenes();
  // Deleted after preparation, so it is the load that fails and not the setup.
  fs::remove(dir_.path() / "packaged/MAB/other.ab");
  Loaded missing;
  Scenes().LoadScene("Other/Level1", LoadThreadMode::Asynchronous, host::LoadSceneMode::Additive, Record(missing));
  ASSERT_TRUE(StepUntil([&] { return missing.calls == 1; }));
  // The extra frames would reveal a retry or a second callback.
  engine_.StepFrames(5);
  EXPECT_EQ(missing.calls, 1);
  EXPECT_FALSE(missing.scene.IsValid());
  bool said = false;
  // A match at position 0 means the message starts with this text; the reason that follows it is
  // left open.
  for (const auto& e : errors_) said = said || e.find("LevelLoader: the scene \"Other/Level1.scene\" cannot be loaded") == 0;
  EXPECT_TRUE(said);
  int unloaded = 0;
  // Adds 1 for a call without a scene and 10 for one with a scene, so a total of 1 means one call
  // with none. The handle of a failed load can still be unloaded and gets its answer at once.
  Scenes().UnloadScene(missing.handle, [&](int64_t, const host::Scene& s) { unloaded += s.IsValid() ? 10 : 1; });
  EXPECT_EQ(unloaded, 1);
}

TEST_F(SceneLoadingTest, TheResourceModeLoadsBuildListScenesByNameByResourcesPathOrByAssetsPath) {
  deploy::WriteSettings(dir_.path(), 1);
  // Scene files lie under data/Scenes, and their path below it, without the extension, is the
  // build list entry: Scene/Splash.json becomes Scene/Splash.
  host::testing_support::WriteFile((dir_.path() / "data/Scenes/Scene/Splash.json").string(), SceneDoc("SplashRoot"));
  host::testing_support::WriteFile((dir_.path() / "data/Scenes/Levels/Resources/Forest.json").string(),
                                   SceneDoc("ForestRoot"));
  host::SceneManager::SetBuildList({"Scene/Splash", "Levels/Resources/Forest"});
  struct Case {
    const char* path;
    const char* root;
  };
  // Splash is found by its bare name, Forest by what follows Resources/ (which here is also its
  // name), and the last two by their full path, once with the .scene extension, which must be
  // ignored in the match.
  for (const Case& c : {Case{"Splash", "SplashRoot"}, Case{"Forest", "ForestRoot"},
                        Case{"Levels/Resources/Forest", "ForestRoot"}, Case{"Scene/Splash.scene", "SplashRoot"}}) {
    SCOPED_TRACE(c.path);
    Loaded loaded;
    // Single mode lets each case replace the scene of the one before.
    Scenes().LoadScene(c.path, LoadThreadMode::Synchronous, host::LoadSceneMode::Single, Record(loaded));
    EXPECT_EQ(loaded.calls, 1);  // before returning
    EXPECT_TRUE(loaded.scene.isLoaded());
    EXPECT_NE(engine_.Find(c.root), nullptr);
    engine_.Step();
  }
  // Drops messages of the cases above, so the error checked below belongs to this load.
  errors_.clear();
  Loaded none;
  Scenes().LoadScene("Nowhere", LoadThreadMode::Asynchronous, host::LoadSceneMode::Additive, Record(none));
  // Although the load is asynchronous, no step is needed: a scene missing from the build list is
  // answered within the call.
  EXPECT_EQ(none.calls, 1);
  EXPECT_FALSE(none.scene.IsValid());
  ASSERT_FALSE(errors_.empty());
  EXPECT_EQ(errors_.back(), "LevelLoader: the scene \"Nowhere\" cannot be loaded: it is not in the build list");
}

}  // namespace scene_loading_test
