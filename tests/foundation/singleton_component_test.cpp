/*
 * These tests cover singletons that live as components on engine objects. The first part drives
 * SingletonComponent through CRootService, whose hooks append to g_calls, so the order of
 * initialisation and teardown can be compared as a list. It separates objects the singleton made
 * itself, which Destroy() removes, from callers' objects, which lose only the component. The
 * second part checks three lighter accessors that differ in how Inst() gets its answer: by
 * searching, by searching and then making, or by reading a stored field alone. Deferred
 * destruction takes effect only when the engine steps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/engine.h"
#include "hybrid/foundation/singletons/inst_accessors.h"
#include "hybrid/foundation/singletons/singleton_component.h"

namespace {

// Shared by all tests in this file, so SetUp() clears it; the Destroy() in TearDown() may still
// append an entry for the finished test.
std::vector<std::string> g_calls;

class CRootService : public hybrid::SingletonComponent<CRootService> {
  HOST_COMPONENT(CRootService, hybrid::SingletonComponent<CRootService>)
 protected:
  void Initialize() override { g_calls.push_back("Init"); }
  void UnInitialize() override { g_calls.push_back("UnInit"); }
};

class ComponentSingletonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::Debug::SetConsoleEnabled(false);
    g_calls.clear();
  }
  // Runs while the engine member still exists, since gtest destroys the fixture only after
  // TearDown(). Without it the static instance would carry over into the next test's engine.
  void TearDown() override { CRootService::Destroy(); }

  // Counts only live objects, because the engine's list can hold null entries or objects that are
  // already destroyed.
  int CountNamed(const std::string& name) const {
    int n = 0;
    for (auto& go : engine.objects())
      if (go && host::Object::IsAlive(go.get()) && go->Name() == name) ++n;
    return n;
  }

  // Declared before the engine, which is constructed from it: members are built in declaration
  // order and destroyed in reverse.
  host::ManualClock clock;
  host::Engine engine{clock};
};

TEST_F(ComponentSingletonTest, FirstReadMakesBracketedSurvivorObject) {
  CRootService* s = CRootService::Instance();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->gameObject()->Name(), "[CRootService]");
  EXPECT_EQ(s->gameObject()->scene(), host::Engine::kSurvivorScene);
  EXPECT_EQ(s->gameObject()->components().size(), 1u);
  EXPECT_EQ(CRootService::Instance(), s);
  EXPECT_TRUE(CRootService::Inited());
  EXPECT_TRUE(CRootService::Independent());
  EXPECT_EQ(g_calls, (std::vector<std::string>{"Init"}));
  // Stepping shows that the object outlasts a frame and that no second one appears.
  engine.StepFrames(2);
  EXPECT_EQ(CountNamed("[CRootService]"), 1);
}

TEST_F(ComponentSingletonTest, DestroyIsDeferredToFrameEndThenRecreated) {
  CRootService* s = CRootService::Instance();
  // The shared pointer keeps the memory valid after the engine destroys the object. It also makes
  // the later address comparison sound, as the new object cannot reuse this address.
  auto go = s->gameObjectPtr();
  CRootService::Destroy();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"Init", "UnInit"}));
  EXPECT_FALSE(CRootService::Inited());
  // Peek() reads the instance without making one; Instance() here would create a replacement at
  // once.
  EXPECT_EQ(CRootService::Peek(), nullptr);
  EXPECT_TRUE(host::Object::IsAlive(go.get()));  // playing: gone at the end of the frame
  engine.Step();
  EXPECT_FALSE(host::Object::IsAlive(go.get()));

  CRootService* again = CRootService::Instance();
  EXPECT_NE(again->gameObject(), go.get());
  EXPECT_EQ(g_calls, (std::vector<std::string>{"Init", "UnInit", "Init"}));
  EXPECT_EQ(CountNamed("[CRootService]"), 1);
}

TEST_F(ComponentSingletonTest, CreateOnCallersObjectReusesItsComponent) {
  auto holder = host::GameObject::Create("holder");
  // While the object is inactive the added component gets no Awake, so it cannot adopt itself and
  // Create() has to find it.
  holder->SetActive(false);
  auto* waiting = holder->AddComponent<CRootService>();  // no creation hook while inactive
  EXPECT_EQ(CRootService::Peek(), nullptr);

  CRootService* s = CRootService::Create(nullptr, holder.get());
  EXPECT_EQ(s, waiting);
  EXPECT_EQ(holder->components().size(), 1u);
  // The object belongs to the caller, so Destroy() below takes the component and leaves the holder
  // alive.
  EXPECT_FALSE(CRootService::Independent());
  EXPECT_EQ(g_calls, (std::vector<std::string>{"Init"}));

  CRootService::Destroy();
  engine.Step();
  EXPECT_TRUE(host::Object::IsAlive(holder.get()));
  EXPECT_TRUE(holder->components().empty());
  EXPECT_EQ(g_calls, (std::vector<std::string>{"Init", "UnInit"}));
}

TEST_F(ComponentSingletonTest, CreateOnCallersObjectAddsComponentWhenMissing) {
  auto holder = host::GameObject::Create("holder");
  CRootService* s = CRootService::Create(nullptr, holder.get());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->gameObject(), holder.get());
  EXPECT_EQ(holder->Name(), "holder");
  // Adding the component to an active object already triggers its creation hook, yet
  // initialisation must happen once, not again from Create().
  EXPECT_EQ(g_calls, (std::vector<std::string>{"Init"}));
}

TEST_F(ComponentSingletonTest, SecondComponentDoesNotReplaceLiveInstance) {
  CRootService* s = CRootService::Instance();
  auto other = host::GameObject::Create("other");
  auto* second = other->AddComponent<CRootService>();
  EXPECT_NE(second, s);
  EXPECT_EQ(CRootService::Instance(), s);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"Init"}));
  EXPECT_EQ(other->components().size(), 1u);  // the newer one stays, unused
}

TEST_F(ComponentSingletonTest, HandPlacedComponentAdoptsItself) {
  auto placed = host::GameObject::Create("placed");
  auto* c = placed->AddComponent<CRootService>();
  EXPECT_EQ(CRootService::Peek(), c);
  EXPECT_TRUE(CRootService::Inited());
  // Adoption also moves the object to the survivor scene, as happens with an object the singleton
  // makes itself.
  EXPECT_EQ(placed->scene(), host::Engine::kSurvivorScene);
  EXPECT_EQ(CRootService::Instance(), c);
  EXPECT_EQ(CountNamed("[CRootService]"), 0);
}

// Destroying a singleton that was placed by hand takes only the component:
// the scene object and what else it holds belong to the scene.
TEST_F(ComponentSingletonTest, DestroyOfAHandPlacedComponentKeepsItsObject) {
  // This first round leaves behind a singleton that owned its object. The ownership state must be
  // set anew on adoption, or the second Destroy() would take the placed object and its child with
  // it.
  CRootService::Instance();  // an earlier singleton that made its own object
  CRootService::Destroy();
  engine.Step();
  ASSERT_EQ(CountNamed("[CRootService]"), 0);

  auto placed = host::GameObject::Create("placed");
  auto child = host::GameObject::Create("child");
  child->transform().SetParent(placed.get());
  placed->AddComponent<CRootService>();
  EXPECT_FALSE(CRootService::Independent());
  CRootService::Destroy();
  engine.Step();
  EXPECT_TRUE(host::Object::IsAlive(placed.get()));
  EXPECT_TRUE(host::Object::IsAlive(child.get()));
  EXPECT_TRUE(placed->components().empty());
  EXPECT_EQ(g_calls, (std::vector<std::string>{"Init", "UnInit", "Init", "UnInit"}));

  // The next access makes its own object again, which Destroy() removes.
  CRootService* made = CRootService::Instance();
  EXPECT_TRUE(CRootService::Independent());
  auto madeObject = made->gameObjectPtr();
  CRootService::Destroy();
  engine.Step();
  EXPECT_FALSE(host::Object::IsAlive(madeObject.get()));
}

TEST_F(ComponentSingletonTest, ParentOnlyOnFirstCreateKeepingWorldPosition) {
  auto parentA = host::GameObject::Create("A");
  parentA->transform().localPosition = {10, 0, 0};
  auto parentB = host::GameObject::Create("B");
  CRootService* s = CRootService::Create(&parentA->transform(), nullptr);
  EXPECT_EQ(s->transform().parent(), parentA.get());
  const host::Vector3 world = s->transform().position();
  // Parenting keeps the world position: the object stays at x = 0 under a parent at x = 10, so its
  // local x becomes 0 - 10 = -10.
  EXPECT_NEAR(world.x, 0.0f, 1e-5f);
  EXPECT_NEAR(s->transform().localPosition.x, -10.0f, 1e-5f);

  // An instance exists, so Create() returns it and ignores the new parent.
  EXPECT_EQ(CRootService::Create(&parentB->transform(), nullptr), s);
  EXPECT_EQ(s->transform().parent(), parentA.get());
}

TEST_F(ComponentSingletonTest, EngineDestroyedInstanceIsReplacedAndInitialised) {
  CRootService* s = CRootService::Instance();
  host::DestroyImmediate(s->gameObject());  // not through Destroy(): e.g. a scene teardown
  EXPECT_EQ(CRootService::Peek(), nullptr);
  EXPECT_FALSE(CRootService::Inited());
  CRootService::Instance();
  // No "UnInit" between the two entries: that hook belongs to Destroy(), which was bypassed. The
  // replacement is still initialised, because the dead instance no longer counts as inited.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"Init", "Init"}));
}

TEST_F(ComponentSingletonTest, DestroyPendingComponentOnCallersObjectIsNotReused) {
  auto holder = host::GameObject::Create("holder");
  CRootService* first = CRootService::Create(nullptr, holder.get());
  CRootService::Destroy();  // the component goes at the end of the frame
  // The first component is still on the holder until the frame ends. Reusing it would leave the
  // singleton pointing at something the next step destroys, so Create() must add a fresh one.
  CRootService* second = CRootService::Create(nullptr, holder.get());
  EXPECT_NE(second, first);
  engine.Step();
  EXPECT_EQ(CRootService::Peek(), second);
  EXPECT_EQ(holder->components().size(), 1u);
}

// ---- Scene-component accessor shapes -----------------------------------

class CFoundPanel : public host::Component, public hybrid::FoundComponentInst<CFoundPanel> {
  HOST_COMPONENT(CFoundPanel, host::Component)
 public:
  // Takes the field only if it holds no live component, so a second panel does not displace the
  // first.
  void Awake() override { StoreIfEmpty(this); }
  // Reports a failed check if the field holds a different live component at this point.
  void OnDestroy() override { CheckedDestroy(this); }
};

// The string argument names the object that Inst() makes when its search finds no component.
class CMadeHolder : public host::Component, public hybrid::FoundOrMadeComponentInst<CMadeHolder, "MadeHolder"> {
  HOST_COMPONENT(CMadeHolder, host::Component)
 public:
  // Called with the newly made object, so that companion components can be added beside the
  // holder.
  static void OnInstObjectMade(host::GameObject& go) { go.AddComponent<CFoundPanel>(); }
  void Awake() override { StoreIfEmpty(this); }
  void OnDestroy() override { CheckedDestroy(this); }
};

class CSelfSet : public host::Component, public hybrid::SelfSetInst<CSelfSet> {
  HOST_COMPONENT(CSelfSet, host::Component)
 public:
  // The only way the field is filled for this shape, as Inst() neither searches nor makes.
  void Awake() override { StoreSelf(this); }
};

// An empty subclass reuses the fixture while giving the accessor tests a suite name of their own.
class AccessorShapeTest : public ComponentSingletonTest {};

TEST_F(AccessorShapeTest, FoundShapeFindsOrAnswersNull) {
  EXPECT_EQ(CFoundPanel::Inst(), nullptr);
  auto go = host::GameObject::Create("panel");
  auto* p = go->AddComponent<CFoundPanel>();
  EXPECT_EQ(CFoundPanel::Inst(), p);
  host::DestroyImmediate(go.get());
  EXPECT_EQ(CFoundPanel::Inst(), nullptr);
}

TEST_F(AccessorShapeTest, FoundShapeCheckFailsWhenFieldHoldsAnotherLiveComponent) {
  std::vector<std::string> errors;
  int token = host::Debug::AddHandler([&](const std::string& m, const std::string&, host::LogType t) {
    if (t == host::LogType::Exception) errors.push_back(m);
  });
  auto a = host::GameObject::Create("a");
  auto* first = a->AddComponent<CFoundPanel>();
  auto b = host::GameObject::Create("b");
  b->AddComponent<CFoundPanel>();  // field already holds `first`
  host::DestroyImmediate(b.get());
  // Removed before the assertions: the handler refers to the local errors vector, and a failing
  // ASSERT leaves the function early.
  host::Debug::RemoveHandler(token);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("[CHECK]"), std::string::npos);
  // The message names the source file that contains the CheckedDestroy() call, here this test
  // file.
  EXPECT_NE(errors[0].find("singleton_component_test.cpp"), std::string::npos);
  EXPECT_EQ(CFoundPanel::Inst(), first);  // the field keeps the other component
}

TEST_F(AccessorShapeTest, FoundOrMadeShapeMakesNamedObjectWithCompanions) {
  auto* h = CMadeHolder::Inst();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->gameObject()->Name(), "MadeHolder");
  EXPECT_NE(h->gameObject()->GetComponent<CFoundPanel>(), nullptr);
  EXPECT_EQ(CMadeHolder::Inst(), h);
  EXPECT_EQ(CountNamed("MadeHolder"), 1);
  host::DestroyImmediate(h->gameObject());
  auto* again = CMadeHolder::Inst();
  // Compared with null, not with h: the first component is destroyed, and the new one may be
  // allocated at the same address.
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(CountNamed("MadeHolder"), 1);
}

TEST_F(AccessorShapeTest, FoundOrMadeShapePrefersExistingComponent) {
  auto go = host::GameObject::Create("elsewhere");
  auto* h = go->AddComponent<CMadeHolder>();
  EXPECT_EQ(CMadeHolder::Inst(), h);
  // Zero proves that the existing component was used and no object of the default name was made.
  EXPECT_EQ(CountNamed("MadeHolder"), 0);
}

TEST_F(AccessorShapeTest, SelfSetShapeOnlyAnswersTheField) {
  EXPECT_EQ(CSelfSet::Inst(), nullptr);
  auto go = host::GameObject::Create("mgr");
  go->SetActive(false);
  go->AddComponent<CSelfSet>();
  EXPECT_EQ(CSelfSet::Inst(), nullptr);  // not searched for
  // Activation runs the postponed Awake, which stores the component in the field.
  go->SetActive(true);
  auto* c = go->GetComponent<CSelfSet>();
  EXPECT_EQ(CSelfSet::Inst(), c);
  // For this shape Destroy() only clears the field; the component itself stays alive on its
  // object.
  CSelfSet::Destroy();
  EXPECT_EQ(CSelfSet::Inst(), nullptr);
  EXPECT_TRUE(host::Object::IsAlive(c));
}

}  // namespace
