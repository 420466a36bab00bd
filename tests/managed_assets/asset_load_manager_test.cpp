// The asset load manager over real deployments: start-up in the resource
// and bundle modes (manifest and version index from disk, or from the
// development server in the remote mode), loads by path, handles, timed
// unloading and the engine sweep, on the manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devserver/dev_server.h"
#include "devserver/dev_server_options.h"
#include "devserver/fault.h"
#include "host/assets/asset.h"
#include "host/assets/asset_bundle.h"
#include "host/assets/bundle_file.h"
#include "host/assets/resources.h"
#include "host/core/engine.h"
#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/platform/log.h"
#include "hybrid/managed_assets/bundle/asset_bundle_web_request_controller.h"
#include "hybrid/managed_assets/bundle/asset_unload_manager.h"
#include "hybrid/managed_assets/config/local_version.h"
#include "hybrid/managed_assets/config/off_size_fill_util.h"
#include "hybrid/managed_assets/config/utility.h"
#include "hybrid/managed_assets/coroutine/coroutine_root.h"
#include "hybrid/managed_assets/manager/asset_load_manager.h"
#include "tests/host/platform_test_support.h"
#include "tests/managed_assets/bundle_deploy_support.h"

namespace asset_load_manager_test {

namespace fs = std::filesystem;
using namespace hybrid::ManagedAssets;
namespace deploy = bundle_deploy_support;
using host::bundle_file::SourceEntry;

// The tests write bundles, an index, a manifest or plain resource files into a temporary
// deployment, choose a load mode through the settings file, and then talk to the manager
// singleton. Files and settings must be in place before the manager is first used, because its
// start-up reads them. Log lines are collected to check what start-up reported. Time passes only
// as the fixture's engine is stepped, so unload delays can be counted in frames.
SourceEntry Text(const std::string& name, const std::string& text) {
  return {name, "TextAsset", host::bundle_file::kNoEntry, std::vector<uint8_t>(text.begin(), text.end())};
}

// The version index: ui/ holds main.asset and extra.asset in ui.ab.
const char* kIndex = R"({"objects": [
  {"id": 1, "name": "VersionInfo", "components": [{"type": "VersionInfo", "fields": {"bundleVerison": "3.1.4"}}]},
  {"id": 2, "name": "ui", "parent": 1, "components": [{"type": "AssetFolder", "fields": {"AssetFiles": {
     "main.asset": {"_name": "", "FinalFullNames": ["ui.ab"]},
     "extra.asset": {"_name": "", "FinalFullNames": ["ui.ab"]}}}}]}]})";
// The bundle name has to agree with the index's FinalFullNames and with the packaged file. It
// lists no dependencies, so loading ui.ab calls for no other bundle.
const char* kManifest = R"({"bundles": {"ui.ab": {"hash": "0123456789abcdef0123456789abcdef", "dependencies": []}}})";

