// Re-entrant calls from lifecycle callbacks, hooks and waits: components that
// destroy themselves or their objects while being set up, children made
// while their parent dies, frame hooks that remove themselves, custom waits
// that throw, and named messages.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/core/engine.h"
#include "host/platform/log.h"
#include "platform_test_support.h"

namespace core_reentry_test {

using host::GameObject;
using host::testing_support::LogCapture;

// Shared by all probes, so that one list shows how callbacks of different components interleave.
// The fixtures clear it in SetUp.
std::vector<std::string> g_log;

// Records its lifecycle as "tag.Callback" and runs the action set for a
// callback right after recording it.
class ReentryProbe : public host::Component {
  // Actions receive the probe itself, so a case can destroy it or its object without capturing a
  // pointer. LateUpdate is not overridden and therefore does not appear in the expected events.
  HOST_COMPONENT(ReentryProbe, host::Component)
 public:
  using Action = std::function<void(ReentryProbe&)>;
  std::string tag = "p";
  Action onAwake, onEnable, onStart, onUpdate, onDisable, onDestroy;

  void Awake() override { Note("Awake", onAwake); }
  void OnEnable() override { Note("OnEnable", onEnable); }
  void Start() override { Note("Start", onStart); }
  void Update() override { Note("Update", onUpdate); }
  void OnDisable() override { Note("OnDisable", onDisable); }
  void OnDestroy() override { Note("OnDestroy", onDestroy); }

