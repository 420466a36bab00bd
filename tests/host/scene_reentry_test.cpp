// Scene loads started from inside other loads and from lifecycle callbacks,
// and what destroyed scene objects keep alive.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/core/engine.h"
#include "host/scene/scene_manager.h"
#include "platform_test_support.h"

namespace scene_reentry_test {

using host::LoadSceneMode;
using host::Scene;
using host::SceneManager;
using host::testing_support::LogCapture;
using host::testing_support::TempDir;
using host::testing_support::WriteFile;

// Lifecycle calls of the NestedLoader components, in the order they ran and across scenes, as
// "tag.Call". It is global because those components come from scene files and hold no pointer to
// the fixture; SetUp empties it so that one test does not see the entries of another.
std::vector<std::string> g_events;

// Loads a scene from Awake or OnEnable, as its fields say.
class NestedLoader : public host::Component {
  HOST_COMPONENT(NestedLoader, host::Component)
 public:
  std::string m_tag;
  std::string m_loadOnAwake;
  std::string m_loadOnEnable;
  bool m_additive = false;
  // The strings here must match the keys under "fields" in the scene files that SetUp writes.
  void Fields(host::FieldVisitor& f) override {
    f("m_tag", m_tag);
    f("m_loadOnAwake", m_loadOnAwake);
    f("m_loadOnEnable", m_loadOnEnable);
    f("m_additive", m_additive);
  }
  void Awake() override {
    g_events.push_back(m_tag + ".Awake");
    Load(m_loadOnAwake);
  }
  void OnEnable() override {
    g_events.push_back(m_tag + ".OnEnable");
    Load(m_loadOnEnable);
  }
  void Start() override { g_events.push_back(m_tag + ".Start"); }
  void OnDestroy() override { g_events.push_back(m_tag + ".OnDestroy"); }

