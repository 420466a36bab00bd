// Asset loaders and asset lists over real bundle files and built-in
// resources: first-found and all-load lists, the synchronous switch, the
// array kept across reloads, and bundles kept while their assets live.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/assets/asset.h"
#include "host/assets/asset_bundle.h"
#include "host/assets/bundle_file.h"
#include "host/assets/resources.h"
#include "host/core/engine.h"
#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/platform/log.h"
#include "hybrid/managed_assets/bundle/asset_bundle_loader.h"
#include "hybrid/managed_assets/bundle/asset_unload_manager.h"
#include "hybrid/managed_assets/config/game_config.h"
#include "hybrid/managed_assets/config/off_size_fill_util.h"
#include "hybrid/managed_assets/config/utility.h"
#include "hybrid/managed_assets/coroutine/coroutine_root.h"
#include "hybrid/managed_assets/loaders/asset_list.h"
#include "tests/host/platform_test_support.h"
#include "tests/managed_assets/bundle_deploy_support.h"

namespace asset_list_test {

namespace fs = std::filesystem;
using namespace hybrid::ManagedAssets;
namespace deploy = bundle_deploy_support;

// The tests put real bundles or resource files in a temporary folder, wrap them in loaders, and
// drive those loaders directly or through a list. A bundle file has to be written before its
// loader is made, because the helper that makes the loader also starts the bundle request.
// Synchronous requests are checked as soon as the call returns, while asynchronous ones need the
// fixture's engine stepped until they finish. Load mode, paths and the manager singletons are
// process-wide, so they are set up before a test and reset after it.
class AssetListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::Debug::SetConsoleEnabled(false);
    deploy::ConfigureFolders(dir_.path());
    // Overrides the load mode for the whole process. PutBundle builds its paths with this same
    // mode, so the files it writes are where the bundle loaders look.
    AssetBundleLoader::SetCurrentLoadModeForTests(ResourcesLoadMode::AssetBundle_StreamingAssets);
  }
  // Runs before the fixture's members are destroyed, so the engine, the temporary folder and the
  // loaders in bundleLoaders_ still exist while the shared state is reset.
  void TearDown() override {
    AssetLoader::UnloadedAssets().clear();
    AssetBundleTarget::ResetAllForTests();
    // An empty optional removes the override made in SetUp.
    AssetBundleLoader::SetCurrentLoadModeForTests(std::nullopt);
    AssetUnloadManager::Destroy();
    CoroutineRoot::Destroy();
    GameConfig::Destroy();
    GameConfig::ResetPathsForTests();
    host::Application::ResetForTests();
    host::Debug::SetConsoleEnabled(true);
  }

  // A bundle holding text assets {entry name: text}, filled as on disk.
  void PutBundle(const std::string& name, const std::vector<std::pair<std::string, std::string>>& texts) {
    std::vector<host::bundle_file::SourceEntry> entries;
    for (const auto& [entry, text] : texts)
      entries.push_back({entry, "TextAsset", host::bundle_file::kNoEntry, std::vector<uint8_t>(text.begin(), text.end())});
    const auto bundle = host::bundle_file::Write(name, entries, host::bundle_file::kNoEntry);
    // The file on disk starts with the filler block and the bundle's own bytes follow it, so the
    // bundle begins at an offset equal to the block's size.
    std::string bytes(OffSizeFillUtil::DefaultBlock().begin(), OffSizeFillUtil::DefaultBlock().end());
    bytes.append(bundle.begin(), bundle.end());
    const std::string path = Utility::AssetBundleNameToAssetBundlePath(name, ResourcesLoadMode::AssetBundle_StreamingAssets);
    fs::create_directories(fs::path(path).parent_path());
    host::testing_support::WriteFile(path, bytes);
  }
  // Starts the bundle's request at once in the given mode but leaves the returned asset loader
  // unrequested, so the test or its list decides when the asset is asked for. The folder is fixed:
  // "item.txt" becomes the path "Text/item.txt", which must match an entry name given to
  // PutBundle.
  std::shared_ptr<AssetLoader> BundleAsset(const std::string& bundle, const std::string& asset,
                                           LoadThreadMode mode = LoadThreadMode::Synchronous) {
    auto bl = std::make_shared<AssetBundleLoader>(bundle, AssetSource::LocalAssetBundle);
    bl->LoadRequest(mode, ThreadPriority::Normal);
    // The fixture shares ownership, so the bundle loader lives to the end of the test even if the
    // asset loader lets go of it.
    bundleLoaders_.push_back(bl);
    return std::make_shared<AssetLoader>("Text/" + asset, asset, host::TextAsset::StaticType(),
                                         AssetSource::LocalAssetBundle, bl, false);
  }
  // Anything that is not a text asset gives "?", so a wrong object fails the comparison with a
  // readable value instead of a null access.
  static std::string TextOf(const std::shared_ptr<host::Object>& o) {
    auto t = host::Cast<host::TextAsset>(o);
    return t ? t->text() : "?";
  }
  bool StepUntil(const std::function<bool()>& done) { return deploy::StepUntil(engine_, done); }

  host::testing_support::TempDir dir_;
  host::ManualClock clock_;
  // Built from clock_, so it must stay declared after it; members are constructed in declaration
  // order.
  host::Engine engine_{clock_};
  std::vector<std::shared_ptr<AssetBundleLoader>> bundleLoaders_;
};

