// Bundle targets, bundle loaders with their manifest dependencies, the
// per-frame unload queue and remote bundles, over real bundle files and the
// development server.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devserver/dev_server.h"
#include "devserver/dev_server_options.h"
#include "host/assets/asset_bundle.h"
#include "host/assets/bundle_assets.h"
#include "host/assets/bundle_file.h"
#include "host/core/engine.h"
#include "host/net/download_handler_bundle.h"
#include "host/net/web_request_pump.h"
#include "host/platform/log.h"
#include "hybrid/managed_assets/bundle/asset_bundle_loader.h"
#include "hybrid/managed_assets/bundle/asset_bundle_target.h"
#include "hybrid/managed_assets/bundle/asset_bundle_web_request_controller.h"
#include "hybrid/managed_assets/bundle/asset_unload_manager.h"
#include "hybrid/managed_assets/config/off_size_fill_util.h"
#include "hybrid/managed_assets/coroutine/coroutine_root.h"
#include "hybrid/managed_assets/config/game_config.h"
#include "hybrid/managed_assets/config/utility.h"
#include "hybrid/managed_assets/config/local_version.h"
#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include "tests/host/platform_test_support.h"
#include "tests/managed_assets/bundle_deploy_support.h"

namespace bundle_loading_test {

namespace fs = std::filesystem;
using namespace hybrid::ManagedAssets;
namespace deploy = bundle_deploy_support;

// Builds small bundles in memory and checks how targets, loaders, the unload queue and the
// download controller open, share and close them. BundleOf makes the bytes; Filled puts the filler
// block in front and Put stores the result at the package path, while PutRemote stores files in
// the folder of the development server. Opening and closing then run through singletons shared by
// the whole process, so the fixture resets them after a test. Asynchronous loads, downloads and
// queued unloads move on when the engine or the queue is stepped, which is why tests step until a
// condition holds before they check it.
std::vector<uint8_t> BundleOf(const std::string& name) {
  std::string payload = "text of " + name;
  std::vector<host::bundle_file::SourceEntry> entries{
      {"Text/" + name + ".txt", "TextAsset", host::bundle_file::kNoEntry,
       std::vector<uint8_t>(payload.begin(), payload.end())}};
  return host::bundle_file::Write(name, entries, host::bundle_file::kNoEntry);
}

// Gives a test its own folders, clock and engine, and gathers the errors logged while it runs, so
// that a test can demand either a certain message or none.
class BundleLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::Debug::SetConsoleEnabled(false);
    // Keeps errors and passes over other log types; a test that wants warnings adds a handler of
    // its own. The handler captures this, so it has to be removed before the fixture is gone.
    token_ = host::Debug::AddHandler([this](const std::string& m, const std::string&, host::LogType t) {
      if (t == host::LogType::Error) errors_.push_back(m);
    });
    host::AppSettings s;
    s.dataPath = (dir_.path() / "data").string();
    s.streamingAssetsPath = (dir_.path() / "packaged").string();
    s.persistentDataPath = (dir_.path() / "persistent").string();
    s.temporaryCachePath = (dir_.path() / "cache").string();
    host::Application::Configure(s);
    // Comes after Configure, so paths worked out from here on use the folders of this test.
    GameConfig::ResetPathsForTests();
    // Sets the loaders to the packaged bundles, the same mode for which Put works out its paths;
    // with another mode they could look where no file was written.
    AssetBundleLoader::SetCurrentLoadModeForTests(ResourcesLoadMode::AssetBundle_StreamingAssets);
  }
  // The reset runs first, while the log handler is still in place and the console still quiet, so
  // messages logged by the teardown do not reach the console. The handler goes next, as it points
  // into this fixture.
  void TearDown() override {
    bundle_deploy_support::ResetAssetSystem();
    host::Debug::RemoveHandler(token_);
    host::Debug::SetConsoleEnabled(true);
  }

  // The layout of a packaged bundle file: the default filler block, then the bundle, which
  // therefore starts at offset DefaultBlock().size().
  static std::vector<uint8_t> Filled(const std::string& name) {
    std::vector<uint8_t> bytes(OffSizeFillUtil::DefaultBlock().begin(), OffSizeFillUtil::DefaultBlock().end());
    const auto bundle = BundleOf(name);
    bytes.insert(bytes.end(), bundle.begin(), bundle.end());
    return bytes;
  }
  // A bundle file with the filler block in front, where the package's bundles lie.
  std::string Put(const std::string& name) {
    // The mode is named here rather than taken from the settings, so the file lands in the package
    // folder even in a test that switches modes.
    const std::string path = Utility::AssetBundleNameToAssetBundlePath(name, ResourcesLoadMode::AssetBundle_StreamingAssets);
    const auto bytes = Filled(name);
    fs::create_directories(fs::path(path).parent_path());
    host::testing_support::WriteFile(path, std::string(bytes.begin(), bytes.end()));
    return path;
  }
  // Writes the file and registers its target without loading it; the test calls LoadRequest
  // itself. The target is registered under the path that Put returns.
  std::shared_ptr<AssetBundleTarget> Target(const std::string& name) {
    return AssetBundleTarget::Get(Put(name), name, AssetSource::LocalAssetBundle, {});
  }
  // Writes a file for each key of the map and makes the map the current manifest. A name that
  // stands only in a dependency list gets no file, so the tests also list dependencies as keys,
  // with an empty list of their own.
  void UseManifest(const std::map<std::string, std::vector<std::string>>& deps) {
    std::map<std::string, host::AssetBundleManifest::BundleInfo> bundles;
    for (const auto& [name, d] : deps) {
      // Indexing creates the record even when the list is empty, so a bundle without dependencies
      // is still known to the manifest.
      bundles[name].dependencies = d;
      Put(name);
    }
    // Assigns through the returned reference, so loaders in the whole process see this manifest
    // until ResetAssetSystem sets it back to null.
    AssetBundleLoader::AssetBundleManifest() =
        std::make_shared<host::AssetBundleManifest>("AssetBundleManifest", bundles);
  }
  // Asks the host by bundle name, so it shows what is really open, whatever loadState a target
  // reports.
  static bool Loaded(const std::string& name) { return deploy::BundleLoaded(name); }
  AssetUnloadManager& Unloads() { return *AssetUnloadManager::Instance(); }

  // Declared first and so destroyed last: the folder is still there while the engine goes down.
  host::testing_support::TempDir dir_;
  host::ManualClock clock_;
  // Built from clock_, which must therefore be declared above it.
  host::Engine engine_{clock_};
  std::vector<std::string> errors_;
  int token_ = 0;
};

