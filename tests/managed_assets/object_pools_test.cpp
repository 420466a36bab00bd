// Named pools: templates held weakly, instances spawned, despawned, reused
// newest first and destroyed singly, per template or with the pool.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/assets/asset.h"
#include "host/core/engine.h"
#include "host/core/game_object.h"
#include "hybrid/managed_assets/pools/object_pools.h"

namespace object_pools_test {

using namespace hybrid::ManagedAssets;

// Exercises named pools through the one EngineObjectPoolManager, which finds or creates a pool by
// name and type. A test adds a template under a path, spawns instances from it, then despawns or
// destroys them and checks both the pool's answers and the state of the host objects. The manager
// outlives a single test unless it is destroyed, so each test ends by tearing it down.
class ObjectPoolsTest : public ::testing::Test {
 protected:
  // Runs before the fixture's members are destroyed, so the engine still exists while the pools
  // go.
  void TearDown() override { EngineObjectPoolManager::Destroy(); }
  // The true argument creates the pool on first request; later calls with the same name in one
  // test reach the same pool.
  SceneObjectPool& Pool(const std::string& name = "UI") {
    return *EngineObjectPoolManager::Instance()->GetObjectPool<SceneObjectPool>(name, true);
  }

  // Declared before the engine because the engine is constructed from it, and members are
  // initialised in declaration order.
  host::ManualClock clock;
  host::Engine engine{clock};
};

TEST_F(ObjectPoolsTest, DespawnedInstancesAreReusedNewestFirstAndKeepTheTemplatesName) {
  auto templ = host::GameObject::Create("Panel(Template)");
  SceneObjectPool& pool = Pool();
  ASSERT_TRUE(pool.Add("UI/Panel", templ));
  auto a = pool.Spawn("UI/Panel", nullptr, true);
  auto b = pool.Spawn("UI/Panel", nullptr, true);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->Name(), "Panel(Template)");
  EXPECT_TRUE(pool.HasSpawned("UI/Panel"));
  EXPECT_TRUE(pool.Despawn(a));
  EXPECT_TRUE(pool.Despawn(b));
  EXPECT_FALSE(pool.Despawn(b));  // already free
  EXPECT_FALSE(b->activeSelf());
  // A free instance is parked under the pool's own object as well as switched off.
  EXPECT_EQ(b->transform().parent(), pool.gameObject());
  // Only instances that are out count as spawned; a and b both still exist here, but as free ones.
  EXPECT_FALSE(pool.HasSpawned("UI/Panel"));
  EXPECT_EQ(pool.Spawn("UI/Panel", nullptr, true), b);  // the most recently despawned
  EXPECT_TRUE(b->activeSelf());
  // With b out again, a is the only free instance left. The last argument decides the active
  // state, so false hands a back still switched off.
  EXPECT_EQ(pool.Spawn("UI/Panel", nullptr, false), a);
  EXPECT_FALSE(a->activeSelf());
}

TEST_F(ObjectPoolsTest, ObjectsThePoolDidNotMakeAreLeftAlone) {
  SceneObjectPool& pool = Pool();
  auto foreign = host::GameObject::Create("Foreign");
  EXPECT_FALSE(pool.Despawn(foreign));
  // The refusal has to come before any side effect: a foreign object is neither switched off nor
  // moved under the pool.
  EXPECT_TRUE(foreign->activeSelf());
  EXPECT_EQ(foreign->transform().parent(), nullptr);
  std::string name;
  EXPECT_FALSE(pool.DestroyOneSpawned(foreign, name));
  EXPECT_TRUE(host::Object::IsAlive(foreign));
  // A scene-object pool holds only scene objects; spawning needs a template.
  EXPECT_FALSE(pool.Add("Text/A", std::make_shared<host::TextAsset>("A", std::string_view("x"))));
  EXPECT_EQ(pool.Spawn("UI/None", nullptr, true), nullptr);
  EXPECT_EQ(pool.Get<host::TextAsset>("UI/None"), nullptr);
}

