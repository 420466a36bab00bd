// The asset load manager over bundles built by hybrid-bundle from a build
// description: first-found against all on a path two bundles hold,
// reference counts of two lists sharing a bundle, the padding time and the
// per-frame unload budget on the manual clock, and loads that fail (a path
// no bundle holds, a missing bundle file, a damaged bundle) completing once
// with a log line and no negative count.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/assets/asset.h"
#include "host/assets/asset_bundle.h"
#include "host/core/engine.h"
#include "host/platform/application.h"
#include "host/platform/log.h"
#include "hybrid/managed_assets/bundle/asset_bundle_target.h"
#include "hybrid/managed_assets/bundle/asset_bundle_web_request_controller.h"
#include "hybrid/managed_assets/bundle/asset_unload_manager.h"
#include "hybrid/managed_assets/config/local_version.h"
#include "hybrid/managed_assets/coroutine/coroutine_root.h"
#include "hybrid/managed_assets/manager/asset_load_manager.h"
#include "tests/managed_assets/bundle_deploy_support.h"

namespace manager_bundles_test {

namespace fs = std::filesystem;
using namespace hybrid::ManagedAssets;
namespace deploy = bundle_deploy_support;

// Each test builds real bundles into a temporary folder and loads them in the packaged mode, where
// the manager is ready without any engine step. Time moves by 0.1 s a step, so the padding of 10 s
// lasts 100 steps.
class ManagerBundlesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::Debug::SetConsoleEnabled(false);
    // Everything above a plain log line is kept, exceptions included, for Said to search.
    token_ = host::Debug::AddHandler([this](const std::string& m, const std::string&, host::LogType t) {
      if (t != host::LogType::Log) problems_.push_back(m);
    });
    deploy::ConfigureFolders(dir_.path());
    deploy::WriteSources(dir_.path() / "src", {{"UI/Main.txt", "main"},
                                               {"UI/Extra.txt", "extra"},
                                               {"Shared/Logo.txt", "logo"},
                                               {"Items/I0.txt", "i0"},
                                               {"Items/I1.txt", "i1"},
                                               {"Items/I2.txt", "i2"}});
    // Shared/Logo.txt is put into both a.ab and b.ab on purpose, the two UI files share a.ab, and
    // each item has a bundle of its own, so they can be unloaded or broken one by one.
    host::testing_support::WriteFile((dir_.path() / "spec.json").string(), R"({"version": "2.0.0", "bundles": {
        "a.ab": ["UI/**", "Shared/Logo.txt"], "b.ab": ["Shared/**"],
        "c0.ab": ["Items/I0.txt"], "c1.ab": ["Items/I1.txt"], "c2.ab": ["Items/I2.txt"]}})");
    // The path is quoted because it travels inside an option string and may contain spaces.
    ASSERT_TRUE(deploy::BuildBundles(dir_.path() / "src", dir_.path() / "packaged/MAB",
                                     "--spec '" + (dir_.path() / "spec.json").string() + "'"));
    deploy::WriteSettings(dir_.path(), 2);
    ASSERT_TRUE(Manager().Prepared());
    Manager().unloadPaddingTime = 10;
  }
  void TearDown() override {
    deploy::ResetAssetSystem();
    host::Debug::RemoveHandler(token_);
    host::Debug::SetConsoleEnabled(true);
  }

  AssetLoadManager& Manager() { return *AssetLoadManager::Instance(); }
  static bool Loaded(const std::string& name) { return deploy::BundleLoaded(name); }
  static int Count(const std::string& name) {
    for (const auto& [path, target] : AssetBundleTarget::AssetBundleTargets())
      if (target->assetName == name) return target->referenceCount;
    // A name without a target gives a value no real count would have, so it cannot pass for a
    // count of 0.
    return -1000;
  }
  static int LeastCount() {
    // Starting from 0 means the result drops below zero only if some count does.
    int least = 0;
    for (const auto& [path, target] : AssetBundleTarget::AssetBundleTargets())
      least = std::min(least, target->referenceCount);
    return least;
  }
  static std::string Text(const std::shared_ptr<host::Object>& o) {
    auto t = host::Cast<host::TextAsset>(o);
    // An object that is not a text asset yields "?", which makes the comparison fail instead of
    // following a null pointer.
    return t ? t->text() : "?";
  }
  bool Said(const std::string& part) const {
    for (const auto& p : problems_)
      if (p.find(part) != std::string::npos) return true;
    return false;
  }
  bool StepUntil(const std::function<bool()>& done) { return deploy::StepUntil(engine_, done); }

  host::testing_support::TempDir dir_;
  host::ManualClock clock_{0.1};
  host::Engine engine_{clock_};
  std::vector<std::string> problems_;
  int token_ = 0;
};

