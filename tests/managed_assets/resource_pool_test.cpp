// The resource cache of game code over built-in resources: second loads
// answered from weak references, reloads after assets go, unloads by path
// (with derived types) and by object, requests and sprite-atlas requests.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/assets/asset.h"
#include "host/assets/resources.h"
#include "host/core/engine.h"
#include "host/core/game_object.h"
#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/platform/log.h"
#include "hybrid/managed_assets/config/game_config.h"
#include "hybrid/managed_assets/coroutine/coroutine_root.h"
#include "hybrid/managed_assets/bundle/asset_bundle_loader.h"
#include "hybrid/managed_assets/manager/asset_load_manager.h"
#include "hybrid/managed_assets/resources/resource_pool.h"
#include "hybrid/managed_assets/resources/while_alive.h"
#include "tests/host/platform_test_support.h"
#include "tests/managed_assets/bundle_deploy_support.h"

namespace resource_pool_test {

namespace fs = std::filesystem;
using namespace hybrid::ManagedAssets;
namespace deploy = bundle_deploy_support;

// Checks the cache that ResourceLoadManager keeps in ResourcePool in front of AssetLoadManager,
// using text files written to a temporary resources folder. Tests load a file, then delete,
// rewrite, unload or destroy something, and load again to see which layer answered: the same
// pointer means the cache, a new object or list means the load manager. Cache, managers,
// configuration and paths are process-wide state, so the fixture resets them around each test.
class ResourcePoolTest : public ::testing::Test {
 protected:
  // The folders are redirected to the temporary directory before a test first touches a manager,
  // and the cache is emptied so that no record of an earlier test can answer a load.
  void SetUp() override {
    host::Debug::SetConsoleEnabled(false);
    deploy::ConfigureFolders(dir_.path());
    ResourcePool::ResetForTests();
    Put("Config/A.txt", "a");
  }
  void TearDown() override {
    ResourceLoadManager::Destroy();
    ResourcePool::ResetForTests();
    AssetLoadManager::DestroyForTests();
    CoroutineRoot::Destroy();
    GameConfig::Destroy();
    GameConfig::ResetPathsForTests();
    host::Application::ResetForTests();
    host::Debug::SetConsoleEnabled(true);
  }
  // The path is relative to the resources folder and is also the key the tests load by, extension
  // included.
  void Put(const std::string& path, const std::string& text) {
    host::testing_support::WriteFile((dir_.path() / "data/Resources" / path).string(), text);
  }
  ResourceLoadManager& Manager() { return *ResourceLoadManager::Instance(); }

  host::testing_support::TempDir dir_;
  host::ManualClock clock_;
  host::Engine engine_{clock_};
};

TEST_F(ResourcePoolTest, ASecondLoadOfALivingAssetIsAnsweredFromTheCache) {
  auto first = Manager().Load<host::TextAsset>("Config/A.txt");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->text(), "a");
  // With the file gone, the next load can only succeed from the cache.
  fs::remove(dir_.path() / "data/Resources/Config/A.txt");
  EXPECT_EQ(Manager().Load<host::TextAsset>("Config/A.txt"), first);
  auto request = Manager().LoadAsync("Config/A.txt", host::TextAsset::StaticType());
  EXPECT_TRUE(request->isDone());
  // A cached asset gives a request that is complete from the start, so code waiting on it does not
  // lose a frame.
  EXPECT_FALSE(request->keepWaiting());
  EXPECT_EQ(request->asset(), first);
  std::shared_ptr<host::Object> async;
  Manager().LoadAsync("Config/A.txt", host::TextAsset::StaticType(), [&](const auto& o) { async = o; });
  EXPECT_EQ(async, first);  // at once
}

TEST_F(ResourcePoolTest, AfterTheAssetIsGoneTheNextLoadGoesToTheLoadManagerAgain) {
  auto first = Manager().Load<host::TextAsset>("Config/A.txt");
  ASSERT_NE(first, nullptr);
  Manager().UnloadAsset(first);
  // Unloading, destroying and dropping the local reference together leave nothing alive that the
  // weak record could still return.
  host::DestroyImmediate(first.get());
  first.reset();
  // New text under the same path tells a real reload from a stale answer.
  Put("Config/A.txt", "again");
  AssetLoadManager::Instance()->UpdateUnload();  // the manager drops the unloaded list
  auto second = Manager().Load<host::TextAsset>("Config/A.txt");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->text(), "again");
}