 private:
  // Each field starts at most one load: the name is taken out of the field before the load begins,
  // so enabling the object again finds it empty and returns. The name also lives in a local, so it
  // does not depend on this component surviving the load.
  void Load(std::string& target) {
    if (target.empty()) return;
    std::string name = std::move(target);
    // A moved-from string is valid but its content is unspecified; clear() is what makes the
    // empty() check above reliable on the next call.
    target.clear();
    // No member may be touched after this call, since a Single load can unload the scene this
    // component belongs to.
    SceneManager::LoadScene(name, m_additive ? LoadSceneMode::Additive : LoadSceneMode::Single);
  }
};

// Widgets that reference each other, their objects and a list of peers
// through owning fields.
class LinkedWidget : public host::Component {
  HOST_COMPONENT(LinkedWidget, host::Component)
 public:
  // Counts constructions minus destructions. A widget that has had its OnDestroy but is still held
  // by a shared_ptr therefore still counts, which lets a test tell "destroyed" from "freed".
  static inline int s_live = 0;
  LinkedWidget() { ++s_live; }
  ~LinkedWidget() override { --s_live; }
  // Two widgets that name each other here form a cycle of shared_ptrs, which reference counting
  // alone would never free. Something has to reset these fields after the widget is destroyed.
  std::shared_ptr<LinkedWidget> m_peer;
  std::shared_ptr<host::GameObject> m_owner;
  std::vector<std::shared_ptr<host::Component>> m_all;
  int m_value = 0;
  // Not listed in Fields, so it is not among the values offered to a visitor; it is written by
  // OnDestroy alone.
  bool peerSeenInOnDestroy = false;
  void Fields(host::FieldVisitor& f) override {
    f("m_peer", m_peer);
    f("m_owner", m_owner);
    f("m_all", m_all);
    f("m_value", m_value);
  }
  void OnDestroy() override { peerSeenInOnDestroy = m_peer != nullptr; }
};

// Builds one scene object with a single NestedLoader whose tag equals the object's name, so the
// BaseRoot object logs "BaseRoot.Awake". The fields are taken by value, so adding the tag leaves
// the caller's JSON alone; they must be a JSON object, because indexing an array by a string key
// throws.
nlohmann::json LoaderObject(int id, const std::string& name, nlohmann::json fields) {
  fields["m_tag"] = name;
  return {{"id", id}, {"name", name}, {"components", {{{"type", "NestedLoader"}, {"fields", fields}}}}};
}

class SceneReentryTest : public ::testing::Test {
 protected:
  // The order matters: Write also collects the scene names, so the files come before SetBuildList,
  // and the listeners are in place before a test loads its first scene.
  void SetUp() override {
    g_events.clear();
    Write("Base", {LoaderObject(1, "BaseRoot", nlohmann::json::object())});
    Write("Inner", {LoaderObject(1, "InnerRoot", nlohmann::json::object())});
    Write("OuterAwakeSingle", {LoaderObject(1, "OuterRoot", {{"m_loadOnAwake", "Inner"}})});
    Write("OuterEnableSingle", {LoaderObject(1, "OuterRoot", {{"m_loadOnEnable", "Inner"}})});
    Write("OuterAwakeAdditive", {LoaderObject(1, "OuterRoot", {{"m_loadOnAwake", "Inner"}, {"m_additive", true}})});
    nlohmann::json sleeper = LoaderObject(2, "Sleeper", {{"m_loadOnEnable", "Inner"}});
    // An inactive object gets neither Awake nor OnEnable when the scene loads, so its nested load
    // waits until a test activates it.
    sleeper["active"] = false;
    Write("WithSleeper", {LoaderObject(1, "BaseRoot", nlohmann::json::object()), sleeper});
    // Objects and components share one set of ids: 1 is A, 2 its widget, 3 is B (a child of A), 4
    // its widget. A's widget refers to peer 4, owner 1 and the list 2, 4, so it also holds itself;
    // B's refers back to peer 2 and owner 3. Reference 4 points forward, to a component listed
    // later in the file.
    Write("Linked", {{{"id", 1},
                      {"name", "A"},
                      {"components",
                       {{{"id", 2},
                         {"type", "LinkedWidget"},
                         {"fields", {{"m_peer", {{"ref", 4}}}, {"m_owner", {{"ref", 1}}}, {"m_all", {{{"ref", 2}}, {{"ref", 4}}}}}}}}}},
                     {{"id", 3},
                      {"name", "B"},
                      {"parent", 1},
                      {"components",
                       {{{"id", 4},
                         {"type", "LinkedWidget"},
                         {"fields", {{"m_peer", {{"ref", 2}}}, {"m_owner", {{"ref", 3}}}}}}}}}});
    SceneManager::SetSceneFolder(dir / "Scenes");
    SceneManager::SetBuildList(names);
    // The loaded state is read during the notification and becomes part of the text, so a notice
    // about a scene that is already gone fails the plain comparison of notes.
    SceneManager::sceneLoaded().Add([this](Scene s, LoadSceneMode m) {
      notes.push_back("loaded " + s.name() + (m == LoadSceneMode::Single ? " single" : " additive") +
                      (s.isLoaded() ? "" : " (not loaded)"));
    });
    SceneManager::sceneUnloaded().Add([this](Scene s) { notes.push_back("unloaded " + s.name()); });
    SceneManager::activeSceneChanged().Add(
        [this](Scene from, Scene to) { notes.push_back("active " + from.name() + "->" + to.name()); });
  }

  // Writes the file and records its name together, so the build list holds the scenes in the order
  // they were written.
  void Write(const std::string& name, nlohmann::json objects) {
    WriteFile(dir / ("Scenes/" + name + ".json"), nlohmann::json{{"objects", std::move(objects)}}.dump());
    names.push_back(name);
  }