TEST_F(BundleLoadingTest, ATargetOpensAtTheFillerOffsetSynchronouslyOrAsynchronously) {
  auto sync = Target("a.ab");
  sync->LoadRequest(LoadThreadMode::Synchronous, ThreadPriority::Normal);
  EXPECT_EQ(sync->loadState, LoadState::Loaded);
  ASSERT_NE(sync->assetBundle, nullptr);
  // Finding the asset shows that the filler was skipped: read from byte 0, the file would begin
  // with the filler and not with the bundle.
  EXPECT_NE(sync->assetBundle->LoadAsset<host::TextAsset>("Text/a.ab.txt"), nullptr);

  auto async = Target("b.ab");
  async->LoadRequest(LoadThreadMode::Asynchronous, ThreadPriority::Normal);
  // No frame has run since the request, so the target cannot have finished yet.
  EXPECT_EQ(async->loadState, LoadState::Loading);
  // The open reads on a worker thread: frames go on until it is done.
  for (int i = 0; i < 2000 && !async->isDone(); ++i) {
    engine_.Step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(async->loadState, LoadState::Loaded);

  // No file is written for this path, so the open itself fails.
  auto missing = AssetBundleTarget::Get((dir_.path() / "none.ab").string(), "none.ab", AssetSource::LocalAssetBundle, {});
  missing->LoadRequest(LoadThreadMode::Synchronous, ThreadPriority::Normal);
  EXPECT_EQ(missing->loadState, LoadState::Error);
  // isDone means finished, not succeeded: a failed load counts as done too, and callers have to
  // look at loadState to tell the two apart.
  EXPECT_TRUE(missing->isDone());
  EXPECT_EQ(AssetBundleTarget::Find(sync->loadPath), sync);  // one target per path
}

TEST_F(BundleLoadingTest, ASynchronousRequestFinishesAnAsynchronousOpenInFlight) {
  auto t = Target("c.ab");
  t->LoadRequest(LoadThreadMode::Asynchronous, ThreadPriority::Normal);
  ASSERT_EQ(t->loadState, LoadState::Loading);
  // The second request arrives before any frame has run. It has to complete the pending open
  // within this call, not start a second one beside it.
  t->LoadRequest(LoadThreadMode::Synchronous, ThreadPriority::Normal);
  EXPECT_EQ(t->loadState, LoadState::Loaded);
  // Gives a late completion of the asynchronous open the chance to arrive; it must neither change
  // the state nor report an error.
  engine_.StepFrames(3);
  EXPECT_EQ(t->loadState, LoadState::Loaded);
  // One bundle and not two: both requests ended in the same open file.
  EXPECT_EQ(host::AssetBundle::GetAllLoadedAssetBundles().size(), 1u);
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// Follows the counts of a shared dependency. After both loaders add one, common.ab stands at 2 and
// main1.ab, x.ab and y.ab at 1. When the first loader takes its one back, common.ab is left at 1
// and the other three at 0, so unloading that loader may close those three but not common.ab.
TEST_F(BundleLoadingTest, LoadersShareDependencyTargetsAndKeepWhatAnotherStillCounts) {
  UseManifest({{"main1.ab", {"common.ab", "x.ab", "y.ab"}}, {"main2.ab", {"common.ab"}}, {"common.ab", {}},
               {"x.ab", {}}, {"y.ab", {}}, {"solo.ab", {}}});
  auto l1 = std::make_shared<AssetBundleLoader>("main1.ab", AssetSource::LocalAssetBundle);
  auto l2 = std::make_shared<AssetBundleLoader>("main2.ab", AssetSource::LocalAssetBundle);
  l1->LoadRequest(LoadThreadMode::Synchronous, ThreadPriority::Normal);
  l2->LoadRequest(LoadThreadMode::Synchronous, ThreadPriority::Normal);
  ASSERT_TRUE(l1->isDone());
  ASSERT_TRUE(l2->isDone());
  for (const char* b : {"main1.ab", "main2.ab", "common.ab", "x.ab", "y.ab"}) EXPECT_TRUE(Loaded(b)) << b;
  ASSERT_NE(l1->dependenceList(), nullptr);
  EXPECT_EQ(l1->dependenceList()->size(), 4u);  // three dependencies: a pooled array of four
  // The list is longer than the number of dependencies, so code that walks it has to stop at this
  // count: slots 0 to 2 are in use here and slot 3 is spare.
  EXPECT_EQ(l1->dependencesCount(), 3);
  // Both manifest entries name common.ab first, so it sits in slot 0 of either list. Equal
  // pointers mean one target with one count, not two targets for the same file.
  EXPECT_EQ((*l1->dependenceList())[0], (*l2->dependenceList())[0]);  // the same common target

  l1->IncreaseReferenceCount(1);
  l2->IncreaseReferenceCount(1);
  l1->IncreaseReferenceCount(-1);
  EXPECT_EQ(l1->mainAssetBundle->referenceCount, 0);
  // False although common.ab stays open: a dependency that another loader still counts is not
  // reported as held back. The test of unloadable below shows the case that returns true.
  EXPECT_FALSE(l1->UnloadLoader());
  EXPECT_EQ(l1->dependenceList(), nullptr);  // given back
  // At one unload a frame, six frames are enough for the four targets of this loader.
  engine_.StepFrames(6);
  EXPECT_EQ(Unloads().Count(), 0);
  EXPECT_FALSE(Loaded("main1.ab"));
  EXPECT_FALSE(Loaded("x.ab"));
  EXPECT_FALSE(Loaded("y.ab"));
  EXPECT_TRUE(Loaded("common.ab"));  // main2 still counts it
  EXPECT_TRUE(Loaded("main2.ab"));

  // A step that would take the main count below zero is ignored whole.
  auto solo = std::make_shared<AssetBundleLoader>("solo.ab", AssetSource::LocalAssetBundle);
  solo->LoadRequest(LoadThreadMode::Synchronous, ThreadPriority::Normal);
  solo->IncreaseReferenceCount(1);
  solo->IncreaseReferenceCount(-2);
  // 1 - 2 would give -1, so the step is dropped and the count stays at 1; it is not cut off at 0.
  EXPECT_EQ(solo->mainAssetBundle->referenceCount, 1);
}

TEST_F(BundleLoadingTest, ChangingUnloadableTouchesTheMainTargetAndEachDependency) {
  UseManifest({{"m.ab", {"d1.ab", "d2.ab", "d3.ab"}}, {"d1.ab", {}}, {"d2.ab", {}}, {"d3.ab", {}}, {"other.ab", {}}});
  // Registered in the same table but not a dependency of m.ab, so it shows that the change does
  // not spread to unrelated targets.
  auto other = AssetBundleTarget::Get(Put("other.ab"), "other.ab", AssetSource::LocalAssetBundle, {});
  auto l = std::make_shared<AssetBundleLoader>("m.ab", AssetSource::LocalAssetBundle);
  l->LoadRequest(LoadThreadMode::Synchronous, ThreadPriority::Normal);
  l->ChangeAllUnloadable(false);
  int notUnloadable = 0;
  // Adds one for each target whose flag is off, over the table of all registered targets: m.ab,
  // d1.ab, d2.ab and d3.ab make 4, and other.ab adds 0.
  for (const auto& [path, t] : AssetBundleTarget::AssetBundleTargets()) notUnloadable += !t->unloadable;
  EXPECT_EQ(notUnloadable, 4);
  EXPECT_TRUE(other->unloadable);
  // Not unloadable: Unload reports what had to stay, and the queue keeps them.
  EXPECT_TRUE(l->UnloadLoader());
  EXPECT_EQ(l->unmanagedAssetCount, 4);
  // More frames than there are targets, so each of the four would have had its turn if the queue
  // meant to close it.
  engine_.StepFrames(6);
  EXPECT_TRUE(Loaded("m.ab"));
}

// Requests go in as a, b, c and come out as c, b, a. The reference counts were never raised, so
// nothing but the order of the queue decides which bundle closes next.
TEST_F(BundleLoadingTest, TheUnloadQueueTakesTheNewestFirstOneAFrame) {
  auto a = Target("qa.ab"), b = Target("qb.ab"), c = Target("qc.ab");
  for (auto& t : {a, b, c}) t->LoadRequest(LoadThreadMode::Synchronous, ThreadPriority::Normal);
  for (auto& t : {a, b, c}) t->UnloadRequest(static_cast<int>(AssetUnloadManager::UnloadLogic::Unload));
  // The queue is stepped directly instead of through the engine, so one call is exactly one turn
  // and the order can be checked between turns.
  Unloads().Step();
  EXPECT_FALSE(Loaded("qc.ab"));
  EXPECT_TRUE(Loaded("qb.ab"));
  Unloads().Step();
  EXPECT_FALSE(Loaded("qb.ab"));
  EXPECT_TRUE(Loaded("qa.ab"));
  Unloads().Step();
  EXPECT_FALSE(Loaded("qa.ab"));
}

TEST_F(BundleLoadingTest, TheQueueSkipsReferencedTargetsAndKeepsTheFirstPlaceWithTheLatestLogic) {
  auto kept = Target("k.ab"), first = Target("f.ab"), second = Target("s.ab");
  for (auto& t : {kept, first, second}) t->LoadRequest(LoadThreadMode::Synchronous, ThreadPriority::Normal);
  kept->UnloadRequest(0);
  // The count is looked at when the turn comes, not when the request is made, so raising it in
  // between saves the bundle.
  kept->IncreaseReferenceCount(1);  // referenced again before its turn
  Unloads().Step();
  EXPECT_TRUE(Loaded("k.ab"));

  first->unloadable = false;  // only Release takes it
  first->UnloadRequest(0);
  second->UnloadRequest(0);
  first->UnloadRequest(1);  // same place, now Release
  // Two entries after four requests: k.ab left the queue when it was skipped, and the second
  // request for f.ab changed its entry instead of adding another.
  EXPECT_EQ(Unloads().Count(), 2);
  // The newest entry is s.ab, because the repeated request left f.ab in its earlier place. Had it
  // moved to the end, f.ab would close here instead.
  Unloads().Step();
  EXPECT_FALSE(Loaded("s.ab"));
  EXPECT_TRUE(Loaded("f.ab"));
  // The flag on f.ab is still off, so it closes only because its entry now carries Release; with
  // the logic of its first request it would stay loaded.
  Unloads().Step();
  EXPECT_FALSE(Loaded("f.ab"));
}

TEST_F(BundleLoadingTest, AFractionalBudgetSpreadsUnloadsOverFrames) {
  // The budget adds up from step to step: 0.25, 0.5, 0.75, then 1.0, so the bundle closes on the
  // fourth step. A quarter is exact in binary, so the sum reaches 1.0 without a rounding error.
  Unloads().maxUnloadPerFrame = 0.25f;
  auto t = Target("slow.ab");
  t->LoadRequest(LoadThreadMode::Synchronous, ThreadPriority::Normal);
  t->UnloadRequest(0);
  int steps = 0;
  // The limit of ten ends the loop if the bundle never closes; the check below then fails instead
  // of the test hanging.
  while (Loaded("slow.ab") && steps < 10) {
    Unloads().Step();
    ++steps;
  }
  EXPECT_EQ(steps, 4);
}

TEST_F(BundleLoadingTest, TheVersionIndexIsReadFromItsBundleInTheFileModes) {
  // A small index with one folder, ui, below the root record. The field names, bundleVerison
  // included, have to stay spelled as the reader looks them up, and folder and file names are in
  // lower case because lookups are lowered first.
  const std::string doc = R"({"objects": [
    {"id": 1, "name": "VersionInfo", "components": [{"type": "VersionInfo", "fields": {"bundleVerison": "2.0.1"}}]},
    {"id": 2, "name": "ui", "parent": 1, "components": [{"type": "AssetFolder",
       "fields": {"AssetFiles": {"main.asset": {"_name": "", "FinalFullNames": ["ui.ab"]}}}}]}]})";
  std::vector<host::bundle_file::SourceEntry> entries{
      {"VersionInfo.prefab.json", "Prefab", host::bundle_file::kNoEntry, std::vector<uint8_t>(doc.begin(), doc.end())}};
  const auto bundle = host::bundle_file::Write("versioninfo.ab", entries, host::bundle_file::kNoEntry);
  // The same layout as Filled, put together by hand because that helper can only wrap the text
  // bundle made by BundleOf.
  std::vector<uint8_t> bytes(OffSizeFillUtil::DefaultBlock().begin(), OffSizeFillUtil::DefaultBlock().end());
  bytes.insert(bytes.end(), bundle.begin(), bundle.end());
  const std::string path =
      Utility::AssetBundleNameToAssetBundlePath("versioninfo.ab", ResourcesLoadMode::AssetBundle_StreamingAssets);
  fs::create_directories(fs::path(path).parent_path());
  host::testing_support::WriteFile(path, std::string(bytes.begin(), bytes.end()));

  // Changes the live settings, which LocalVersion goes by; the mode set on the loader in SetUp is
  // a separate override.
  GameConfig::Instance()->gameConfigSetting().ResourcesLoadModeRuntime = ResourcesLoadMode::AssetBundle_PersistentDataPath;
  // An instance made earlier would keep the index it has, so it is dropped and the next Instance()
  // reads again in the new mode.
  LocalVersion::Destroy();
  // The reference points into the LocalVersion instance, so it must not be used after the Destroy
  // further down.
  const auto& info = LocalVersion::Instance()->versionInfo;  // mode 3 falls back to the package copy
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->BundleVerison(), "2.0.1");
  // The path is lowered to ui and main.asset and found in the index. Without the index the answer
  // would be ui/main.asset.ab, the plain rule.
  EXPECT_EQ(Utility::AssetPathToAssetBundleName("UI/Main.asset"), "ui.ab");
  EXPECT_FALSE(Loaded("versioninfo.ab"));  // unloaded after reading

  GameConfig::Instance()->gameConfigSetting().ResourcesLoadModeRuntime = ResourcesLoadMode::AssetBundle_Remote;
  LocalVersion::Destroy();
  EXPECT_EQ(LocalVersion::Instance()->versionInfo, nullptr);  // the load manager downloads it
  LocalVersion::Destroy();
}