// Holds one deployment folder, one engine and the captured log per test. The manager itself is a
// singleton, so it is reset in TearDown and not by the fixture's destruction.
class AssetLoadManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::Debug::SetConsoleEnabled(false);
    // Keeps plain log messages only; warnings and errors are not recorded. The handler captures
    // the fixture, so it must be removed before the fixture goes away.
    token_ = host::Debug::AddHandler([this](const std::string& m, const std::string&, host::LogType t) {
      if (t == host::LogType::Log) logs_.push_back(m);
    });
    deploy::ConfigureFolders(dir_.path());
  }
  void TearDown() override {
    // The asset system is reset first, while the engine and the log handler it may still use
    // exist.
    deploy::ResetAssetSystem();
    host::Debug::RemoveHandler(token_);
    host::Debug::SetConsoleEnabled(true);
  }

  // The tests use 1 for resources, 2 for packaged bundles and 4 for the remote server; only the
  // last passes an address.
  void UseMode(int mode, const std::string& remote = "") { deploy::WriteSettings(dir_.path(), mode, remote); }
  static std::vector<uint8_t> Bundle(const std::string& name, const std::vector<SourceEntry>& entries) {
    return host::bundle_file::Write(name, entries, host::bundle_file::kNoEntry);
  }
  // Packaged files carry the filler block before the bundle's bytes. The remote test serves the
  // output of Bundle directly, without that block.
  void PutPackaged(const std::string& name, const std::vector<SourceEntry>& entries) {
    std::string bytes(OffSizeFillUtil::DefaultBlock().begin(), OffSizeFillUtil::DefaultBlock().end());
    const auto b = Bundle(name, entries);
    bytes.append(b.begin(), b.end());
    const fs::path p = dir_.path() / "packaged/MAB" / name;
    fs::create_directories(p.parent_path());
    host::testing_support::WriteFile(p.string(), bytes);
  }
  // The index travels as a prefab whose bytes are the JSON text, under the entry name
  // VersionInfo.prefab.json.
  static std::vector<SourceEntry> IndexEntries() {
    const std::string doc = kIndex;
    return {{"VersionInfo.prefab.json", "Prefab", host::bundle_file::kNoEntry,
             std::vector<uint8_t>(doc.begin(), doc.end())}};
  }
  static std::vector<SourceEntry> ManifestEntries() {
    const std::string m = kManifest;
    return {{"AssetBundleManifest", "AssetBundleManifest", host::bundle_file::kNoEntry,
             std::vector<uint8_t>(m.begin(), m.end())}};
  }
  // Both assets sit in one bundle, matching the two index entries that name ui.ab. A folder
  // request can therefore yield one asset or two, depending on how it is asked.
  static std::vector<SourceEntry> UiEntries() {
    return {Text("Assets/UI/main.asset", "main text"), Text("Assets/UI/extra.asset", "extra text")};
  }
  // Prepares the disk only. The manager must not have been touched before this call, or it would
  // have started without these files.
  void DeployBundles() {
    UseMode(2);
    PutPackaged("AssetBundleManifest", ManifestEntries());
    PutPackaged("versioninfo.ab", IndexEntries());
    PutPackaged("ui.ab", UiEntries());
  }
  // Compares whole messages, so a line with extra text around it does not count.
  bool HasLog(const std::string& line) const { return std::find(logs_.begin(), logs_.end(), line) != logs_.end(); }
  static bool Loaded(const std::string& name) { return deploy::BundleLoaded(name); }
  static std::string TextOf(const std::shared_ptr<host::Object>& o) {
    auto t = host::Cast<host::TextAsset>(o);
    return t ? t->text() : "?";
  }
  AssetLoadManager& Manager() { return *AssetLoadManager::Instance(); }
  bool StepUntil(const std::function<bool()>& done) { return deploy::StepUntil(engine_, done); }

  host::testing_support::TempDir dir_;
  // Each frame advances the clock by 0.1 seconds, so ten frames make one second.
  host::ManualClock clock_{0.1};
  host::Engine engine_{clock_};
  std::vector<std::string> logs_;
  int token_ = 0;
};

// With no manifest or index to fetch, start-up finishes inside the first call. The rest shows that
// a path asked for again gets the list it already has.
TEST_F(AssetLoadManagerTest, InTheResourceModeItIsPreparedAtOnceAndReusesItsLists) {
  UseMode(1);
  host::testing_support::WriteFile((dir_.path() / "data/Resources/Config/A.txt").string(), "a");
  bool inited = false;
  Manager().OnAssetLoadModuleInited([&] { inited = true; });
  EXPECT_TRUE(inited);  // before the call returned
  EXPECT_TRUE(Manager().Prepared());
  EXPECT_TRUE(HasLog("Program Basic Version is : 1.2.3"));
  EXPECT_TRUE(HasLog("Asset Load Mode is : Resources"));

  auto list = Manager().LoadAssetList("Config/A.txt", host::TextAsset::StaticType());
  ASSERT_NE(list->assets(), nullptr);
  EXPECT_EQ(TextOf(list->assets()->front()), "a");
  // With the file gone, a repeated load can succeed only from the list kept by the manager.
  fs::remove(dir_.path() / "data/Resources/Config/A.txt");  // a second load reads no file
  EXPECT_EQ(Manager().LoadAssetList("Config/A.txt", host::TextAsset::StaticType()), list);
  EXPECT_EQ(Manager().LoadAssets("Config/A.txt", host::TextAsset::StaticType()), list->assets());
  bool called = false;
  // The callback compares array pointers, so it proves that the same array is handed out and not
  // an equal copy.
  Manager().LoadAssetsAsync("Config/A.txt", host::TextAsset::StaticType(), true,
                            [&](const std::shared_ptr<AssetArray>& a) { called = a == list->assets(); });
  EXPECT_TRUE(called);  // a done list answers before returning
}