  TempDir dir;
  std::vector<std::string> names;
  // Must stay declared before the engine, which is constructed from it; members are initialised in
  // declaration order.
  host::ManualClock clock;
  host::Engine engine{clock};
  std::vector<std::string> notes;
};

struct NestedLoadCase {
  const char* name;
  const char* outer;
  LoadSceneMode outerMode;
  bool async;
  // Notifications from the outer load on (after "Base" was loaded).
  std::vector<std::string> notes;
  // Loaded scenes afterwards, active first.
  std::vector<std::string> loaded;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const NestedLoadCase& c, std::ostream* os) { *os << c.name; }

class NestedSceneLoadTest : public SceneReentryTest, public ::testing::WithParamInterface<NestedLoadCase> {};

// Base is loaded first so that the outer load has a scene to replace. In "AwakeLoadsSingle" the
// outer scene unloads Base, its Awake loads Inner, and the outer scene goes away without being
// announced as loaded or active: the one active change runs from Base straight to Inner.
TEST_P(NestedSceneLoadTest, NotificationsNameOnlyLiveScenesAndEachChangeOnce) {
  const NestedLoadCase& c = GetParam();
  SceneManager::LoadScene("Base");
  notes.clear();
  if (c.async) {
    auto op = SceneManager::LoadSceneAsync(c.outer, c.outerMode);
    ASSERT_NE(op, nullptr);
    engine.StepFrames(2);
    EXPECT_TRUE(op->isDone());
  } else {
    SceneManager::LoadScene(c.outer, c.outerMode);
  }
  EXPECT_EQ(notes, c.notes);
  // The active scene goes first and the others follow in manager order, so the result does not
  // depend on the index of the active scene.
  std::vector<std::string> loaded{SceneManager::GetActiveScene().name()};
  for (int i = 0; i < SceneManager::sceneCount(); ++i)
    if (SceneManager::GetSceneAt(i) != SceneManager::GetActiveScene()) loaded.push_back(SceneManager::GetSceneAt(i).name());
  EXPECT_EQ(loaded, c.loaded);
  engine.StepFrames(2);
  EXPECT_EQ(notes, c.notes);  // nothing late
}

// An additive outer load ends like a single one here, because the nested Single load removes both
// Base and the outer scene. With an additive nested load the outer scene survives, and Inner is
// announced first because its load finishes inside the outer one. The case names become test name
// suffixes, so they must be unique and use only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, NestedSceneLoadTest,
    ::testing::Values(
        NestedLoadCase{"AwakeLoadsSingle", "OuterAwakeSingle", LoadSceneMode::Single, false,
                       {"unloaded Base", "unloaded OuterAwakeSingle", "active Base->Inner", "loaded Inner single"},
                       {"Inner"}},
        NestedLoadCase{"OnEnableLoadsSingle", "OuterEnableSingle", LoadSceneMode::Single, false,
                       {"unloaded Base", "unloaded OuterEnableSingle", "active Base->Inner", "loaded Inner single"},
                       {"Inner"}},
        NestedLoadCase{"AwakeOfAnAsyncLoadLoadsSingle", "OuterAwakeSingle", LoadSceneMode::Single, true,
                       {"unloaded Base", "unloaded OuterAwakeSingle", "active Base->Inner", "loaded Inner single"},
                       {"Inner"}},
        NestedLoadCase{"AwakeOfAnAdditiveLoadLoadsSingle", "OuterAwakeSingle", LoadSceneMode::Additive, false,
                       {"unloaded Base", "unloaded OuterAwakeSingle", "active Base->Inner", "loaded Inner single"},
                       {"Inner"}},
        NestedLoadCase{"AwakeLoadsAdditive", "OuterAwakeAdditive", LoadSceneMode::Single, false,
                       {"unloaded Base", "loaded Inner additive", "active Base->OuterAwakeAdditive",
                        "loaded OuterAwakeAdditive single"},
                       {"OuterAwakeAdditive", "Inner"}}),
    [](const ::testing::TestParamInfo<NestedLoadCase>& info) { return std::string(info.param.name); });