// Adds a development server over the folder tree and a record of the requests it has finished.
// Serve has to run before a test uses server_, which is empty until then; files may be put into
// the tree later.
class RemoteBundleTest : public BundleLoadingTest {
 protected:
  void Serve(std::vector<devserver::FaultRule> faults) {
    devserver::DevServerOptions o;
    o.root = dir_.path() / "tree";
    o.faults = std::move(faults);
    // The callback can run while the test thread reads the list, so both sides take the mutex.
    o.onRequestFinished = [this](const devserver::RequestRecord& r) {
      std::lock_guard lock(mutex_);
      requests_.push_back(r.target);
    };
    // Has to come before the options are moved into the server, as o.root is not to be relied on
    // afterwards.
    fs::create_directories(o.root);
    server_.emplace(std::move(o));
    server_->Start();
  }
  // Leaves out the filler unless asked for it, so the served file is by default exactly the bytes
  // of BundleOf.
  void PutRemote(const std::string& path, const std::string& name, bool filled = false) {
    const auto bytes = filled ? Filled(name) : BundleOf(name);
    host::testing_support::WriteFile((dir_.path() / "tree" / path).string(), std::string(bytes.begin(), bytes.end()));
  }
  bool StepUntil(const std::function<bool()>& done) { return deploy::StepUntil(engine_, done); }
  // Returns a copy made under the lock, so a test can walk it while the server goes on adding
  // requests.
  std::vector<std::string> Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // Declared before server_ and so destroyed after it: the mutex and the list outlive the server
  // whose callback uses them.
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::optional<devserver::DevServer> server_;
};

