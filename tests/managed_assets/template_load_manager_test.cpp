// Object templates in named pools over built-in prefabs: spawning from a
// template object that never wakes, reuse, destroy, the template's assets
// unloaded only when no pool holds it, asynchronous spawns whose pool went
// away, and the sweep of templates without live instances.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/assets/asset.h"
#include "host/assets/resources.h"
#include "host/core/component.h"
#include "host/core/engine.h"
#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/platform/log.h"
#include "hybrid/managed_assets/config/game_config.h"
#include "hybrid/managed_assets/coroutine/coroutine_root.h"
#include "hybrid/managed_assets/manager/asset_load_manager.h"
#include "hybrid/managed_assets/pools/object_pools.h"
#include "hybrid/managed_assets/resources/resource_pool.h"
#include "hybrid/managed_assets/resources/template_load_manager.h"
#include "tests/host/platform_test_support.h"
#include "tests/managed_assets/bundle_deploy_support.h"

namespace template_load_manager_test {

namespace fs = std::filesystem;
using namespace hybrid::ManagedAssets;
namespace deploy = bundle_deploy_support;

// Counts how many objects of a template woke.
class TemplateProbe : public host::Component {
  HOST_COMPONENT(TemplateProbe, host::Component)

 public:
  static inline int awakened = 0;
  void Awake() override { ++awakened; }
};

const char* kEnemy = R"({"objects": [
  {"id": 1, "name": "Enemy", "components": [{"id": 3, "type": "TemplateProbe"}]},
  {"id": 2, "name": "Gun", "parent": 1}]})";

class TemplateLoadManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::Debug::SetConsoleEnabled(false);
    token_ = host::Debug::AddHandler([this](const std::string& m, const std::string&, host::LogType t) {
      if (t == host::LogType::Warning) warnings_.push_back(m);
    });
    deploy::ConfigureFolders(dir_.path());
    ResourcePool::ResetForTests();
    TemplateProbe::awakened = 0;
    Put("Templates/Enemy.prefab.json", kEnemy);
    Put("Templates/Note.txt", "not a template");
  }
  void TearDown() override {
    TemplateLoadManager::Destroy();
    EngineObjectPoolManager::Destroy();
    ResourceLoadManager::Destroy();
    ResourcePool::ResetForTests();
    AssetLoadManager::DestroyForTests();
    CoroutineRoot::Destroy();
    GameConfig::Destroy();
    GameConfig::ResetPathsForTests();
    host::Application::ResetForTests();
    host::Debug::RemoveHandler(token_);
    host::Debug::SetConsoleEnabled(true);
  }
  void Put(const std::string& path, const std::string& text) {
    host::testing_support::WriteFile((dir_.path() / "data/Resources" / path).string(), text);
  }
  TemplateLoadManager& Templates() { return *TemplateLoadManager::Instance(); }
  // Loads made for the path since the last unload sweep of the maps.
  size_t Lists() {
    engine_.Step();
    return AssetLoadManager::Instance()->AssetListCount();
  }

  host::testing_support::TempDir dir_;
  host::ManualClock clock_{0.1};
  host::Engine engine_{clock_};
  std::vector<std::string> warnings_;
  int token_ = 0;
};

TEST_F(TemplateLoadManagerTest, SpawnsFromATemplateObjectThatNeverWakesAndReusesDespawnedInstances) {
  auto a = Templates().Spawn("Templates/Enemy");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Name(), "Enemy");
  EXPECT_TRUE(a->activeInHierarchy());
  ASSERT_NE(a->transform().Find("Gun"), nullptr);
  EXPECT_EQ(TemplateProbe::awakened, 1);  // the instance woke, the template did not
  EXPECT_EQ(Templates().TemplateObjectCount(), 1u);

  // The default pool holds the template: no second load.
  fs::remove(dir_.path() / "data/Resources/Templates/Enemy.prefab.json");
  auto b = Templates().Spawn("Templates/Enemy", "", false);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_FALSE(b->activeSelf());
  EXPECT_EQ(Templates().GetTargetSpawnedPool(a, ""),
            Templates().GetPool(TemplateLoadManager::DefaultSceneObjectPoolName, false));

  EXPECT_TRUE(Templates().Despawn(a));
  EXPECT_FALSE(Templates().Despawn(a));  // already free
  EXPECT_FALSE(a->activeSelf());
  EXPECT_EQ(Templates().Spawn("Templates/Enemy"), a);  // reused
  auto c = Templates().SpawnFromSceneObject(b);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  EXPECT_EQ(c->Name(), "Enemy");
}

