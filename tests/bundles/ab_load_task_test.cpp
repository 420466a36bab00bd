// Load tasks of the game code's own loader: the folder walk-up to the host
// bundle, dependencies through the manifest before the host bundle, the
// asset taken from the bundle and the releases; the manifest itself.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/assets/asset.h"
#include "hybrid/bundles/ab_load_mgr.h"
#include "hybrid/bundles/ab_manifest.h"
#include "tests/bundles/ab_test_support.h"

namespace ab_load_task_test {

using ab_test_support::ABResFixture;
using ab_test_support::HolderPrefab;
namespace fs = std::filesystem;
using hybrid::ABLoadTask;
using BundlePtr = std::shared_ptr<host::AssetBundle>;

// Each test calls BuildGame itself, because the layout depends on hashing, and calls UseManifest
// just where dependencies matter.
class ABLoadTaskTest : public ABResFixture {
 protected:
  void BuildGame(bool hash = false) {
    // The panel refers to one text in each of three dependency bundles, while solo.ab stands alone
    // for tests that need a single bundle.
    Build({{"ui/login/panel.prefab.json", HolderPrefab("Panel", {"deps/a/one.txt", "deps/b/two.txt", "deps/c/three.txt"})},
           {"deps/a/one.txt", "one"},
           {"deps/b/two.txt", "two"},
           {"deps/c/three.txt", "three"},
           {"solo/icon.txt", "icon"}},
          {{"ui/login.ab", {"ui/login/**"}},
           {"deps/a.ab", {"deps/a/**"}},
           {"deps/b.ab", {"deps/b/**"}},
           {"deps/c.ab", {"deps/c/**"}},
           {"solo.ab", {"solo/**"}}},
          hash);
    // The lookup must use the same naming as the files just built, or no bundle would be found.
    // Setting it on every build also undoes what an earlier test chose.
    hybrid::ABTools::IsHash = hash;
    cache_ = MakeCache();
  }
  void UseManifest() {
    // The manifest is itself read from a bundle through the cache, so BuildGame has to come first.
    ABLoadTask::_Manifest = std::make_shared<hybrid::ABManifest>(hybrid::CResPath::GetAssetBundle_LocalPath("Res/Res.manifest"));
    ASSERT_TRUE(StepUntil([] { return ABLoadTask::_Manifest->IsInit(); }));
  }
  // Starts a task and steps until its callback ran.
  std::shared_ptr<ABLoadTask> Load(const std::string& asset, BundlePtr* got = nullptr,
                                   const host::TypeInfo& type = host::Object::StaticType()) {
    auto task = std::make_shared<ABLoadTask>();
    bool done = false;
    // The optional result pointer is captured by value, the flag by reference: the flag is local
    // to this method, which steps until the callback has set it.
    task->Proc_53(asset, type, [&, got](const std::string& a, const BundlePtr& b) {
      EXPECT_EQ(a, asset);
      if (got) *got = b;
      done = true;
    });
    // A load that does not end is not reported here. The caller sees it by its bundle staying
    // null.
    StepUntil([&] { return done; });
    return task;
  }
  int Count(const std::string& name) const {
    auto c = cache_->GetCache(Local(name));
    return c ? c->GetRef() : -100;
  }