TEST_F(RemoteBundleTest, OneDownloadPerAddressWithPlusEscapedAndSharedByBothRequesters) {
  Serve({});
  PutRemote("c+d.ab", "c+d.ab");
  auto* controller = AssetBundleWebRequestController::Instance();
  std::vector<std::shared_ptr<host::AssetBundle>> got;
  const std::string url = server_->UrlOf("/c+d.ab");
  controller->DownloadAssetBundle(url, std::nullopt, [&](const auto& b) { got.push_back(b); });
  // Asked for before any frame has run, so the first download is still under way and this request
  // joins it. Both callbacks then get the same bundle from one transfer.
  controller->DownloadAssetBundle(url, std::nullopt, [&](const auto& b) { got.push_back(b); });
  ASSERT_TRUE(StepUntil([&] { return got.size() == 2; }));
  ASSERT_NE(got[0], nullptr) << (errors_.empty() ? "" : errors_.back());
  EXPECT_EQ(got[0], got[1]);
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The record holds the target as it was sent. The plus has to travel as %2B, since a bare plus
  // can be read as a space; the file in the tree keeps its plain name.
  EXPECT_EQ(requests[0], "/c%2Bd.ab");
}

TEST_F(RemoteBundleTest, AHashedBundleIsReadFromTheCacheTheSecondTime) {
  Serve({});
  PutRemote("cached.ab", "cached.ab");
  auto* controller = AssetBundleWebRequestController::Instance();
  const auto hash = host::Hash128::Parse("00112233445566778899aabbccddeeff");
  const std::string url = server_->UrlOf("/cached.ab");
  std::shared_ptr<host::AssetBundle> first, second;
  controller->DownloadAssetBundle(url, hash, [&](const auto& b) { first = b; });
  ASSERT_TRUE(StepUntil([&] { return first != nullptr; }));
  // Makes the controller let go of the bundle it holds. Otherwise the second request could be
  // answered from memory, and a request count of 1 would say nothing about the cache.
  controller->Unload(url, false);
  controller->DownloadAssetBundle(url, hash, [&](const auto& b) { second = b; });
  ASSERT_TRUE(StepUntil([&] { return second != nullptr; }));
  EXPECT_EQ(Requests().size(), 1u);  // the second came from the cache
  EXPECT_TRUE(host::WebRequestAssetBundle::IsCached(url, *hash));
}