TEST_F(ManagerBundlesTest, APathTwoBundlesHoldGivesTheFirstFoundOrOneAssetPerBundle) {
  // The list gets a loader for each bundle that holds the path, but a first-found load stops at
  // a.ab, so one asset comes back and the second loader stays untouched.
  auto first = Manager().LoadAssetList("Shared/Logo.txt", host::TextAsset::StaticType());
  ASSERT_NE(first->assets(), nullptr);
  ASSERT_EQ(first->assets()->size(), 1u);
  EXPECT_EQ(Text(first->assets()->front()), "logo");
  ASSERT_EQ(first->loaders().size(), 2u);
  EXPECT_EQ(first->loaders()[0]->assetBundleLoader->AssetBundleName(), "a.ab");
  EXPECT_EQ(first->loaders()[1]->loadState, LoadState::Ready);  // never asked

  // Asking for all returns the same list, not a second one. It now goes on to b.ab as well, and
  // its array grows from one asset to two.
  auto all = Manager().LoadAllAssetList("Shared/Logo.txt", host::TextAsset::StaticType());
  EXPECT_EQ(all, first);
  ASSERT_EQ(all->assets()->size(), 2u);
  EXPECT_TRUE(Loaded("a.ab"));
  EXPECT_TRUE(Loaded("b.ab"));
  EXPECT_NE(all->assets()->at(0), all->assets()->at(1));  // one object per bundle
}

TEST_F(ManagerBundlesTest, TwoListsShareABundleWhichGoesAfterThePaddingOnceNeitherCountsIt) {
  auto main = Manager().LoadAssets("UI/Main.txt", host::TextAsset::StaticType());
  auto extra = Manager().LoadAssets("UI/Extra.txt", host::TextAsset::StaticType());
  ASSERT_NE(main, nullptr);
  ASSERT_NE(extra, nullptr);
  // Both lists hold one count on the shared bundle.
  EXPECT_EQ(Count("a.ab"), 2);

  Manager().UnloadAsset(AssetLoadManager::HashOf(main));
  // The second release must not take away the count that the other list still holds; if it did,
  // the check below would read 0 instead of 1.
  Manager().UnloadAsset(AssetLoadManager::HashOf(main));  // twice: no effect
  EXPECT_EQ(Count("a.ab"), 1);
  // These 15 s are well past the padding time, so it is the remaining count that keeps the bundle
  // loaded.
  engine_.StepFrames(150);
  EXPECT_TRUE(Loaded("a.ab"));

  Manager().UnloadAsset(AssetLoadManager::HashOf(extra));
  EXPECT_EQ(Count("a.ab"), 0);
  engine_.StepFrames(95);  // 9.5 s of the 10
  EXPECT_TRUE(Loaded("a.ab"));
  // Together with the 95 steps before, this makes 10.5 s since the last count went, just beyond
  // the padding.
  engine_.StepFrames(10);
  EXPECT_FALSE(Loaded("a.ab"));
  EXPECT_EQ(LeastCount(), 0);
}