TEST_F(TemplateLoadManagerTest, DestroyingTheLastInstanceUnloadsTheTemplateOnlyWhenNoOtherPoolHoldsIt) {
  auto inA = Templates().Spawn("Templates/Enemy", "A");
  auto inB = Templates().Spawn("Templates/Enemy", "B");
  ASSERT_NE(inA, nullptr);
  ASSERT_NE(inB, nullptr);
  EXPECT_EQ(Lists(), 1u);  // one load for both pools

  EXPECT_TRUE(Templates().DestroySpawned(inA, "A"));
  engine_.Step();
  EXPECT_FALSE(host::Object::IsAlive(inA));
  EXPECT_FALSE(Templates().GetPool("A", false)->Contains("Templates/Enemy"));
  EXPECT_EQ(Lists(), 1u);  // pool B still holds it
  EXPECT_EQ(Templates().TemplateObjectCount(), 1u);

  EXPECT_TRUE(Templates().DestroySpawned(inB, "B"));
  EXPECT_EQ(Lists(), 0u);  // unloaded
  EXPECT_EQ(Templates().TemplateObjectCount(), 0u);
  EXPECT_TRUE(Templates().templateBelongs().empty());

  // An instance no pool made is refused with the warning.
  auto foreign = host::GameObject::Create("Foreign");
  Templates().GetPool("A", false);
  EXPECT_FALSE(Templates().DestroySpawned(foreign, "A"));
  EXPECT_TRUE(host::Object::IsAlive(foreign));

  // The next spawn loads the template again.
  EXPECT_NE(Templates().Spawn("Templates/Enemy", "A"), nullptr);
  EXPECT_EQ(Lists(), 1u);
}

TEST_F(TemplateLoadManagerTest, DestroyingAPoolUnloadsTheTemplatesNoLivePoolHolds) {
  auto a = Templates().Spawn("Templates/Enemy", "A");
  ASSERT_NE(a, nullptr);
  Templates().DestroyPool("A", true);
  engine_.Step();
  EXPECT_FALSE(host::Object::IsAlive(a));  // the pool's instances go with it
  EXPECT_EQ(Templates().GetPool("A", false), nullptr);
  EXPECT_EQ(Lists(), 0u);

  Templates().Spawn("Templates/Enemy", "A");
  Templates().Spawn("Templates/Enemy", "B");
  Templates().DestroyAllPools(false);
  engine_.Step();
  EXPECT_TRUE(Templates().PoolNames().empty());
  EXPECT_EQ(Lists(), 1u);  // without tryUnloadAsset the assets stay
}

