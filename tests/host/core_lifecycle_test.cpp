/*
 * Drives an engine by hand and checks the order in which it calls a component's lifecycle methods.
 * A recording component appends its tag and the callback name to one global list, which the
 * fixture empties before each test. The tests then create, activate, step or destroy objects and
 * compare the whole list, so a missing, extra or misplaced call fails.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/engine.h"

namespace {

std::vector<std::string> g_events;

class Recorder : public host::Component {
  HOST_COMPONENT(Recorder, host::Component)
 public:
  std::string tag = "r";
  void Awake() override { g_events.push_back(tag + ".Awake"); }
  void OnEnable() override { g_events.push_back(tag + ".OnEnable"); }
  void Start() override { g_events.push_back(tag + ".Start"); }
  void Update() override { g_events.push_back(tag + ".Update"); }
  void LateUpdate() override { g_events.push_back(tag + ".LateUpdate"); }
  void OnDisable() override { g_events.push_back(tag + ".OnDisable"); }
  void OnDestroy() override { g_events.push_back(tag + ".OnDestroy"); }
};

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override { g_events.clear(); }
  host::ManualClock clock;
  // The engine is built from the clock, so the clock is declared first: members are constructed in
  // this order and destroyed in reverse.
  host::Engine engine{clock};
};

TEST_F(LifecycleTest, AwakeAtCreationStartBeforeFirstUpdate) {
  auto go = host::GameObject::Create("a");
  auto* r = go->AddComponent<Recorder>();
  EXPECT_EQ(g_events, (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
  engine.Step();
  EXPECT_EQ(g_events, (std::vector<std::string>{"r.Awake", "r.OnEnable", "r.Start", "r.Update", "r.LateUpdate"}));
  g_events.clear();
  engine.Step();
  EXPECT_EQ(g_events, (std::vector<std::string>{"r.Update", "r.LateUpdate"}));
  (void)r;
}

TEST_F(LifecycleTest, InactiveObjectDefersAwakeUntilActivated) {
  auto go = host::GameObject::Create("a");
  go->SetActive(false);
  go->AddComponent<Recorder>();
  engine.Step();
  EXPECT_TRUE(g_events.empty());
  go->SetActive(true);
  EXPECT_EQ(g_events, (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
  go->SetActive(false);
  EXPECT_EQ(g_events.back(), "r.OnDisable");
}

TEST_F(LifecycleTest, DeferredDestroyReachableUntilFrameEnd) {
  auto parent = host::GameObject::Create("parent");
  auto child = host::GameObject::Create("child", parent.get());
  auto* rp = parent->AddComponent<Recorder>();
  // The tag is set after AddComponent has already run Awake and OnEnable, so those two are logged
  // as "r."; the clear after the first Step drops them.
  rp->tag = "p";
  auto* rc = child->AddComponent<Recorder>();
  rc->tag = "c";
  engine.Step();
  g_events.clear();
  host::Destroy(parent.get());
  EXPECT_TRUE(host::Object::IsAlive(parent.get()));
  EXPECT_EQ(engine.Find("child"), child.get());
  engine.Step();
  EXPECT_FALSE(host::Object::IsAlive(parent.get()));
  EXPECT_FALSE(host::Object::IsAlive(child.get()));
  // The test's own shared pointers still hold both objects, so this shows that the lookup skips
  // destroyed objects, not that their memory is gone.
  EXPECT_EQ(engine.Find("child"), nullptr);
  // Still updated in the frame of the destroy; then disabled and destroyed,
  // parents before children.
  EXPECT_EQ(g_events, (std::vector<std::string>{"p.Update", "c.Update", "p.LateUpdate", "c.LateUpdate",
                                                "p.OnDisable", "c.OnDisable", "p.OnDestroy", "c.OnDestroy"}));
}

}  // namespace