TEST_F(RemoteBundleTest, FailingAttemptsAreRetriedThenGivenUp) {
  // The first two requests get a 503 and the third goes through, which makes three requests in
  // all. The other rule fails far more often than the controller tries, so that download never
  // succeeds.
  devserver::FaultRule twice = devserver::FaultRule::Parse("*flaky.ab:fail=2,status=503");
  devserver::FaultRule always = devserver::FaultRule::Parse("*gone.ab:fail=1000,status=503");
  Serve({twice, always});
  PutRemote("flaky.ab", "flaky.ab");
  PutRemote("gone.ab", "gone.ab");
  auto* controller = AssetBundleWebRequestController::Instance();
  // Counts the retries, not the attempts: a value of 5 allows six requests.
  controller->MaxFailedCount = 5;
  bool flakyDone = false, goneDone = false;
  std::shared_ptr<host::AssetBundle> flaky, gone;
  // A flag beside the pointer, because null is also a result: it is what the callback receives
  // once the controller gives up.
  controller->DownloadAssetBundle(server_->UrlOf("/flaky.ab"), std::nullopt, [&](const auto& b) {
    flaky = b;
    flakyDone = true;
  });
  controller->DownloadAssetBundle(server_->UrlOf("/gone.ab"), std::nullopt, [&](const auto& b) {
    gone = b;
    goneDone = true;
  });
  ASSERT_TRUE(StepUntil([&] { return flakyDone && goneDone; }));
  EXPECT_NE(flaky, nullptr);
  EXPECT_EQ(gone, nullptr);
  int flakyRequests = 0, goneRequests = 0;
  for (const auto& r : Requests()) {
    flakyRequests += r == "/flaky.ab";
    goneRequests += r == "/gone.ab";
  }
  EXPECT_EQ(flakyRequests, 3);
  EXPECT_EQ(goneRequests, 6);  // 1 + MaxFailedCount
  ASSERT_FALSE(errors_.empty());
  EXPECT_NE(errors_.back().find("gone.ab"), std::string::npos);
}