// Only b2 and b3 hold the wanted entry. The list therefore has to pass over b1, take b2 and stop,
// and the text "from b2" shows which bundle answered.
TEST_F(AssetListTest, FirstFoundStopsAtTheFirstLoaderThatYieldsAssets) {
  PutBundle("b1.ab", {{"Text/other.txt", "no"}});
  PutBundle("b2.ab", {{"Text/item.txt", "from b2"}});
  PutBundle("b3.ab", {{"Text/item.txt", "from b3"}});
  auto list = std::make_shared<AssetList>("Text/item.txt", host::TextAsset::StaticType(), LoadThreadMode::Synchronous,
                                          false);
  auto l1 = BundleAsset("b1.ab", "item.txt"), l2 = BundleAsset("b2.ab", "item.txt"), l3 = BundleAsset("b3.ab", "item.txt");
  for (auto& l : {l1, l2, l3}) EXPECT_TRUE(list->AddLoader(l));
  // A loader already in the list is refused, so it cannot be asked twice.
  EXPECT_FALSE(list->AddLoader(l1));
  int loaded = 0;
  // Registered before the request, because a synchronous list completes inside LoadRequest.
  list->completed()->PushCall([&](AssetLoaderBase&) { ++loaded; });
  list->LoadRequest(LoadThreadMode::Synchronous, ThreadPriority::Normal);
  EXPECT_TRUE(list->isDone());
  // The bundle b1 exists but has no "Text/item.txt", so the failure belongs to the asset loader
  // and sends the list on to the next one.
  EXPECT_EQ(l1->loadState, LoadState::Error);
  EXPECT_EQ(l2->loadState, LoadState::Loaded);
  EXPECT_EQ(l3->loadState, LoadState::Ready);  // never asked
  ASSERT_NE(list->assets(), nullptr);
  ASSERT_EQ(list->assets()->size(), 1u);
  EXPECT_EQ(TextOf(list->assets()->front()), "from b2");
  EXPECT_EQ(loaded, 1);
}

// The same arrangement as the synchronous case, but each step from one loader to the next now
// happens while the engine is stepped.
TEST_F(AssetListTest, AnAsynchronousFirstFoundListWaitsForEachLoaderInTurnAndCompletesOnce) {
  PutBundle("f1.ab", {{"Text/other.txt", "no"}});
  PutBundle("f2.ab", {{"Text/item.txt", "from f2"}});
  PutBundle("f3.ab", {{"Text/item.txt", "from f3"}});
  auto list = std::make_shared<AssetList>("Text/item.txt", host::TextAsset::StaticType(), LoadThreadMode::Asynchronous,
                                          false);
  auto l1 = BundleAsset("f1.ab", "item.txt", LoadThreadMode::Asynchronous);
  auto l2 = BundleAsset("f2.ab", "item.txt", LoadThreadMode::Asynchronous);
  auto l3 = BundleAsset("f3.ab", "item.txt", LoadThreadMode::Asynchronous);
  for (auto& l : {l1, l2, l3}) list->AddLoader(l);
  int loaded = 0;
  list->completed()->PushCall([&](AssetLoaderBase&) { ++loaded; });
  list->LoadRequest(LoadThreadMode::Asynchronous, ThreadPriority::Normal);
  // No frame has run since the request, so the list must still be waiting.
  EXPECT_FALSE(list->isDone());
  ASSERT_TRUE(StepUntil([&] { return list->isDone(); }));
  // Extra frames after completion give a second completion call, or a late request to the third
  // loader, the chance to show before the checks below.
  engine_.StepFrames(3);
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(l1->loadState, LoadState::Error);
  EXPECT_EQ(l2->loadState, LoadState::Loaded);
  EXPECT_EQ(l3->loadState, LoadState::Ready);
  ASSERT_NE(list->assets(), nullptr);
  EXPECT_EQ(TextOf(list->assets()->front()), "from f2");
}