TEST_F(ObjectPoolsTest, InstancesDestroyedOutsideThePoolMakeTheirTemplateEmpty) {
  auto templ = host::GameObject::Create("Icon");
  SceneObjectPool& pool = Pool();
  pool.Add("UI/Icon", templ);
  pool.Add("UI/Other", host::GameObject::Create("Other"));
  auto one = pool.Spawn("UI/Icon", nullptr, true);
  auto other = pool.Spawn("UI/Other", nullptr, true);
  // The pool is not told of this, so CheckEmptySpawned has to notice the dead instance by itself.
  host::DestroyImmediate(one.get());
  // Filled beforehand to show that the call replaces the list's content instead of appending to
  // it.
  std::vector<std::string> empty{"stale"};
  pool.CheckEmptySpawned(empty);
  EXPECT_EQ(empty, (std::vector<std::string>{"UI/Icon"}));
  std::string name;
  // On success the second argument receives the path of the template the instance came from.
  EXPECT_TRUE(pool.DestroyOneSpawned(other, name));
  EXPECT_EQ(name, "UI/Other");
  EXPECT_FALSE(pool.IsSpawnedFromThis(other));
}

TEST_F(ObjectPoolsTest, DestroyingATemplatesInstancesOrThePoolDestroysWhatItMade) {
  auto templ = host::GameObject::Create("Fx");
  SceneObjectPool& pool = Pool("Effects");
  pool.Add("Fx/Hit", templ);
  auto out = pool.Spawn("Fx/Hit", nullptr, true);
  auto free = pool.Spawn("Fx/Hit", nullptr, true);
  // Leaves one instance out and one free, so the call below must destroy both kinds.
  pool.Despawn(free);
  EXPECT_TRUE(pool.DestroyTargetSpawned("Fx/Hit"));
  // Checked after a step, so destruction left to the end of the frame also counts.
  engine.Step();
  EXPECT_FALSE(host::Object::IsAlive(out));
  EXPECT_FALSE(host::Object::IsAlive(free));
  EXPECT_FALSE(pool.Contains("Fx/Hit"));
  EXPECT_TRUE(host::Object::IsAlive(templ));  // the template is not the pool's

  SceneObjectPool& again = Pool("Effects2");
  again.Add("Fx/Hit", templ);
  auto last = again.Spawn("Fx/Hit", nullptr, true);
  EngineObjectPoolManager::Instance()->DestroyPool("Effects2");
  engine.Step();
  EXPECT_FALSE(host::Object::IsAlive(last));
  // False asks without creating; with true the lookup would make a new pool and hide whether the
  // old one went.
  EXPECT_EQ(EngineObjectPoolManager::Instance()->GetObjectPool<SceneObjectPool>("Effects2", false), nullptr);
}

TEST_F(ObjectPoolsTest, TheDefaultPoolAnswersToAnEmptyNameAndPoolsAreTyped) {
  auto* manager = EngineObjectPoolManager::Instance();
  auto* byEmpty = manager->GetObjectPool<SceneObjectPool>("", true);
  auto* byName = manager->GetObjectPool<SceneObjectPool>(EngineObjectPoolManager::DefaultPoolName, true);
  EXPECT_EQ(byEmpty, byName);
  EXPECT_EQ(byEmpty->PoolName(), "[DefaultPool]");
  byEmpty->PoolName("renamed");
  EXPECT_EQ(byEmpty->PoolName(), "[DefaultPool]");  // set once only
  EXPECT_EQ(byEmpty->gameObject()->transform().parent(), manager->gameObject());
  auto* plain = manager->GetObjectPool<EngineObjectPool>("Assets", true);
  ASSERT_NE(plain, nullptr);
  auto text = std::make_shared<host::TextAsset>("A", std::string_view("x"));
  EXPECT_TRUE(plain->Add("Text/A", text));
  EXPECT_EQ(plain->Get<host::TextAsset>("Text/A"), text);
  // The name is known, but the stored object is not of the requested type, so the answer is null.
  EXPECT_EQ(plain->Get<host::GameObject>("Text/A"), nullptr);
  EXPECT_EQ(plain->GetObjectNames(), (std::vector<std::string>{"Text/A"}));
  // "Assets" exists as a plain EngineObjectPool, and asking for it as another pool type gives null
  // instead of a wrongly typed pointer.
  EXPECT_EQ(manager->GetObjectPool<SceneObjectPool>("Assets", false), nullptr);
}

}  // namespace object_pools_test