TEST_F(RemoteBundleTest, ADownloadThatReceivesNothingForThirtySecondsIsAskedForAgain) {
  // The rule applies to one request, so the first is held back and the repeat is served normally.
  Serve({devserver::FaultRule::Parse("*held.ab:stall=10,times=1")});
  PutRemote("held.ab", "held.ab");
  std::vector<std::string> warnings;
  // The handler of the fixture keeps errors only, and a stall is reported as a warning.
  const int token = host::Debug::AddHandler([&](const std::string& m, const std::string&, host::LogType t) {
    if (t == host::LogType::Warning) warnings.push_back(m);
  });
  auto* controller = AssetBundleWebRequestController::Instance();
  controller->MaxFailedCount = 1;
  bool done = false;
  std::shared_ptr<host::AssetBundle> got;
  controller->DownloadAssetBundle(server_->UrlOf("/held.ab"), std::nullopt, [&](const auto& b) {
    got = b;
    done = true;
  });
  // Waits until the server holds the request, so that the time measured below starts with the
  // silence and not with the connecting.
  ASSERT_TRUE(StepUntil([&] { return server_->StalledCount() == 1; }));
  // Read from the engine and not from the wall clock, so the thirty seconds go by as frames are
  // stepped and the test does not really wait that long.
  const double heldAt = engine_.time().realtimeSinceStartup;
  ASSERT_TRUE(StepUntil([&] { return done; }));
  const double waited = engine_.time().realtimeSinceStartup - heldAt;
  // The held request is let go only after the repeat has delivered the bundle, so the result
  // cannot have come from the first one.
  server_->ReleaseStalls();
  host::Debug::RemoveHandler(token);
  EXPECT_NE(got, nullptr);
  EXPECT_GE(waited, 30.0);
  EXPECT_LE(waited, 31.0);
  // The held request and its repeat.
  EXPECT_EQ(server_->CountRequests("/held.ab"), 2u);
  EXPECT_TRUE(errors_.empty());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("AssetBundle download stalled [" + server_->UrlOf("/held.ab") + "]"), std::string::npos)
      << warnings[0];
}