TEST_F(ManagerBundlesTest, BundlesLetGoTogetherAreUnloadedOneAFrame) {
  AssetUnloadManager::Instance()->maxUnloadPerFrame = 1.0f;
  std::vector<std::shared_ptr<AssetArray>> arrays;
  for (int i = 0; i < 3; ++i)
    arrays.push_back(Manager().LoadAssets("Items/I" + std::to_string(i) + ".txt", host::TextAsset::StaticType()));
  // The three are released within the same frame, so their padding ends together and only the
  // budget of one per frame can spread the unloading.
  for (auto& a : arrays) Manager().UnloadAsset(AssetLoadManager::HashOf(a));
  auto loadedCount = [] { return int(Loaded("c0.ab")) + int(Loaded("c1.ab")) + int(Loaded("c2.ab")); };
  int frames = 0;
  // The frame limit ends the loop if nothing is ever unloaded; the checks below then fail instead
  // of the test hanging.
  while (loadedCount() == 3 && frames < 200) {
    engine_.Step();
    ++frames;
  }
  EXPECT_GE(frames, 100);  // the padding time first
  // The first entry is taken right after the first bundle went, then one is added after each step.
  // Two bundles unloaded in one frame would leave out a number.
  std::vector<int> seen{loadedCount()};
  while (loadedCount() > 0 && frames < 300) {
    engine_.Step();
    ++frames;
    seen.push_back(loadedCount());
  }
  EXPECT_EQ(seen, (std::vector<int>{2, 1, 0}));
}

TEST_F(ManagerBundlesTest, LoadsThatFailCompleteOnceWithALogLineAndNoNegativeCount) {
  // The files are damaged after the manager has read its version index, so the index still names
  // both bundles and the failure comes when they are opened.
  fs::remove(dir_.path() / "packaged/MAB/c1.ab");
  host::testing_support::WriteFile((dir_.path() / "packaged/MAB/c2.ab").string(),
                                   std::string(30, '\0') + "this is no bundle at all");
  struct Case {
    const char* path;
    const char* said;
  };
  // The first path fails in the index, before any bundle is involved, so its message names the
  // path; the other two fail at the bundle, so theirs name the bundle file.
  for (const Case& c : {Case{"Nope/X.txt", "\"Nope/X.txt\" loads nothing: no bundle of the version index holds it"},
                        Case{"Items/I1.txt", "c1.ab"}, Case{"Items/I2.txt", "c2.ab"}}) {
    SCOPED_TRACE(c.path);
    // Clearing the list ensures that a matching line was logged by this case and not by the one
    // before.
    problems_.clear();
    int calls = 0;
    // A non-null start value shows that the callback really delivered null.
    std::shared_ptr<AssetArray> got = std::make_shared<AssetArray>();
    Manager().LoadAssetsAsync(c.path, host::TextAsset::StaticType(), true, [&](const std::shared_ptr<AssetArray>& a) {
      ++calls;
      got = a;
    });
    ASSERT_TRUE(StepUntil([&] { return calls > 0; }));
    engine_.StepFrames(5);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, nullptr);
    EXPECT_TRUE(Said(c.said));
    // A synchronous request after the failure must also answer null, not an empty array, and leave
    // the counts alone.
    EXPECT_EQ(Manager().LoadAssets(c.path, host::TextAsset::StaticType()), nullptr);
    EXPECT_GE(LeastCount(), 0);
  }
}

TEST_F(ManagerBundlesTest, ASynchronousRequestOfAnAsynchronousLoadInFlightCompletesItWithinTheCall) {
  int calls = 0;
  std::shared_ptr<AssetArray> async;
  auto list = Manager().LoadAssetsAsync("UI/Main.txt", host::TextAsset::StaticType(), true,
                                        [&](const std::shared_ptr<AssetArray>& a) {
                                          ++calls;
                                          async = a;
                                        });
  EXPECT_FALSE(list->isDone());  // the bundle is opening on a worker
  // The synchronous request joins the list already in flight and finishes it, so the earlier
  // callback runs before this call returns.
  auto now = Manager().LoadAssets("UI/Main.txt", host::TextAsset::StaticType());
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(Text(now->front()), "main");
  EXPECT_TRUE(list->isDone());
  EXPECT_EQ(calls, 1);  // the waiting callback ran with the same array
  EXPECT_EQ(async, now);
  // The worker's result may still arrive during these steps; it must neither call back again nor
  // add a second count to a.ab.
  engine_.StepFrames(5);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Count("a.ab"), 1);
}

}  // namespace manager_bundles_test