  hybrid::ABLoadResource* cache_ = nullptr;
};

TEST_F(ABLoadTaskTest, AnAssetWithoutItsOwnBundleIsFoundInTheBundleOfItsFolder) {
  BuildGame();
  BundlePtr bundle;
  // The walk first looks for ui/login/panel.ab, which does not exist, and then for ui/login.ab.
  auto task = Load("ui/login/panel", &bundle, host::Prefab::StaticType());
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(task->m_strABPath, "ui/login.ab");
  EXPECT_EQ(task->m_strExportDir, "Res");
  EXPECT_EQ(bundle->bundleName(), "ui/login.ab");
  // Without a manifest the task logs this and goes on to the host bundle, with no dependencies to
  // wait for.
  EXPECT_TRUE(LoggedLine("_Manifest Invalid."));
  auto asset = task->GetTgtAsset();
  ASSERT_NE(asset, nullptr);
  EXPECT_TRUE(asset->Is<host::Prefab>());
  // This is the name of the asset in the bundle. The object inside the prefab is called Panel,
  // which is the name copies carry.
  EXPECT_EQ(asset->Name(), "panel");
  EXPECT_EQ(task->GetTgtAsset(), asset);  // kept
  // The walk ends at the top folder: a/b/c tries a/b/c.ab, a/b.ab, a.ab.
  EXPECT_NE(Load("solo/deeper/icon")->m_ab, nullptr);
  EXPECT_EQ(Load("solo/deeper/icon")->m_strABPath, "solo.ab");
}

TEST_F(ABLoadTaskTest, AnAssetInNoBundleIsReportedAndNothingLoads) {
  BuildGame();
  auto task = std::make_shared<ABLoadTask>();
  bool called = false;
  // The walk tries nowhere/to/be.ab, nowhere/to.ab and nowhere.ab and then gives up. The callback
  // does not run, unlike for a bundle that exists but fails to open, so the Load helper would not
  // fit here.
  task->Proc_53("nowhere/to/be", host::Object::StaticType(), [&](const std::string&, const BundlePtr&) { called = true; });
  Step(3);
  EXPECT_FALSE(called);
  EXPECT_TRUE(Errored("Proc Non-Find m_szTgtAsset = nowhere/to/be"));
  EXPECT_TRUE(cache_->m_mLoadElement.empty());
  // The task has no host bundle, so there is nothing to give back and the release just reports an
  // error.
  task->ReleaseCacha(false);
  EXPECT_TRUE(Errored("## ReleaseCacha Error "));
  // Nothing of that name in the bundle either.
  BundlePtr bundle;
  // The walk ends at solo.ab, which loads normally. That the asset is missing from it comes out
  // when GetTgtAsset looks for it.
  auto missing = Load("solo/nothing", &bundle);
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(missing->GetTgtAsset(), nullptr);
  EXPECT_TRUE(Errored("GetTgtAsset Error AssetPath = solo/nothing"));
}

TEST_F(ABLoadTaskTest, ThreeDependenciesArriveBeforeTheHostBundleIsRequested) {
  BuildGame();
  UseManifest();
  auto task = std::make_shared<ABLoadTask>();
  bool done = false;
  task->Proc_53("ui/login/panel", host::Prefab::StaticType(), [&](const std::string&, const BundlePtr&) { done = true; });
  // The dependencies are already looked up and requested when Proc_53 returns, so no step is
  // needed before these checks.
  ASSERT_EQ(task->m_mDependence.size(), 3u);
  EXPECT_EQ(cache_->m_mLoadElement.size(), 3u);
  EXPECT_FALSE(cache_->m_mLoadElement.contains(Local("ui/login.ab")));
  const std::string host = Local("ui/login.ab");
  bool hostSeenEarly = false;
  // Frame by frame: the host bundle is asked for only once all three
  // dependencies have arrived.
  ASSERT_TRUE(StepUntil([&] {
    // The request may move from pending to loaded between two checks, so both maps are looked at.
    const bool hostAsked = cache_->m_mLoadElement.contains(host) || cache_->GetCache(host) != nullptr;
    // The task counts the dependencies that have arrived. Seeing the host bundle asked for at 0, 1
    // or 2 would mean that its assets could be used before their references can be resolved.
    if (hostAsked && task->m_dwLoadDependNum < 3) hostSeenEarly = true;
    return done;
  }));
  EXPECT_FALSE(hostSeenEarly);
  EXPECT_EQ(task->m_dwLoadDependNum, 3u);
  // One task takes one reference on each dependency and one on the host bundle.
  for (const char* dep : {"deps/a.ab", "deps/b.ab", "deps/c.ab", "ui/login.ab"}) EXPECT_EQ(Count(dep), 1) << dep;
  // The dependencies are open, so the template's references resolve.
  auto prefab = host::Cast<host::Prefab>(task->GetTgtAsset());
  ASSERT_NE(prefab, nullptr);
  auto copy = prefab->Instantiate();
  auto* holder = copy->GetComponent<ab_test_support::ABTextHolder>();
  ASSERT_NE(holder, nullptr);
  // The third reference stands for the last dependency: it is null if that bundle was not open
  // when the prefab was copied.
  ASSERT_NE(holder->m_c, nullptr);
  EXPECT_EQ(holder->m_c->text(), "three");

  // Counted release: one reference off each, unloaded 5 s later.
  task->AddDependCacha();
  // The extra references are for the dependencies alone, as a copy that holds them takes.
  // ReleaseDependCacha brings them from 2 back to 1.
  EXPECT_EQ(Count("deps/b.ab"), 2);
  task->ReleaseDependCacha();
  // This takes the last reference from the host bundle and the three dependencies, so all four
  // start to wait in the same call.
  task->ReleaseCacha(false);
  for (const char* dep : {"deps/a.ab", "deps/b.ab", "deps/c.ab", "ui/login.ab"})
    EXPECT_TRUE(cache_->m_mDestroyCache.contains(Local(dep))) << dep;
  EXPECT_EQ(cache_->m_mDestroyCache[Local("ui/login.ab")]->m_fClearTime, 5);
  Step(51);
  EXPECT_FALSE(Loaded("ui/login.ab"));
  EXPECT_FALSE(Loaded("deps/a.ab"));
  EXPECT_FALSE(Loaded("Res"));  // the manifest bundle waited 5 s too
  // The manifest's contents were read out at the start, so it stays usable after its bundle is
  // unloaded.
  EXPECT_TRUE(ABLoadTask::_Manifest->IsInit());
}

TEST_F(ABLoadTaskTest, AForcedReleaseSendsEveryBundleToWaitWithoutDelay) {
  BuildGame();
  UseManifest();
  auto first = Load("ui/login/panel");
  auto second = Load("ui/login/panel");
  EXPECT_EQ(Count("ui/login.ab"), 2);
  EXPECT_EQ(Count("deps/a.ab"), 2);
  // Force ignores the counts: both bundles checked above stand at 2, yet they leave the cache at
  // once and with no delay.
  first->ReleaseCacha(true);
  EXPECT_EQ(cache_->m_mDestroyCache[Local("ui/login.ab")]->m_fClearTime, 0);
  Step();
  EXPECT_FALSE(Loaded("ui/login.ab"));
  EXPECT_FALSE(Loaded("deps/c.ab"));
  // The other task's release finds them gone and changes nothing.
  errors_.clear();
  // Its bundles are in neither map any more. A release must pass over such paths quietly, since
  // the second task cannot know what the first one forced out.
  second->ReleaseCacha(false);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(ABLoadTaskTest, HashedFileNamesAreFoundTheSameWay) {
  BuildGame(/*hash=*/true);
  // The plain file must be absent, or the test would pass without any hashing in the lookup.
  EXPECT_FALSE(fs::exists(hybrid::CResPath::GetAssetBundle_LocalPath("Res/ui/login.ab")));
  UseManifest();
  BundlePtr bundle;
  auto task = Load("ui/login/panel", &bundle);
  ASSERT_NE(bundle, nullptr);
  // The task keeps the readable path. Hashing applies when the local file path is made, and there
  // to the file name alone: Res/ui/ stays as it is.
  EXPECT_EQ(task->m_strABPath, "ui/login.ab");
  EXPECT_EQ(task->m_mDependence.size(), 3u);
  EXPECT_EQ(task->HostLocalPath(), hybrid::CResPath::GetAssetBundle_LocalPath(
                                       "Res/ui/" + std::to_string(hybrid::StringHash("login")) + ".ab"));
}

TEST_F(ABLoadTaskTest, ReleasingAllScenesReleasesTheirTasksWithForce) {
  BuildGame();
  auto task = Load("solo/icon");
  auto* mgr = hybrid::ABLoadMgr::Inst();
  ASSERT_NE(mgr, nullptr);
  // The scene record is filled in by hand, so the test needs no real scene load, just a task that
  // holds a bundle.
  auto scene = std::make_shared<hybrid::ABSceneLoadData>();
  scene->m_szScenePath = "solo/icon";
  scene->m_SceneTask = task;
  auto op = std::make_shared<host::AsyncOperation>();
  scene->m_Async = op;
  // The start value lies outside the range of a progress, so the 0 expected below proves that a
  // report was made.
  float progress = -1;
  scene->m_fnProgress = [&](float p) { progress = p; };
  mgr->m_dicSceneLoad["solo/icon"] = scene;
  // The frame update reports for the scene named here and finds its record by this key, so both
  // must match.
  mgr->m_szCurLoadScene = "solo/icon";
  Step();
  EXPECT_EQ(progress, 0.0f);
  mgr->ReleaseAllScene();
  EXPECT_TRUE(mgr->m_dicSceneLoad.empty());
  EXPECT_TRUE(mgr->m_szCurLoadScene.empty());
  // The callback is cleared on the record itself, because the test still holds the record after
  // the map has let it go.
  EXPECT_EQ(scene->m_fnProgress, nullptr);
  // One step is enough because the forced release gives the bundle no delay.
  Step();
  EXPECT_FALSE(Loaded("solo.ab"));
  // A scene without a record ends the progress reports.
  mgr->m_szCurLoadScene = "gone";
  // The name has no record in the map. The update reports that and clears the name, so the error
  // does not come back every frame.
  Step();
  EXPECT_TRUE(mgr->m_szCurLoadScene.empty());
  EXPECT_TRUE(Errored("UpdateAssetbundleScene Error m_szCurLoadScene = "));
}

}  // namespace ab_load_task_test