TEST_F(RemoteBundleTest, ARemoteTargetLoadsThroughTheControllerAndSaysSyncIsNotSupported) {
  Serve({});
  PutRemote("r.ab", "r.ab");
  auto t = AssetBundleTarget::Get(server_->UrlOf("/r.ab"), "r.ab", AssetSource::RemoteAssetBundle, {});
  // The synchronous request is not refused: it logs the error and downloads all the same, so the
  // target is done only after further frames.
  t->LoadRequest(LoadThreadMode::Synchronous, ThreadPriority::Normal);
  ASSERT_FALSE(errors_.empty());
  EXPECT_EQ(errors_[0], "Remote Mode do not support load Sync " + server_->UrlOf("/r.ab"));
  ASSERT_TRUE(StepUntil([&] { return t->isDone(); }));
  EXPECT_EQ(t->loadState, LoadState::Loaded);
  t->Release(false);
  // Releasing the target also clears the entry in the controller; the host has closed the bundle
  // as well.
  EXPECT_EQ(AssetBundleWebRequestController::Instance()->Find(server_->UrlOf("/r.ab")), nullptr);
  EXPECT_FALSE(Loaded("r.ab"));

  // Empty until the callback has run, which keeps "no answer yet" apart from any size that could
  // come back.
  std::optional<int64_t> size;
  AssetBundleWebRequestController::Instance()->GetAssetBundleFileSize(server_->UrlOf("/r.ab"),
                                                                      [&](int64_t s) { size = s; });
  ASSERT_TRUE(StepUntil([&] { return size.has_value(); }));
  // The file was served without filler, so its size is that of the bare bundle.
  EXPECT_EQ(*size, static_cast<int64_t>(BundleOf("r.ab").size()));
}

}  // namespace bundle_loading_test