TEST_F(TemplateLoadManagerTest, AsynchronousSpawnsCallBackOnceAndNeverForADestroyedPoolOrANonTemplate) {
  std::vector<std::shared_ptr<host::GameObject>> spawned;
  Templates().SpawnAsync("Templates/Enemy", [&](const auto& go) { spawned.push_back(go); }, "A");
  EXPECT_TRUE(spawned.empty());
  for (int i = 0; i < 5 && spawned.empty(); ++i) engine_.Step();
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_EQ(spawned[0]->Name(), "Enemy");
  // A template already in the pool answers at once.
  Templates().SpawnAsync("Templates/Enemy", [&](const auto& go) { spawned.push_back(go); }, "A");
  EXPECT_EQ(spawned.size(), 2u);

  // The pool is gone before the template arrives: nothing is spawned.
  Put("Templates/Boss.prefab.json", kEnemy);
  int late = 0;
  Templates().SpawnAsync("Templates/Boss", [&](const auto&) { ++late; }, "Gone");
  Templates().DestroyPool("Gone", false);
  int notTemplate = 0;
  Templates().SpawnAsync("Templates/Note", [&](const auto&) { ++notTemplate; }, "A");
  engine_.StepFrames(5);
  EXPECT_EQ(late, 0);
  EXPECT_EQ(notTemplate, 0);
  EXPECT_EQ(Templates().Spawn("Templates/Note"), nullptr);
}

TEST_F(TemplateLoadManagerTest, CheckEmptySpawnedDestroysTemplatesWithoutLiveInstancesAndLogsTheCount) {
  auto a = Templates().Spawn("Templates/Enemy", "A");
  auto b = Templates().Spawn("Templates/Enemy", "B");
  engine_.Destroy(a.get());  // outside the pool
  engine_.Step();
  Templates().CheckEmptySpawned();
  ASSERT_FALSE(warnings_.empty());
  EXPECT_NE(warnings_.back().find("CheckEmptySpawned End. CostTime: "), std::string::npos);
  EXPECT_NE(warnings_.back().find(" S Count:1"), std::string::npos);
  EXPECT_FALSE(Templates().GetPool("A", false)->Contains("Templates/Enemy"));
  EXPECT_TRUE(Templates().GetPool("B", false)->Contains("Templates/Enemy"));
  EXPECT_EQ(Lists(), 1u);  // B keeps the template loaded
}

TEST_F(TemplateLoadManagerTest, TheStateDumpShowsPoolsWithTheirFreeAndUsedInstances) {
  auto a = Templates().Spawn("Templates/Enemy", "A");
  auto b = Templates().Spawn("Templates/Enemy", "A");
  Templates().Despawn(b);
  const nlohmann::json state = AssetLoadManager::Instance()->State();
  nlohmann::json pool;
  for (const auto& p : state["pools"])
    if (p["name"] == "A") pool = p;
  ASSERT_FALSE(pool.is_null()) << state.dump(2);
  ASSERT_EQ(pool["templates"].size(), 1u);
  EXPECT_EQ(pool["templates"][0]["path"], "Templates/Enemy");
  EXPECT_EQ(pool["templates"][0]["spawned"], 1);
  EXPECT_EQ(pool["templates"][0]["free"], 1);
  EXPECT_TRUE(pool["templates"][0]["live"].get<bool>());
  ASSERT_EQ(state["resourcePool"].size(), 1u);
  EXPECT_EQ(state["resourcePool"][0]["type"], "Prefab");
  EXPECT_EQ(state["mode"], "Resources");
}

TEST_F(TemplateLoadManagerTest, ATemplateWhosePrefabWasUnloadedElsewhereStopsSpawningUntilItIsLoadedAgain) {
  auto first = Templates().Spawn("Templates/Enemy", "A");
  ASSERT_NE(first, nullptr);
  // Someone else lets go of the prefab and the engine sweep drops it.
  ResourceLoadManager::Instance()->UnloadAsset("Templates/Enemy", host::Prefab::StaticType(), false);
  host::Resources::UnloadUnusedAssets();
  engine_.StepFrames(2);
  EXPECT_EQ(Templates().SpawnFromSceneObject(first, "A"), nullptr);
  EXPECT_EQ(Templates().TemplateObjectCount(), 0u);
  // A load of the path builds the template again from the reloaded prefab.
  auto again = Templates().Spawn("Templates/Enemy", "A");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Name(), "Enemy");
  EXPECT_EQ(Templates().TemplateObjectCount(), 1u);
}

}  // namespace template_load_manager_test