// Each of the four bundles holds one text named after its index, so the order of the collected
// texts reveals the order of the loaders.
TEST_F(AssetListTest, AnAllLoadCompletesOnceAfterTheLastLoaderInLoaderOrder) {
  std::vector<std::shared_ptr<AssetLoader>> loaders;
  for (int i = 0; i < 4; ++i) {
    const std::string n = "f" + std::to_string(i);
    PutBundle(n + ".ab", {{"Text/" + n + ".txt", "text " + std::to_string(i)}});
    loaders.push_back(BundleAsset(n + ".ab", n + ".txt", LoadThreadMode::Asynchronous));
  }
  auto list = std::make_shared<AssetList>("Text", host::TextAsset::StaticType(), LoadThreadMode::Asynchronous, true);
  for (auto& l : loaders) list->AddLoader(l);
  int completions = 0;
  // The event is static and reports whichever list has loaded, so the handler counts only the list
  // under test.
  const int token = AssetList::onAssetListLoaded().Add([&](AssetList* l) { completions += l == list.get(); });
  list->LoadRequest(LoadThreadMode::Asynchronous, ThreadPriority::Normal);
  EXPECT_FALSE(list->isDone());
  ASSERT_TRUE(StepUntil([&] { return list->isDone(); }));
  // The handler refers to locals of this test and the event outlives them, so it is taken off by
  // its token.
  AssetList::onAssetListLoaded().Remove(token);
  for (auto& l : loaders) EXPECT_TRUE(l->isDone());
  EXPECT_EQ(completions, 1);
  ASSERT_NE(list->assets(), nullptr);
  std::vector<std::string> texts;
  for (const auto& a : *list->assets()) texts.push_back(TextOf(a));
  // The order is that of the AddLoader calls, whatever order the asynchronous loads finished in.
  EXPECT_EQ(texts, (std::vector<std::string>{"text 0", "text 1", "text 2", "text 3"}));
}

// The bundle, its asset and the list all start out asynchronous. The second request must finish
// the whole chain itself, as no frame is stepped anywhere in the test.
TEST_F(AssetListTest, AnAsynchronousListAskedSynchronouslyCompletesWithinTheCall) {
  PutBundle("s.ab", {{"Text/s.txt", "sync now"}});
  auto loader = BundleAsset("s.ab", "s.txt", LoadThreadMode::Asynchronous);
  auto list = std::make_shared<AssetList>("Text/s.txt", host::TextAsset::StaticType(), LoadThreadMode::Asynchronous, true);
  list->AddLoader(loader);
  list->LoadRequest(LoadThreadMode::Asynchronous, ThreadPriority::Normal);
  ASSERT_FALSE(list->isDone());
  // Asking again while the first request is pending switches the running list to synchronous
  // instead of being ignored.
  list->LoadRequest(LoadThreadMode::Synchronous, ThreadPriority::Normal);
  EXPECT_TRUE(list->isDone());
  EXPECT_EQ(list->loadThreadMode(), LoadThreadMode::Synchronous);
  ASSERT_NE(list->assets(), nullptr);
  EXPECT_EQ(TextOf(list->assets()->front()), "sync now");
}

// Holders of the array rely on its identity, so a reload that yields the same number of assets
// must refill it rather than replace it. The list here has one resource loader, which needs no
// bundle loader and gets null.
TEST_F(AssetListTest, AReloadOfTheSameSizeKeepsTheArray) {
  host::testing_support::WriteFile((dir_.path() / "data/Resources/Config/A.txt").string(), "a");
  auto list = std::make_shared<AssetList>("Config/A.txt", host::TextAsset::StaticType(), LoadThreadMode::Synchronous, false);
  list->AddLoader(std::make_shared<AssetLoader>("Config/A.txt", "A.txt", host::TextAsset::StaticType(),
                                                AssetSource::Resources, nullptr, false));
  int changes = 0;
  const int token = AssetList::assetChanged().Add([&](AssetList*, std::shared_ptr<AssetArray>) { ++changes; });
  list->LoadRequest(LoadThreadMode::Synchronous, ThreadPriority::Normal);
  ASSERT_NE(list->assets(), nullptr);
  EXPECT_EQ(changes, 1);  // null -> the first array
  const auto first = list->assets();
  // Clears the loading state so that Complete gathers the assets again. One asset replaces one
  // asset, so the pointer stays and the change count remains 1.
  list->ResetLoadingCommand();
  list->Complete();
  EXPECT_EQ(list->assets(), first);
  EXPECT_EQ(changes, 1);
  AssetList::assetChanged().Remove(token);
  // Stepping this list by hand as a coroutine is refused with a logic error.
  EXPECT_THROW(list->MoveNext(), std::logic_error);
}