namespace bundle_loading_test {

// Checks the parsing of a filler block from hex text and the writing of a filled copy. It has no
// fixture, so it silences the console itself around the step that is meant to fail.
TEST(OffSizeFill, TheBlockComesFromTheDeploymentAndIsWrittenOnce) {
  host::testing_support::TempDir dir;
  // Too short for a block. The next text has the right length but is refused because g is not a
  // hex digit.
  EXPECT_FALSE(OffSizeFillUtil::ParseBlock("00").has_value());
  EXPECT_FALSE(OffSizeFillUtil::ParseBlock(std::string(60, 'g')).has_value());
  // Two digits make one byte, so sixty of them give 30 bytes, and the first pair, AA, reads as
  // 0xAA.
  const auto block = OffSizeFillUtil::ParseBlock(std::string(60, 'A'));
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ((*block)[0], 0xAA);

  const std::string src = (dir.path() / "src.ab").string(), out = (dir.path() / "out/sub/x.ab").string();
  host::testing_support::WriteFile(src, "bundle bytes");
  // The folders out/sub do not exist yet; the write has to create them.
  ASSERT_TRUE(OffSizeFillUtil::OffSizeFillWrite(src, out));
  const std::string written = host::testing_support::ReadFile(out);
  const auto& def = OffSizeFillUtil::DefaultBlock();
  EXPECT_EQ(written, std::string(def.begin(), def.end()) + "bundle bytes");
  // Already filled: nothing is written.
  const std::string again = (dir.path() / "again.ab").string();
  // Success does not promise an output file: a source that already starts with the filler returns
  // true and is not copied, so a caller has to go on using the source.
  ASSERT_TRUE(OffSizeFillUtil::OffSizeFillWrite(out, again));
  EXPECT_FALSE(fs::exists(again));
  host::Debug::SetConsoleEnabled(false);
  EXPECT_FALSE(OffSizeFillUtil::OffSizeFillWrite((dir.path() / "missing").string(), out));
  host::Debug::SetConsoleEnabled(true);
}

}  // namespace bundle_loading_test