TEST_F(ResourcePoolTest, LoadAllAfterAnAssetWasUnloadedAloneReloads) {
  auto all = Manager().LoadAll("Config/A.txt", host::TextAsset::StaticType());
  ASSERT_NE(all, nullptr);
  ASSERT_EQ(all->size(), 1u);
  // From the cache: an array rebuilt from the weak references, the same assets.
  auto cached = Manager().LoadAll("Config/A.txt", host::TextAsset::StaticType());
  ASSERT_NE(cached, nullptr);
  // Compares the elements, not the array pointers: the rebuilt array holds the same assets.
  EXPECT_EQ(*cached, *all);
  EXPECT_EQ(Manager().LoadAll("Config/A.txt", host::TextAsset::StaticType()), cached);  // held while it lives
  const size_t lists = AssetLoadManager::Instance()->AssetListCount();
  // Removing one asset makes the cached set incomplete, so the next LoadAll must not be answered
  // from the weak references, even though all and cached are still held here.
  Manager().UnloadAsset(all->front(), host::TextAsset::StaticType());
  auto again = Manager().LoadAll("Config/A.txt", host::TextAsset::StaticType());
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, cached);
  EXPECT_NE(again, all);  // a new list of the load manager answered
  EXPECT_GE(AssetLoadManager::Instance()->AssetListCount(), lists);
}

TEST_F(ResourcePoolTest, UnloadingAPathWithInheritAlsoUnloadsDerivedTypes) {
  auto text = Manager().Load<host::TextAsset>("Config/A.txt");
  ASSERT_NE(text, nullptr);
  // Without inheritance only records of exactly the given type are unloaded. The asset was loaded
  // as TextAsset, so asking for Object leaves it cached.
  Manager().UnloadAsset("Config/A.txt", host::Object::StaticType(), false);
  EXPECT_EQ(ResourcePool::GetAssetFromCache("Config/A.txt", host::TextAsset::StaticType(), true), text);
  Manager().UnloadAsset("Config/A.txt", host::Object::StaticType(), true);
  // The asset itself is still alive through text; the unload alone stops the cache from answering.
  EXPECT_EQ(ResourcePool::GetAssetFromCache("Config/A.txt", host::TextAsset::StaticType(), true), nullptr);
  // The records go with the next engine sweep once their assets are gone.
  host::DestroyImmediate(text.get());
  text.reset();
  // Called directly in place of the sweep, after the last strong reference is gone, so the record
  // can be removed.
  ResourcePool::CheckUnloadedAssets({"Config/A.txt"});
  EXPECT_EQ(ResourcePool::RecordCount(), 0u);
}

TEST_F(ResourcePoolTest, SpriteAtlasRequestsAreAnsweredAtOnceOutsideTheRemoteMode) {
  bool called = false;
  Manager().RequestAtlas("Icons", [&](const std::shared_ptr<host::Object>&) { called = true; });
  EXPECT_TRUE(called);  // before the request returned (no atlas: an empty answer)
  ResourceLoadManager::atlasLoadImmediate = false;
  called = false;
  Manager().RequestAtlas("Icons", [&](const std::shared_ptr<host::Object>&) { called = true; });
  // Restored straight after the request and before the next check, because the flag is static and
  // would carry over to other tests.
  ResourceLoadManager::atlasLoadImmediate = true;
  for (int i = 0; i < 5 && !called; ++i) engine_.Step();
  EXPECT_TRUE(called);
}

TEST_F(ResourcePoolTest, ADestroyedOwnerNeverReceivesALateCallback) {
  Put("Config/B.txt", "b");
  auto gone = host::GameObject::Create("Gone");
  auto kept = host::GameObject::Create("Kept");
  int goneCalls = 0, keptCalls = 0;
  // Both requests want the same file and type and differ only in their owner, so a missing
  // callback can only be due to the destroyed owner.
  Manager().LoadAsync("Config/B.txt", host::TextAsset::StaticType(),
                      WhileAlive(*gone, ResourcePool::Loaded([&](const auto&) { ++goneCalls; })));
  // Adds 1 for a call with an asset and 100 for one without, so a final 1 means exactly one
  // successful call.
  Manager().LoadAsync("Config/B.txt", host::TextAsset::StaticType(),
                      WhileAlive(*kept, ResourcePool::Loaded([&](const auto& o) { keptCalls += o ? 1 : 100; })));
  // Destroyed after the request was made but before a step could complete it.
  engine_.Destroy(gone.get());
  for (int i = 0; i < 5 && keptCalls == 0; ++i) engine_.Step();
  // Two more frames give a late or repeated callback the chance to show up in the counters.
  engine_.StepFrames(2);
  EXPECT_EQ(goneCalls, 0);
  EXPECT_EQ(keptCalls, 1);
}

}  // namespace resource_pool_test