// Resource paths drop the extension but keep the folders, while the file on disk keeps its full
// name. The same file is then loaded in both modes, and a path with no file behind it is tried
// last.
TEST_F(AssetListTest, ResourceLoadersLoadByPathWithoutExtensionSyncAndAsync) {
  host::testing_support::WriteFile((dir_.path() / "data/Resources/Config/B.txt").string(), "b");
  EXPECT_EQ(AssetLoader::ResourcePath("Config/B.txt"), "Config/B");
  EXPECT_EQ(AssetLoader::ResourcePath("B.txt"), "B");
  auto sync = std::make_shared<AssetLoader>("Config/B.txt", "B.txt", host::TextAsset::StaticType(),
                                            AssetSource::Resources, nullptr, false);
  sync->LoadRequest(LoadThreadMode::Synchronous, ThreadPriority::Normal);
  EXPECT_EQ(sync->loadState, LoadState::Loaded);
  auto async = std::make_shared<AssetLoader>("Config/B.txt", "B.txt", host::TextAsset::StaticType(),
                                             AssetSource::Resources, nullptr, true);
  bool called = false;
  // Records what the loader says about itself during the callback, so the wait below ends only if
  // it already counts as done by then.
  async->completed()->PushCall([&](AssetLoaderBase& l) { called = l.isDone(); });
  async->LoadRequest(LoadThreadMode::Asynchronous, ThreadPriority::Normal);
  ASSERT_TRUE(StepUntil([&] { return called; }));
  EXPECT_EQ(async->loadState, LoadState::Loaded);
  auto missing = std::make_shared<AssetLoader>("Config/None.txt", "None.txt", host::TextAsset::StaticType(),
                                               AssetSource::Resources, nullptr, false);
  missing->LoadRequest(LoadThreadMode::Synchronous, ThreadPriority::Normal);
  // A missing resource is reported through the state, within the call, and not by an exception.
  EXPECT_EQ(missing->loadState, LoadState::Error);
}

// Follows a bundle through its release: unloading the loader only parks it in UnloadedAssets,
// CheckUnload lets it go once the asset is gone, and the unload manager then frees the bundle.
TEST_F(AssetListTest, AKeptBundleIsReleasedOnceItsAssetsAreGoneAndNothingCountsIt) {
  PutBundle("keep.ab", {{"Text/k.txt", "kept"}});
  auto loader = BundleAsset("keep.ab", "k.txt");
  loader->ChangeAllUnloadable(false);
  loader->LoadRequest(LoadThreadMode::Synchronous, ThreadPriority::Normal);
  ASSERT_TRUE(loader->haveAssets());
  // This extra reference keeps the asset alive past UnloadLoader, which is what the first
  // CheckUnload has to notice.
  auto asset = loader->Assets.front();
  loader->assetBundleLoader->IncreaseReferenceCount(1);  // as its list would
  EXPECT_TRUE(loader->UnloadLoader());
  ASSERT_EQ(AssetLoader::UnloadedAssets().size(), 1u);
  AssetLoader::CheckUnload();
  EXPECT_EQ(AssetLoader::UnloadedAssets().size(), 1u);  // the asset still lives
  EXPECT_EQ(host::AssetBundle::GetAllLoadedAssetBundles().size(), 1u);
  // Both steps matter: the engine object is destroyed first, then the test's own reference is
  // dropped.
  host::DestroyImmediate(asset.get());
  asset.reset();
  AssetLoader::CheckUnload();
  EXPECT_TRUE(AssetLoader::UnloadedAssets().empty());
  // The bundle is not freed inside CheckUnload itself; the unload manager does it over its steps,
  // and four are enough here.
  for (int i = 0; i < 4; ++i) AssetUnloadManager::Instance()->Step();
  EXPECT_TRUE(host::AssetBundle::GetAllLoadedAssetBundles().empty());
}

}  // namespace asset_list_test