TEST_F(SceneReentryTest, AnActivatedObjectWhoseOnEnableReplacesItsSceneIsNeverStarted) {
  SceneManager::LoadScene("WithSleeper");
  std::shared_ptr<host::GameObject> sleeper;
  for (auto& root : SceneManager::GetActiveScene().GetRootGameObjects())
    if (root->Name() == "Sleeper") sleeper = root;
  ASSERT_NE(sleeper, nullptr);
  // Woken from a hook inside the frame, after its Start phase.
  int hook = engine.AddHook(host::FramePhase::Render, [&] {
    // The exchange empties the variable, so later frames do nothing, and the temporary pointer it
    // returns keeps the object alive until SetActive is done, even though OnEnable replaces the
    // scene.
    if (sleeper) std::exchange(sleeper, nullptr)->SetActive(true);
  });
  engine.StepFrames(3);
  // The hook captures a local by reference, so it must be gone before the test returns.
  engine.RemoveHook(hook);
  EXPECT_EQ(SceneManager::GetActiveScene().name(), "Inner");
  // There is no "Sleeper.Start": its scene was replaced before the next Start phase could reach
  // it.
  EXPECT_EQ(g_events, (std::vector<std::string>{"BaseRoot.Awake", "BaseRoot.OnEnable", "BaseRoot.Start", "Sleeper.Awake",
                                                "Sleeper.OnEnable", "BaseRoot.OnDestroy", "Sleeper.OnDestroy",
                                                "InnerRoot.Awake", "InnerRoot.OnEnable", "InnerRoot.Start"}));
}

TEST_F(SceneReentryTest, ScenesOfWidgetsThatOwnEachOtherAreFreedWhenUnloaded) {
  for (int round = 0; round < 3; ++round) {
    SceneManager::LoadScene("Linked");
    auto* a = engine.Find("A")->GetComponent<LinkedWidget>();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->m_peer, nullptr);
    EXPECT_EQ(a->m_peer->m_peer.get(), a);
    EXPECT_EQ(a->m_all.size(), 2u);
    // An outside reference, so the fields can still be inspected after the unload. It has to be
    // dropped before the live count is checked, or the count would be 1.
    std::shared_ptr<LinkedWidget> keptA = std::static_pointer_cast<LinkedWidget>(a->shared_from_this());
    engine.Step();
    SceneManager::LoadScene("Base");
    // Fields stay readable to the end of the frame (OnDestroy still sees them).
    EXPECT_TRUE(keptA->peerSeenInOnDestroy);
    EXPECT_NE(keptA->m_peer, nullptr);
    engine.Step();
    // The end of the frame has emptied the owning fields, which breaks the cycle between the two
    // widgets.
    EXPECT_EQ(keptA->m_peer, nullptr);
    EXPECT_TRUE(keptA->m_all.empty());
    keptA.reset();
    EXPECT_EQ(LinkedWidget::s_live, 0) << "round " << round;
  }
  // A widget destroyed on its own lets go of what it owns at the end of the
  // frame; what still holds it decides when it goes.
  SceneManager::LoadScene("Linked");
  auto* b = engine.Find("B")->GetComponent<LinkedWidget>();
  // Destroys only the component; object B stays in the scene, and A's widget still refers to the
  // dead one.
  host::DestroyImmediate(b);
  engine.Step();
  auto* a = engine.Find("A")->GetComponent<LinkedWidget>();
  ASSERT_NE(a->m_peer, nullptr);
  EXPECT_FALSE(host::Object::IsAlive(a->m_peer.get()));
  EXPECT_EQ(a->m_peer->m_peer, nullptr);
  EXPECT_EQ(a->m_peer->m_owner, nullptr);
  // A's widget plus the destroyed one, which A still holds twice: as its peer and as the second
  // entry of its list.
  EXPECT_EQ(LinkedWidget::s_live, 2);
  // Both references have to go before the dead widget is freed. Clearing the list also drops A's
  // reference to itself, yet A's widget lives on, which leaves 1.
  a->m_peer.reset();
  a->m_all.clear();
  EXPECT_EQ(LinkedWidget::s_live, 1);
}

}  // namespace scene_reentry_test