// Goes from start-up through path lookup to unloading by handle. A handle is taken from an asset
// array, so it is tied to that array and not to the path.
TEST_F(AssetLoadManagerTest, InABundleModeTheManifestAndIndexComeFromDiskAndPathsResolveThroughTheIndex) {
  DeployBundles();
  EXPECT_TRUE(Manager().Prepared());
  EXPECT_TRUE(HasLog("Current BundleVerison Version is : [3.1.4]"));
  ASSERT_NE(Manager().assetBundleManifest, nullptr);
  EXPECT_FALSE(Loaded("AssetBundleManifest"));  // unloaded, keeping the manifest

  // The request says "UI/Main.asset" while the index has "main.asset" under "ui", so the lookup
  // must not depend on case.
  auto main = Manager().LoadAssets("UI/Main.asset", host::TextAsset::StaticType());
  ASSERT_NE(main, nullptr);
  ASSERT_EQ(main->size(), 1u);
  EXPECT_EQ(TextOf(main->front()), "main text");
  // A first-found folder list asked for all gains the remaining loaders.
  auto first = Manager().LoadAssetList("UI", host::TextAsset::StaticType());
  ASSERT_NE(first->assets(), nullptr);
  EXPECT_EQ(first->assets()->size(), 1u);
  // Keeps the first array alive after the list replaces it, so that its now outdated handle can
  // still be tried.
  const auto oldArray = first->assets();
  auto all = Manager().LoadAllAssetList("UI", host::TextAsset::StaticType());
  // The existing list is extended instead of a second one being made: its array grows from one
  // asset to two and is therefore a new array.
  EXPECT_EQ(all, first);
  ASSERT_NE(all->assets(), nullptr);
  EXPECT_EQ(all->assets()->size(), 2u);
  // The replaced array's handle does nothing; the new one unloads the list.
  Manager().UnloadAsset(AssetLoadManager::HashOf(oldArray));
  EXPECT_FALSE(all->unloaded);
  Manager().UnloadAsset(AssetLoadManager::HashOf(all->assets()));
  EXPECT_TRUE(all->unloaded);
  // Paths the index does not know complete empty.
  EXPECT_EQ(Manager().LoadAssets("UI/None.asset", host::TextAsset::StaticType()), nullptr);
}

// Unloading an asset does not drop its bundle at once. The bundle stays for the padding time and
// is released only after that.
TEST_F(AssetLoadManagerTest, AnUnloadedAssetsBundleGoesAfterThePaddingTimeThroughTheQueue) {
  DeployBundles();
  Manager().unloadPaddingTime = 10;
  auto assets = Manager().LoadAssets("UI/Main.asset", host::TextAsset::StaticType());
  ASSERT_NE(assets, nullptr);
  ASSERT_TRUE(Loaded("ui.ab"));
  Manager().UnloadAsset(AssetLoadManager::HashOf(assets));
  // Drops the test's own reference, so nothing here holds the assets while the delay runs.
  assets.reset();
  engine_.StepFrames(95);  // 9.5 s of the 10
  EXPECT_TRUE(Loaded("ui.ab"));
  // Brings the total to 105 frames, or 10.5 seconds. The half second past the limit leaves the
  // unload queue a few frames to do its work.
  engine_.StepFrames(10);
  EXPECT_FALSE(Loaded("ui.ab"));
  // The bundle loaders used for start-up must be gone as well, since the count covers more than
  // ui.ab.
  EXPECT_EQ(Manager().BundleLoaderCount(), 0u);
}