 private:
  void Note(const char* what, const Action& action) {
    g_log.push_back(tag + "." + what);
    if (action) {
      // The copy lives on the stack, so the closure and its captures survive even if running it
      // frees the probe that owns the original. Nothing of the probe is touched after the call.
      Action run = action;  // the action may destroy this component
      run(*this);
    }
  }
};

// Runs `once` from its first Update, so the case runs inside a frame, after
// that frame's Start phase.
class ReentryDriver : public host::Component {
  HOST_COMPONENT(ReentryDriver, host::Component)
 public:
  std::function<void()> once;
  void Update() override {
    if (!once) return;
    // The function is moved out and the member emptied before the call, so later Updates return
    // early and the case runs a single time.
    auto run = std::move(once);
    once = nullptr;
    run();
  }
};

std::shared_ptr<ReentryProbe> MakeProbe(const std::string& tag) {
  auto p = std::make_shared<ReentryProbe>();
  p->tag = tag;
  return p;
}

// Names of the live objects, walking each one's parents and children (a
// dangling link is a use-after-free under the sanitizer).
std::vector<std::string> LiveNames(const host::Engine& engine) {
  std::vector<std::string> out;
  for (const auto& go : engine.objects()) {
    // The engine's list may still hold objects that are already destroyed; they are skipped, so
    // the result names just what survived.
    if (!host::Object::IsAlive(go.get())) continue;
    (void)go->scene();
    for (GameObject* child : go->transform().children()) (void)child->Name();
    out.push_back(go->Name());
  }
  return out;
}

struct LifecycleCase {
  const char* name;
  // Runs inside frame 1, from an Update.
  std::function<void(host::Engine&)> inFrame;
  // Every probe callback over frames 1 to 3.
  std::vector<std::string> events;
  // Live objects afterwards, besides the driver.
  std::vector<std::string> alive;
  // The number of Error messages the case must log, compared exactly. Cases that leave it out
  // demand a silent run.
  size_t errors = 0;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failures
// instead of the bytes of the struct.
void PrintTo(const LifecycleCase& c, std::ostream* os) { *os << c.name; }

class ReentryLifecycleTest : public ::testing::TestWithParam<LifecycleCase> {
 protected:
  void SetUp() override { g_log.clear(); }
  host::ManualClock clock;
  host::Engine engine{clock};
};

TEST_P(ReentryLifecycleTest, EveryComponentGetsItsWholeLifecycleOrNoneOfIt) {
  const LifecycleCase& c = GetParam();
  auto driverObject = GameObject::Create("driver");
  auto* driver = driverObject->AddComponent<ReentryDriver>();
  // The case runs in the driver's first Update, within StepFrames. The reference to the engine
  // stays valid because the fixture outlives the run.
  driver->once = [&] { c.inFrame(engine); };
  LogCapture errors(host::LogType::Error);
  LogCapture exceptions(host::LogType::Exception);
  engine.StepFrames(3);
  EXPECT_EQ(g_log, c.events);
  // The driver was created before the case ran, so it comes first; the rest must match in the
  // engine's own order, not just as a set.
  std::vector<std::string> alive{"driver"};
  alive.insert(alive.end(), c.alive.begin(), c.alive.end());
  EXPECT_EQ(LiveNames(engine), alive);
  EXPECT_EQ(errors.messages.size(), c.errors) << (errors.messages.empty() ? "" : errors.messages.front());
  // The streamed part is evaluated only when the expectation fails, and then there is at least one
  // message, so front() is not called on an empty list.
  EXPECT_TRUE(exceptions.messages.empty()) << exceptions.messages.front();
}

// Probes are created in frame 1 after its Start phase, so b starts in frame 2 and updates in
// frames 2 and 3: one Start and two Updates.
const std::vector<std::string> kStartsAndUpdates = {"b.Start", "b.Update", "b.Update"};

std::vector<std::string> Then(std::vector<std::string> first, const std::vector<std::string>& rest) {
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReentryLifecycleTest,
    ::testing::Values(
        LifecycleCase{"OnEnableDestroysItsObject",
                      [](host::Engine&) {
                        auto go = GameObject::Create("a");
                        auto p = MakeProbe("a");
                        // The object dies inside AddComponent, right after being enabled.
                        // OnDisable still has to pair with OnEnable before OnDestroy, and no Start
                        // may follow in frame 2.
                        p->onEnable = [](ReentryProbe& self) { host::DestroyImmediate(self.gameObject()); };
                        go->AddComponent(p);
                      },
                      {"a.Awake", "a.OnEnable", "a.OnDisable", "a.OnDestroy"},
                      {}},
        LifecycleCase{"OnEnableDestroysItself",
                      [](host::Engine&) {
                        auto go = GameObject::Create("a");
                        auto p = MakeProbe("a");
                        // Destroying the component alone leaves its object alive, which is why "a"
                        // is still expected afterwards while the events match those of the
                        // previous case.
                        p->onEnable = [](ReentryProbe& self) { host::DestroyImmediate(&self); };
                        go->AddComponent(p);
                      },
                      {"a.Awake", "a.OnEnable", "a.OnDisable", "a.OnDestroy"},
                      {"a"}},
        LifecycleCase{"OnEnableOfAnActivatedObjectDestroysIt",
                      [](host::Engine&) {
                        auto go = GameObject::Create("a");
                        go->SetActive(false);
                        auto p = MakeProbe("a");
                        p->onEnable = [](ReentryProbe& self) { host::DestroyImmediate(self.gameObject()); };
                        go->AddComponent(p);
                        // Here Awake and OnEnable run from SetActive instead of AddComponent, so
                        // the destruction happens while the activation of the object is in
                        // progress.
                        go->SetActive(true);
                      },
                      {"a.Awake", "a.OnEnable", "a.OnDisable", "a.OnDestroy"},
                      {}},
        LifecycleCase{"AwakeDestroysItselfAndTheNextComponentStillLives",
                      [](host::Engine&) {
                        auto go = GameObject::Create("o");
                        go->SetActive(false);
                        auto a = MakeProbe("a");
                        // The component dies before it was enabled, so it gets OnDestroy with
                        // neither OnEnable nor OnDisable. Activation must then carry on to b
                        // although the component list changed under it.
                        a->onAwake = [](ReentryProbe& self) { host::DestroyImmediate(&self); };
                        go->AddComponent(a);
                        go->AddComponent(MakeProbe("b"));
                        go->SetActive(true);
                      },
                      Then({"a.Awake", "a.OnDestroy", "b.Awake", "b.OnEnable"}, kStartsAndUpdates),
                      {"o"}},
        LifecycleCase{"AwakeDestroysTheNextComponentAndTheOneAfterStillLives",
                      [](host::Engine&) {
                        auto go = GameObject::Create("o");
                        go->SetActive(false);
                        auto a = MakeProbe("a");
                        auto victim = MakeProbe("v");
                        // The victim was added to an inactive object and never woke, so it leaves
                        // no event at all, not even OnDestroy. Capturing the shared pointer keeps
                        // it valid until the action runs.
                        a->onAwake = [victim](ReentryProbe&) { host::DestroyImmediate(victim.get()); };
                        go->AddComponent(a);
                        go->AddComponent(victim);
                        go->AddComponent(MakeProbe("b"));
                        go->SetActive(true);
                      },
                      {"a.Awake", "a.OnEnable", "b.Awake", "b.OnEnable", "a.Start", "b.Start", "a.Update",
                       "b.Update", "a.Update", "b.Update"},
                      {"o"}},
        LifecycleCase{"OnDestroyMakesAChildUnderItsDyingObject",
                      [](host::Engine&) {
                        auto go = GameObject::Create("a");
                        auto p = MakeProbe("a");
                        p->onDestroy = [](ReentryProbe& self) {
                          // A child attached at this late point must go down with its parent. Its
                          // probe "z" is expected to record nothing, because it never comes to
                          // life under a dying object.
                          auto child = GameObject::Create("zombie", self.gameObject());
                          child->AddComponent(MakeProbe("z"));
                        };
                        go->AddComponent(p);
                        host::DestroyImmediate(go.get());
                      },
                      {"a.Awake", "a.OnEnable", "a.OnDisable", "a.OnDestroy"},
                      {}},
        LifecycleCase{"OnDisableOfADeferredDestroyMakesAGrandchild",
                      [](host::Engine&) {
                        auto go = GameObject::Create("a");
                        auto child = GameObject::Create("child", go.get());
                        auto p = MakeProbe("a");
                        // Runs at the end of frame 1, when the deferred destroy is carried out,
                        // one level further down: the new object hangs under a child that is
                        // itself about to die. No Start is expected since the object is gone
                        // before frame 2.
                        p->onDisable = [child = child.get()](ReentryProbe&) {
                          GameObject::Create("zombie", child)->AddComponent(MakeProbe("z"));
                        };
                        go->AddComponent(p);
                        host::Destroy(go.get());
                      },
                      {"a.Awake", "a.OnEnable", "a.OnDisable", "a.OnDestroy"},
                      {}},
        LifecycleCase{"AChildMadeUnderADestroyedParentIsARootWithAnError",
                      [](host::Engine&) {
                        auto gone = GameObject::Create("gone");
                        host::DestroyImmediate(gone.get());
                        // The shared pointer keeps the memory of the destroyed parent valid, so
                        // the engine can recognise it as dead. Creation falls back to a root
                        // object, and b then lives a normal life.
                        GameObject::Create("orphan", gone.get())->AddComponent(MakeProbe("b"));
                        auto other = GameObject::Create("other");
                        // The second of the two expected errors. The object stays a root and
                        // alive.
                        other->transform().SetParent(gone.get());
                      },
                      Then({"b.Awake", "b.OnEnable"}, kStartsAndUpdates),
                      {"orphan", "other"},
                      2},
        LifecycleCase{"ADyingChildCannotEscapeToALiveParent",
                      [](host::Engine&) {
                        auto keeper = GameObject::Create("keeper");
                        auto go = GameObject::Create("a");
                        auto child = GameObject::Create("child", go.get());
                        auto p = MakeProbe("a");
                        p->onDestroy = [child = child.get(), keeper = keeper.get()](ReentryProbe&) {
                          // Moving a child out while its parent is being destroyed is refused with
                          // one error. If it succeeded, "child" would show up among the live
                          // objects next to "keeper".
                          child->transform().SetParent(keeper);
                        };
                        go->AddComponent(p);
                        host::DestroyImmediate(go.get());
                      },
                      {"a.Awake", "a.OnEnable", "a.OnDisable", "a.OnDestroy"},
                      {"keeper"},
                      1},
        LifecycleCase{"AChildAddedBeforeADeferredDestroyRunsGoesWithItsParent",
                      [](host::Engine&) {
                        auto go = GameObject::Create("a");
                        host::Destroy(go.get());
                        // The parent is marked but still usable, so b wakes and is enabled at
                        // once. The end of frame 1 then takes both objects, before b reaches its
                        // first Start.
                        GameObject::Create("late", go.get())->AddComponent(MakeProbe("b"));
                      },
                      {"b.Awake", "b.OnEnable", "b.OnDisable", "b.OnDestroy"},
                      {}}),
    [](const ::testing::TestParamInfo<LifecycleCase>& info) { return std::string(info.param.name); });

class ReentryFrameTest : public ::testing::Test {
 protected:
  void SetUp() override { g_log.clear(); }
  host::ManualClock clock{1.0 / 30.0};
  host::Engine engine{clock};
};

TEST_F(ReentryFrameTest, AHookThatRemovesItselfFinishesItsRun) {
  int token = 0;
  auto calls = std::make_shared<std::vector<std::string>>();
  std::string label(64, 'h');  // kept in the closure's own storage
  // The token is captured by reference because AddHook returns it after the closure has been made;
  // a copy would hold the 0 from above and remove the wrong hook.
  token = engine.AddHook(host::FramePhase::Render, [this, &token, calls, label] {
    engine.RemoveHook(token);
    calls->push_back(label);  // reads the closure after removing it
  });
  int other = 0;
  engine.AddHook(host::FramePhase::Render, [&] { ++other; });
  engine.StepFrames(3);
  ASSERT_EQ(calls->size(), 1u);
  EXPECT_EQ(calls->front(), label);
  // The second hook runs in all three frames, including the first one, where the hook before it
  // left the list during the same phase.
  EXPECT_EQ(other, 3);
  EXPECT_EQ(calls.use_count(), 1);  // the removed hook is released
}

// Keeps waiting on the first query and throws on the second. The counter is raised before the
// throw, so a third query would be visible as 3.
class ThrowingWait final : public host::CustomYieldInstruction {
 public:
  int asked = 0;
  bool keepWaiting() override {
    if (++asked == 2) throw std::runtime_error("wait broke");
    return true;
  }
};

// The wait and the name are taken by value, so the coroutine owns them across its suspension. The
// log is a reference and must outlive the routine.
host::Routine WaitOn(std::shared_ptr<host::CustomYieldInstruction> wait, std::vector<std::string>& log, std::string name) {
  log.push_back(name + " waits");
  co_yield wait;
  log.push_back(name + " resumed");
}

// Has no end of its own; it runs until it is stopped. The yield comes before the first entry, so a
// routine started between two Steps logs its first tick in the next Step.
host::Routine Ticker(std::vector<std::string>& log, std::string name) {
  while (true) {
    co_yield nullptr;
    log.push_back(name + " tick");
  }
}

TEST_F(ReentryFrameTest, ACustomWaitThatThrowsEndsOnlyItsRoutine) {
  std::vector<std::string> log;
  LogCapture exceptions(host::LogType::Exception);
  auto go = GameObject::Create("owner");
  auto* probe = go->AddComponent(MakeProbe("p"));
  auto wait = std::make_shared<ThrowingWait>();
  auto broken = probe->StartCoroutine(WaitOn(wait, log, "broken"));
  auto ticker = probe->StartCoroutine(Ticker(log, "ticker"));
  engine.Step();  // first ask: keeps waiting
  // Both logs are emptied so that the next comparison covers just the frame in which the wait
  // throws.
  g_log.clear();
  log.clear();
  engine.Step();  // second ask throws
  ASSERT_EQ(exceptions.messages.size(), 1u);
  EXPECT_NE(exceptions.messages[0].find("wait broke"), std::string::npos);
  EXPECT_FALSE(engine.routines().IsRunning(broken));
  EXPECT_TRUE(engine.routines().IsRunning(ticker));
  // The rest of the frame ran: the other routine and later phases.
  EXPECT_EQ(log, (std::vector<std::string>{"ticker tick"}));
  EXPECT_EQ(engine.routines().RunningCount(), 1u);
  engine.Step();
  EXPECT_EQ(wait->asked, 2);  // never asked again
  EXPECT_EQ(log, (std::vector<std::string>{"ticker tick", "ticker tick"}));
  // New routines get handles of their own and the scheduler keeps counting.
  auto first = probe->StartCoroutine(Ticker(log, "one"));
  auto second = probe->StartCoroutine(Ticker(log, "two"));
  // Distinct handles matter after the failure: a reused one would let stopping or querying one
  // routine hit another.
  EXPECT_NE(first, second);
  EXPECT_EQ(engine.routines().RunningCount(), 3u);
  engine.Step();
  // The log was not cleared since the throwing frame, so it holds three ticks of the first ticker,
  // one for each Step, followed by one tick from each new routine.
  EXPECT_EQ(log, (std::vector<std::string>{"ticker tick", "ticker tick", "ticker tick", "one tick", "two tick"}));
  // All three remaining routines were started through this probe, so stopping its coroutines
  // brings the scheduler to zero.
  probe->StopAllCoroutines();
  EXPECT_EQ(engine.routines().RunningCount(), 0u);
  EXPECT_EQ(exceptions.messages.size(), 1u);
}

TEST(ReentryEngineEnd, AnEngineEndsAfterAWaitThrew) {
  // The capture and the log are declared outside the engine's scope, since routines hold a
  // reference to the log until the engine has ended.
  LogCapture exceptions(host::LogType::Exception);
  std::vector<std::string> log;
  host::ManualClock clock{1.0 / 30.0};
  {
    host::Engine engine{clock};
    auto go = GameObject::Create("owner");
    auto* probe = go->AddComponent(MakeProbe("p"));
    probe->StartCoroutine(WaitOn(std::make_shared<ThrowingWait>(), log, "broken"));
    // Its condition stays false, so this routine is still suspended when the engine is destroyed.
    // That makes it the one counted below, and no "resumed" entry may appear.
    probe->StartCoroutine(WaitOn(std::make_shared<host::WaitUntil>([] { return false; }), log, "patient"));
    engine.StepFrames(3);
    EXPECT_EQ(engine.routines().RunningCount(), 1u);
  }  // destroying the engine stops what is left
  EXPECT_EQ(exceptions.messages.size(), 1u);
  EXPECT_EQ(log, (std::vector<std::string>{"broken waits", "patient waits"}));
}

// Messages from the platform side reach one object: the first active object
// of that name, on every component of it that handles the method.
TEST_F(ReentryFrameTest, AMessageReachesTheFirstActiveObjectOfItsName) {
  std::vector<std::string> got;
  // Adds a probe that answers "Ping" by noting who heard it. The name is copied into the handler,
  // because the parameter is gone by the time a message arrives.
  auto listen = [&](GameObject& go, const std::string& who) {
    auto p = MakeProbe(who);
    p->OnMessage("Ping", [&got, who](const std::string& text) { got.push_back(who + ":" + text); });
    go.AddComponent(p);
  };
  auto sleeping = GameObject::Create("Twin");
  listen(*sleeping, "sleeping");
  // Created first but inactive, so the lookup must pass over it and pick the next object of that
  // name.
  sleeping->SetActive(false);
  auto first = GameObject::Create("Twin");
  listen(*first, "first");
  listen(*first, "first-2");
  auto second = GameObject::Create("Twin");
  listen(*second, "second");
  engine.SendMessage("Twin", "Ping", "1");
  engine.Step();
  // Both components on the first active object answer, in the order they were added, while the
  // second "Twin" hears nothing.
  EXPECT_EQ(got, (std::vector<std::string>{"first:1", "first-2:1"}));
  got.clear();
  first->SetActive(false);
  engine.SendMessage("Twin", "Ping", "2");
  engine.Step();
  // With the first object inactive, the same name now resolves to the next active one.
  EXPECT_EQ(got, (std::vector<std::string>{"second:2"}));
  got.clear();
  second->SetActive(false);
  LogCapture warnings(host::LogType::Warning);
  engine.SendMessage("Twin", "Ping", "3");
  engine.Step();
  EXPECT_TRUE(got.empty());
  // A message that finds no receiver is dropped with one warning that names the object; it does
  // not throw.
  ASSERT_EQ(warnings.messages.size(), 1u);
  EXPECT_NE(warnings.messages[0].find("no active object named Twin"), std::string::npos);
}


// A component whose destructor destroys an object it keeps on the side (a
// root of its own), as widgets do with the objects they draw through.
class SideObjectOwner : public host::Component {
  HOST_COMPONENT(SideObjectOwner, host::Component)
 public:
  std::shared_ptr<GameObject> side;
  ~SideObjectOwner() override {
    // The side object may have been destroyed before its owner, for instance while the engine
    // ends, so its state is checked first. This call adds to the destroyed objects at the very
    // moment they are being freed.
    if (side && !side->IsDestroyed()) host::DestroyImmediate(side.get());
  }
};

// Objects destroyed while the destroyed objects of a frame are being freed
// are freed too (at the end of the frame and when the engine ends), however
// many there are.
TEST(ReentryGraveyard, ObjectsDestroyedWhileTheDeadAreFreedAreFreedToo) {
  // The split uses integer division: a count of 1 frees none in the frame and one with the engine,
  // 3 gives one and two, and 40 gives twenty and twenty.
  for (const int count : {1, 3, 40}) {
    // Weak pointers observe the side objects without keeping them alive, so expired() tells
    // whether the memory was really released and not merely marked as destroyed.
    std::vector<std::weak_ptr<GameObject>> sides;
    host::ManualClock clock{1.0 / 30.0};
    {
      host::Engine engine{clock};
      std::vector<std::shared_ptr<GameObject>> owners;
      for (int i = 0; i < count; ++i) {
        auto go = GameObject::Create("owner");
        auto owner = std::make_shared<SideObjectOwner>();
        owner->side = GameObject::Create("side");
        owner->side->AddComponent(MakeProbe("s"));
        sides.push_back(owner->side);
        go->AddComponent(owner);
        owners.push_back(go);
      }
      engine.Step();
      // Half of them go in a frame, the rest with the engine.
      for (int i = 0; i < count / 2; ++i) engine.Destroy(owners[i].get());
      // The local shared pointers must go before the Step. While they hold the owners, the
      // components are not destructed and the side objects stay alive.
      owners.clear();
      engine.Step();
      for (int i = 0; i < count / 2; ++i) EXPECT_TRUE(sides[i].expired()) << count << " side " << i;
      // The owners in the second half are still in the engine, so their side objects must survive
      // this frame.
      for (int i = count / 2; i < count; ++i) EXPECT_FALSE(sides[i].expired()) << count << " side " << i;
    }
    // Checked after the engine's scope has closed, when the second half has to be gone as well.
    for (int i = 0; i < count; ++i) EXPECT_TRUE(sides[i].expired()) << count << " side " << i;
  }
}

}  // namespace core_reentry_test