// Resource assets have no bundle to release, so their unloads are counted, and a large enough
// count starts a sweep by the engine. The test makes 61 of them against a minimum of 60.
TEST_F(AssetLoadManagerTest, EnoughUnmanagedUnloadsStartTheEngineSweepWhichNamesTheDroppedPaths) {
  UseMode(1);
  Manager().unloadPaddingTime = 1;
  Manager().minUnloadAssetCounter = 60;
  std::vector<std::shared_ptr<AssetArray>> arrays;
  for (int i = 0; i < 61; ++i) {
    const std::string path = "Items/I" + std::to_string(i) + ".txt";
    host::testing_support::WriteFile((dir_.path() / "data/Resources" / path).string(), "item");
    arrays.push_back(Manager().LoadAssets(path, host::TextAsset::StaticType()));
  }
  // Filled by the sweep's event with the paths it dropped; being non-empty is also the sign that
  // the sweep has ended.
  std::set<std::string> swept;
  const int token = AssetLoadManager::onResourcesUnloaded().Add([&](const std::set<std::string>& p) { swept = p; });
  for (auto& a : arrays) Manager().UnloadAsset(AssetLoadManager::HashOf(a));
  // The counter rises during UnloadAsset itself, before any frame has run: 61 calls give 61.
  EXPECT_EQ(AssetLoadManager::unusedAssetCount(), 61);
  ASSERT_TRUE(StepUntil([&] { return !swept.empty(); }));
  AssetLoadManager::onResourcesUnloaded().Remove(token);
  EXPECT_EQ(AssetLoadManager::unusedAssetCount(), 0);
  EXPECT_TRUE(swept.contains("Items/I0.txt"));
  // The first and last paths stand for the whole range, I0 to I60.
  EXPECT_TRUE(swept.contains("Items/I60.txt"));
  EXPECT_FALSE(Manager().Sweeping());
}

// Start-up needs both the manifest and the index, and the callback must wait for the later of the
// two. Delaying the manifest by 0.3 seconds makes the order of arrival predictable.
TEST_F(AssetLoadManagerTest, InTheRemoteModeStartUpWaitsForBothDownloads) {
  devserver::DevServerOptions o;
  o.root = dir_.path() / "tree";
  // The manifest arrives after the index: prepared by whichever comes last.
  o.faults.push_back(devserver::FaultRule::Parse("*AssetBundleManifest:delay=0.3"));
  fs::create_directories(o.root);
  devserver::DevServer server(o);
  server.Start();
  const auto manifest = Bundle("AssetBundleManifest", ManifestEntries());
  const auto index = Bundle("versioninfo.ab", IndexEntries());
  host::testing_support::WriteFile((o.root / "mab/AssetBundleManifest").string(),
                                   std::string(manifest.begin(), manifest.end()));
  host::testing_support::WriteFile((o.root / "mab/versioninfo.ab").string(), std::string(index.begin(), index.end()));
  // Written after the server has started, because the settings need its address, and before the
  // manager is first used, because start-up reads them.
  UseMode(4, server.UrlOf("/mab"));
  bool inited = false;
  Manager().OnAssetLoadModuleInited([&] { inited = true; });
  // Registering the callback only starts the wait; it is called later, while the engine is being
  // stepped.
  EXPECT_FALSE(inited);
  EXPECT_FALSE(Manager().Prepared());
  ASSERT_TRUE(StepUntil([&] { return inited; }));
  EXPECT_TRUE(Manager().Prepared());
  EXPECT_TRUE(HasLog("Current BundleVerison Version is : [3.1.4]"));
  server.Stop();
}

TEST_F(AssetLoadManagerTest, DestroyingTheManagerInAGameIsAnError) {
  UseMode(1);
  // Creates the instance, so that Destroy is tried on a running manager. It must throw, and the
  // clean-up is left to the reset in TearDown.
  Manager();
  EXPECT_THROW(AssetLoadManager::Destroy(), std::runtime_error);
}

}  // namespace asset_load_manager_test
