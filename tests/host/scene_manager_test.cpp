/*
 * Writes small scene documents into a temporary folder, loads and unloads them through
 * SceneManager, and checks the scene handles, the objects and the order of events. Two logs record
 * what happens: notes takes the scene notifications, while the global g_events takes the life
 * cycle calls of SceneProbe plus sceneLoaded, so both can be compared in one sequence. LoadScene
 * works at once, whereas the Async calls need engine.Step() to progress. SetUp writes the files
 * before it hands the folder to SceneManager, and tests that need other scenes replace the build
 * list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/assets/resources.h"
#include "host/core/engine.h"
#include "host/scene/scene_manager.h"
#include "platform_test_support.h"

namespace {

using host::LoadSceneMode;
using host::Scene;
using host::SceneManager;
using host::testing_support::LogCapture;
using host::testing_support::TempDir;
using host::testing_support::WriteFile;

// Global because the probes are created from scene documents, which leaves a test no chance to
// hand them a log. It outlives each test, so SetUp clears it.
std::vector<std::string> g_events;

// Component that scene documents name by type. Fields ties the keys of the "fields" object to the
// members, so a key in a document has to match the string given here.
class SceneProbe : public host::Component {
  HOST_COMPONENT(SceneProbe, host::Component)
 public:
  std::string m_tag;
  std::string m_loadOnUpdate;
  std::shared_ptr<host::TextAsset> m_text;
  void Fields(host::FieldVisitor& f) override {
    f("m_tag", m_tag);
    f("m_loadOnUpdate", m_loadOnUpdate);
    f("m_text", m_text);
  }
  void Update() override {
    if (m_loadOnUpdate.empty()) return;
    // Moved into a local because the load destroys this component while Update is still running.
    // The member is cleared explicitly since a moved-from string has no guaranteed content, and a
    // leftover name would trigger a second load.
    std::string target = std::move(m_loadOnUpdate);
    m_loadOnUpdate.clear();
    SceneManager::LoadScene(target);
    g_events.push_back(m_tag + ".after load");  // this object is gone by now
  }
  void Awake() override { g_events.push_back(m_tag + ".Awake"); }
  void Start() override { g_events.push_back(m_tag + ".Start"); }
  void OnDestroy() override { g_events.push_back(m_tag + ".OnDestroy"); }
};

// A scene document with one root named `root` holding a probe tagged `root`,
// and a child.
std::string SceneDoc(const std::string& root) {
  // The JSON library turns a brace list of string-first pairs into an object and other lists into
  // an array, so the brace depth matters. SceneDoc("StartRoot") gives object 1 "StartRoot" with
  // the probe and object 2 "StartRootChild", tied to it by parent 1.
  nlohmann::json doc = {{"objects",
                         {{{"id", 1},
                           {"name", root},
                           {"components", {{{"type", "SceneProbe"}, {"fields", {{"m_tag", root}}}}}}},
                          {{"id", 2}, {"name", root + "Child"}, {"parent", 1}}}}};
  return doc.dump();
}

class SceneManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_events.clear();
    WriteFile(dir / "Scenes/Start.json", SceneDoc("StartRoot"));
    WriteFile(dir / "Scenes/Scene/Splash.json", SceneDoc("SplashRoot"));
    WriteFile(dir / "Scenes/Extra.json", SceneDoc("ExtraRoot"));
    // The order in this list sets the build indices: Start is 0, Scene/Splash is 1 and Extra is 2.
    WriteFile(dir / "Scenes/build.json", R"(["Start", "Scene/Splash", "Extra"])");
    SceneManager::SetSceneFolder(dir / "Scenes");
    // The token is kept so that a test can remove this handler. It writes to both logs, which
    // places the notification between the Awake and Start calls of the probes.
    loadedToken = SceneManager::sceneLoaded().Add([this](Scene s, LoadSceneMode m) {
      notes.push_back("loaded " + s.name() + (m == LoadSceneMode::Single ? " single" : " additive"));
      g_events.push_back("sceneLoaded " + s.name());
    });
    SceneManager::sceneUnloaded().Add([this](Scene s) { notes.push_back("unloaded " + s.name()); });
    SceneManager::activeSceneChanged().Add(
        [this](Scene from, Scene to) { notes.push_back("active " + from.name() + "->" + to.name()); });
  }

  static std::vector<std::string> RootNames(const Scene& s) {
    std::vector<std::string> out;
    for (auto& go : s.GetRootGameObjects()) out.push_back(go->Name());
    return out;
  }

  // Declared first and so destroyed last: the folder object outlives the engine.
  TempDir dir;
  host::ManualClock clock;
  host::Engine engine{clock};
  std::vector<std::string> notes;
  int loadedToken = 0;
};

TEST_F(SceneManagerTest, BuildListComesFromBuildJsonAndScenesAreAddressedSeveralWays) {
  ASSERT_EQ(SceneManager::sceneCountInBuildSettings(), 3);
  EXPECT_EQ(SceneManager::GetScenePathByBuildIndex(1), "Assets/Scene/Splash.scene");
  EXPECT_EQ(SceneManager::GetScenePathByBuildIndex(3), "");
  EXPECT_EQ(SceneManager::GetScenePathByBuildIndex(-1), "");
  // A scene is found by its full name, by its last part alone, with the Assets/ prefix or the
  // .scene ending, and with backslashes. A folder that is given has to match, so Other/Splash is
  // not found although Splash is.
  const std::pair<const char*, int> cases[] = {
      {"Scene/Splash", 1}, {"Splash", 1},        {"Assets/Scene/Splash.scene", 1}, {"Scene/Splash.scene", 1},
      {"Scene\\Splash", 1}, {"Start", 0},        {"Extra", 2},                     {"Nope", -1},
      {"Other/Splash", -1}, {"", -1},
  };
  for (const auto& [query, index] : cases) {
    SCOPED_TRACE(query);
    EXPECT_EQ(SceneManager::GetBuildIndexByScenePath(query), index);
  }
}

TEST_F(SceneManagerTest, WithoutBuildJsonTheFolderIsListedByNameAndBadNamesAreRefused) {
  std::filesystem::remove(dir / "Scenes/build.json");
  // Setting the folder again makes SceneManager look at it afresh. Without build.json the list is
  // sorted by name, so Extra moves from index 2 to 0.
  SceneManager::SetSceneFolder(dir / "Scenes");
  EXPECT_EQ(SceneManager::sceneCountInBuildSettings(), 3);
  EXPECT_EQ(SceneManager::GetScenePathByBuildIndex(0), "Assets/Extra.scene");
  EXPECT_EQ(SceneManager::GetScenePathByBuildIndex(1), "Assets/Scene/Splash.scene");

  LogCapture errors(host::LogType::Error);
  // The path that leaves the folder and the absolute one are dropped with one error each. The
  // remaining entries close up, which puts Extra at index 1.
  SceneManager::SetBuildList({"Start", "../outside", "/abs", "Extra"});
  EXPECT_EQ(SceneManager::sceneCountInBuildSettings(), 2);
  EXPECT_EQ(errors.messages.size(), 2u);
  EXPECT_EQ(SceneManager::GetBuildIndexByScenePath("Extra"), 1);
  SceneManager::ClearBuildList();
  EXPECT_EQ(SceneManager::sceneCountInBuildSettings(), 3);
}

TEST_F(SceneManagerTest, SingleLoadReplacesEveryLoadedScene) {
  auto early = host::GameObject::Create("Early");  // in the untitled scene
  // Before the first load there is already a loaded, active scene with handle 0, and objects
  // created now belong to it. A single load replaces it like any other, which is why early dies.
  EXPECT_EQ(SceneManager::GetActiveScene().handle(), 0);
  EXPECT_TRUE(SceneManager::GetActiveScene().isLoaded());

  Scene start = SceneManager::LoadScene("Start");
  ASSERT_TRUE(start.isLoaded());
  EXPECT_FALSE(host::Object::IsAlive(early));
  EXPECT_EQ(start.name(), "Start");
  EXPECT_EQ(start.path(), "Assets/Start.scene");
  EXPECT_EQ(start.buildIndex(), 0);
  EXPECT_EQ(RootNames(start), (std::vector<std::string>{"StartRoot"}));
  // Holding a shared pointer lets the test ask IsAlive after the scene has gone: destruction by
  // the engine is separate from freeing the memory.
  auto startRoot = engine.FindShared("StartRoot");
  ASSERT_NE(startRoot, nullptr);
  EXPECT_EQ(startRoot->scene(), start.handle());
  EXPECT_EQ(engine.FindShared("StartRootChild")->scene(), start.handle());

  Scene splash = SceneManager::LoadScene(1);
  ASSERT_TRUE(splash.isLoaded());
  EXPECT_FALSE(host::Object::IsAlive(startRoot));
  // A Scene value works as a handle: once its scene is unloaded it turns invalid, so code that
  // keeps one across a load has to check it.
  EXPECT_FALSE(start.isLoaded());
  EXPECT_FALSE(start.IsValid());
  EXPECT_EQ(start.name(), "Start");  // still readable
  EXPECT_EQ(SceneManager::sceneCount(), 1);
  EXPECT_EQ(SceneManager::GetSceneAt(0), splash);
  EXPECT_EQ(SceneManager::GetActiveScene(), splash);
  EXPECT_EQ(splash.name(), "Scene/Splash");
  EXPECT_EQ(SceneManager::GetSceneByName("Splash"), splash);
  EXPECT_EQ(SceneManager::GetSceneByPath("Assets/Scene/Splash.scene"), splash);
  EXPECT_EQ(SceneManager::GetSceneByBuildIndex(1), splash);
  EXPECT_FALSE(SceneManager::GetSceneByName("Start").IsValid());
  // New objects go to the active scene.
  EXPECT_EQ(host::GameObject::Create("Later")->scene(), splash.handle());
}

TEST_F(SceneManagerTest, AdditiveLoadAddsAndKeepsTheActiveScene) {
  Scene start = SceneManager::LoadScene("Start");
  Scene extra = SceneManager::LoadScene("Extra", LoadSceneMode::Additive);
  ASSERT_TRUE(extra.isLoaded());
  EXPECT_TRUE(start.isLoaded());
  EXPECT_EQ(SceneManager::sceneCount(), 2);
  EXPECT_EQ(SceneManager::GetSceneAt(1), extra);
  EXPECT_EQ(SceneManager::GetActiveScene(), start);
  EXPECT_EQ(start.rootCount(), 1);
  EXPECT_EQ(extra.rootCount(), 1);
  EXPECT_NE(engine.Find("StartRoot"), nullptr);
  EXPECT_NE(engine.Find("ExtraRoot"), nullptr);

  // The same scene twice gives two scenes with their own objects.
  Scene extra2 = SceneManager::LoadScene("Extra", LoadSceneMode::Additive);
  // The handle tells the two copies apart; path and name are the same for both.
  EXPECT_NE(extra2.handle(), extra.handle());
  EXPECT_EQ(extra2.path(), extra.path());
  EXPECT_EQ(extra2.rootCount(), 1);
  EXPECT_NE(extra2.GetRootGameObjects()[0], extra.GetRootGameObjects()[0]);

  EXPECT_TRUE(SceneManager::SetActiveScene(extra));
  EXPECT_EQ(SceneManager::GetActiveScene(), extra);
  // Neither an empty Scene nor the scene of the survivors can become active; the call returns
  // false.
  EXPECT_FALSE(SceneManager::SetActiveScene(Scene()));
  EXPECT_FALSE(SceneManager::SetActiveScene(SceneManager::GetSceneByHandle(host::Engine::kSurvivorScene)));
}

TEST_F(SceneManagerTest, SurvivorsSurviveSingleLoads) {
  SceneManager::LoadScene("Start");
  auto keeper = engine.FindShared("StartRoot");
  // Moves the whole object tree: the child is not named here, yet it lives on with its parent.
  engine.DontDestroyOnLoad(keeper.get());
  SceneManager::LoadScene("Scene/Splash");
  SceneManager::LoadScene("Extra");
  EXPECT_TRUE(host::Object::IsAlive(keeper));
  EXPECT_TRUE(host::Object::IsAlive(engine.FindShared("StartRootChild")));
  Scene survivors = SceneManager::GetSceneByHandle(keeper->scene());
  EXPECT_EQ(survivors.handle(), host::Engine::kSurvivorScene);
  EXPECT_EQ(survivors.name(), "DontDestroyOnLoad");
  EXPECT_TRUE(survivors.isLoaded());
  EXPECT_EQ(RootNames(survivors), (std::vector<std::string>{"StartRoot"}));
  // The survivor scene can be reached by handle but is left out of the count, so only Extra is
  // counted. It cannot be unloaded either.
  EXPECT_EQ(SceneManager::sceneCount(), 1);
  EXPECT_EQ(SceneManager::UnloadSceneAsync(survivors), nullptr);
}

TEST_F(SceneManagerTest, AsyncLoadReportsProgressAndCompletesOnALaterFrame) {
  SceneManager::LoadScene("Start");
  // Lets StartRoot.Start run before the logs are cleared, so it does not turn up in the event
  // order checked at the end.
  engine.Step();
  notes.clear();
  g_events.clear();
  auto op = SceneManager::LoadSceneAsync("Scene/Splash");
  ASSERT_NE(op, nullptr);
  EXPECT_FALSE(op->isDone());
  EXPECT_EQ(op->progress(), 0.0f);
  // The operation has a valid scene from the start, but isLoaded stays false until activation.
  EXPECT_TRUE(op->scene().IsValid());
  EXPECT_FALSE(op->scene().isLoaded());
  EXPECT_EQ(engine.Find("SplashRoot"), nullptr);

  engine.Step();
  EXPECT_FALSE(op->isDone());
  // The first step brings progress to 0.9 and leaves the old scene untouched; the second swaps the
  // scenes and sets it to 1.
  EXPECT_FLOAT_EQ(op->progress(), 0.9f);
  EXPECT_EQ(engine.Find("SplashRoot"), nullptr);
  EXPECT_NE(engine.Find("StartRoot"), nullptr);

  engine.Step();
  EXPECT_TRUE(op->isDone());
  EXPECT_EQ(op->progress(), 1.0f);
  EXPECT_TRUE(op->scene().isLoaded());
  EXPECT_EQ(engine.Find("StartRoot"), nullptr);
  EXPECT_NE(engine.Find("SplashRoot"), nullptr);
  EXPECT_EQ(SceneManager::GetActiveScene(), op->scene());
  EXPECT_EQ(notes, (std::vector<std::string>{"unloaded Start", "active Start->Scene/Splash",
                                             "loaded Scene/Splash single"}));
  // Old scene destroyed first, Awake before the notification, Start after.
  engine.Step();
  EXPECT_EQ(g_events, (std::vector<std::string>{"StartRoot.OnDestroy", "SplashRoot.Awake", "sceneLoaded Scene/Splash",
                                                "SplashRoot.Start"}));
}

TEST_F(SceneManagerTest, RoutineWaitingOnAnAsyncLoadResumesAfterIt) {
  auto driver = host::GameObject::Create("Driver");
  // The load is a single one and would destroy the owner of the routine, and the routine with it,
  // if the driver stayed in the active scene.
  engine.DontDestroyOnLoad(driver.get());
  auto* probe = driver->AddComponent<SceneProbe>();
  std::vector<int> frames;
  // The lambda is a temporary that is gone after this statement, while the routine runs on for
  // several frames. It therefore captures nothing and gets the vector as a parameter.
  probe->StartCoroutine([](std::vector<int>& frames) -> host::Routine {
    auto op = SceneManager::LoadSceneAsync("Extra");
    co_yield op;
    frames.push_back(host::Time::frameCount());
    frames.push_back(SceneManager::GetActiveScene().name() == "Extra" ? 1 : 0);
  }(frames));
  engine.StepFrames(4);
  // The load is requested inside StartCoroutine and completes in frame 2; the waiting routine
  // resumes one frame later, in frame 3, when Extra is already active.
  EXPECT_EQ(frames, (std::vector<int>{3, 1}));
}

TEST_F(SceneManagerTest, ActivationHeldAtNinetyPercentHoldsLaterOperations) {
  SceneManager::LoadScene("Start");
  auto held = SceneManager::LoadSceneAsync("Extra", LoadSceneMode::Additive);
  // Set before the first step, so the load stops at 0.9. Operations run in the order of their
  // requests, so the one behind waits too, although its own activation is allowed.
  held->allowSceneActivation = false;
  auto behind = SceneManager::LoadSceneAsync("Scene/Splash", LoadSceneMode::Additive);
  engine.StepFrames(5);
  EXPECT_FLOAT_EQ(held->progress(), 0.9f);
  EXPECT_FALSE(held->isDone());
  EXPECT_FALSE(behind->isDone());
  EXPECT_EQ(engine.Find("ExtraRoot"), nullptr);
  held->allowSceneActivation = true;
  // One step after the release finishes both, and the scenes appear in request order.
  engine.Step();
  EXPECT_TRUE(held->isDone());
  EXPECT_TRUE(behind->isDone());
  EXPECT_EQ(SceneManager::sceneCount(), 3);
  EXPECT_EQ(SceneManager::GetSceneAt(1), held->scene());
  EXPECT_EQ(SceneManager::GetSceneAt(2), behind->scene());
}

TEST_F(SceneManagerTest, NotificationsFireOncePerEventAndStopWhenRemoved) {
  SceneManager::LoadScene("Start");
  // The first single load also unloads the untitled scene, which has no name to print. The order
  // is unload, change of active scene, then loaded.
  EXPECT_EQ(notes, (std::vector<std::string>{"unloaded ", "active ->Start", "loaded Start single"}));
  notes.clear();
  Scene extra = SceneManager::LoadScene("Extra", LoadSceneMode::Additive);
  EXPECT_EQ(notes, (std::vector<std::string>{"loaded Extra additive"}));
  notes.clear();

  auto op = SceneManager::UnloadSceneAsync(extra);
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(SceneManager::UnloadSceneAsync(extra), nullptr);  // already on its way out
  // The request only marks the scene; its objects go in the next step. Until then it still counts
  // as loaded.
  EXPECT_TRUE(extra.isLoaded());
  engine.Step();
  EXPECT_TRUE(op->isDone());
  EXPECT_FALSE(extra.isLoaded());
  EXPECT_EQ(engine.Find("ExtraRoot"), nullptr);
  EXPECT_EQ(notes, (std::vector<std::string>{"unloaded Extra"}));
  engine.StepFrames(3);
  EXPECT_EQ(notes.size(), 1u);

  SceneManager::sceneLoaded().Remove(loadedToken);
  notes.clear();
  SceneManager::LoadScene("Extra", LoadSceneMode::Additive);
  // An additive load neither unloads a scene nor changes the active one, so the removed handler
  // was the only one that could have added a note.
  EXPECT_TRUE(notes.empty());
}

TEST_F(SceneManagerTest, UnloadingTheActiveSceneHandsOverAndTheLastSceneStays) {
  Scene start = SceneManager::LoadScene("Start");
  Scene extra = SceneManager::LoadScene("Extra", LoadSceneMode::Additive);
  notes.clear();
  // Start is still loaded after this call but no longer counts as a scene that stays, which makes
  // Extra the last one.
  ASSERT_NE(SceneManager::UnloadSceneAsync("Start"), nullptr);
  {
    LogCapture warnings(host::LogType::Warning);
    EXPECT_EQ(SceneManager::UnloadSceneAsync(extra), nullptr);  // would leave no scene
    EXPECT_EQ(warnings.messages.size(), 1u);
  }
  engine.Step();
  EXPECT_FALSE(start.isLoaded());
  EXPECT_EQ(SceneManager::GetActiveScene(), extra);
  // The active scene is unloaded first and the role then passes to the remaining scene, so
  // handlers hear of the unload before the change.
  EXPECT_EQ(notes, (std::vector<std::string>{"unloaded Start", "active Start->Extra"}));
  LogCapture warnings(host::LogType::Warning);
  EXPECT_EQ(SceneManager::UnloadSceneAsync(extra), nullptr);
  EXPECT_EQ(SceneManager::UnloadSceneAsync("Start"), nullptr);
  EXPECT_EQ(SceneManager::UnloadSceneAsync(7), nullptr);
  // One warning for each refusal: the last scene, a scene that is no longer loaded, and an index
  // outside the build list.
  EXPECT_EQ(warnings.messages.size(), 3u);
  EXPECT_TRUE(extra.isLoaded());
}

TEST_F(SceneManagerTest, UnknownOrBrokenScenesChangeNothing) {
  Scene start = SceneManager::LoadScene("Start");
  WriteFile(dir / "Scenes/Broken.json", R"({"objects": [{"id": 1, "name": "X", "components": [{"type": "NoSuchType"}]}]})");
  WriteFile(dir / "Scenes/NotJson.json", "{");
  // Four ways to fail: Broken parses but names an unknown component type, NotJson does not parse,
  // Missing is listed without a file, and Nope is not listed at all.
  SceneManager::SetBuildList({"Start", "Broken", "NotJson", "Missing"});
  notes.clear();
  LogCapture errors(host::LogType::Error);
  for (const char* name : {"Nope", "Broken", "NotJson", "Missing"}) {
    SCOPED_TRACE(name);
    // Cleared on each pass so that every failure is shown to log exactly one error of its own.
    errors.messages.clear();
    EXPECT_FALSE(SceneManager::LoadScene(name).IsValid());
    EXPECT_EQ(errors.messages.size(), 1u);
  }
  EXPECT_EQ(SceneManager::LoadSceneAsync("Nope"), nullptr);
  EXPECT_FALSE(SceneManager::LoadScene(9).IsValid());
  // A listed name yields an operation even if its document is bad. The failure shows when it
  // finishes: done, but with an invalid scene. An unlisted name gives null straight away.
  auto op = SceneManager::LoadSceneAsync("Broken");
  ASSERT_NE(op, nullptr);
  engine.StepFrames(2);
  EXPECT_TRUE(op->isDone());
  EXPECT_FALSE(op->scene().IsValid());
  EXPECT_TRUE(start.isLoaded());
  EXPECT_NE(engine.Find("StartRoot"), nullptr);
  // The object X from the broken document must not be left behind half built.
  EXPECT_EQ(engine.Find("X"), nullptr);
  EXPECT_EQ(SceneManager::sceneCount(), 1);
  EXPECT_TRUE(notes.empty());
}

TEST_F(SceneManagerTest, ALoadFromAComponentOfTheReplacedSceneDestroysItSafely) {
  WriteFile(dir / "Scenes/Jump.json", R"({"objects": [{"id": 1, "name": "Jumper", "components": [
      {"type": "SceneProbe", "fields": {"m_tag": "Jumper", "m_loadOnUpdate": "Extra"}}]}]})");
  SceneManager::SetBuildList({"Jump", "Extra"});
  SceneManager::LoadScene("Jump");
  // Keeps the object's memory in place while its component's Update runs on after the load has
  // destroyed it.
  auto jumper = engine.FindShared("Jumper");
  g_events.clear();
  engine.StepFrames(2);
  EXPECT_FALSE(host::Object::IsAlive(jumper));
  EXPECT_EQ(SceneManager::GetActiveScene().name(), "Extra");
  // The load runs entirely inside Jumper's Update: old object destroyed, new one awake,
  // notification sent, and only then does the call return. ExtraRoot.Start comes after that.
  EXPECT_EQ(g_events, (std::vector<std::string>{"Jumper.Start", "Jumper.OnDestroy", "ExtraRoot.Awake",
                                                "sceneLoaded Extra", "Jumper.after load", "ExtraRoot.Start"}));
}

TEST_F(SceneManagerTest, AssetReferencesInScenesLoadThroughResources) {
  // Asset names in a document are relative to this root and leave out the file ending: Texts/Title
  // finds Texts/Title.txt.
  host::Resources::SetRoot(dir / "Resources");
  WriteFile(dir / "Resources/Texts/Title.txt", "title");
  WriteFile(dir / "Scenes/WithAsset.json", R"({"objects": [{"id": 1, "name": "Titled", "components": [
      {"type": "SceneProbe", "fields": {"m_tag": "Titled", "m_text": {"asset": "Texts/Title"}}}]}]})");
  SceneManager::SetBuildList({"WithAsset"});
  SceneManager::LoadScene("WithAsset");
  auto* probe = engine.Find("Titled")->GetComponent<SceneProbe>();
  ASSERT_NE(probe->m_text, nullptr);
  EXPECT_EQ(probe->m_text->text(), "title");
  // Compares pointers: the field and a direct load share one instance.
  EXPECT_EQ(probe->m_text, host::Resources::Load("Texts/Title"));
}

TEST_F(SceneManagerTest, RegisteredSourcesOfferScenesOutsideTheBuildList) {
  int asked = 0;
  // The callback delivers the scene document on demand. The name comes from the path without
  // Assets/ and .scene, here Bundles/Login, and the short form Login works as well.
  int token = SceneManager::RegisterSceneSource("Assets/Bundles/Login.scene", [&]() -> std::optional<nlohmann::json> {
    ++asked;
    return nlohmann::json::parse(SceneDoc("LoginRoot"));
  });
  EXPECT_EQ(SceneManager::GetBuildIndexByScenePath("Login"), -1);
  Scene login = SceneManager::LoadScene("Login");
  ASSERT_TRUE(login.isLoaded());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(login.name(), "Bundles/Login");
  EXPECT_EQ(login.path(), "Assets/Bundles/Login.scene");
  EXPECT_EQ(login.buildIndex(), -1);
  EXPECT_NE(engine.Find("LoginRoot"), nullptr);

  auto op = SceneManager::LoadSceneAsync("Assets/Bundles/Login.scene", LoadSceneMode::Additive);
  ASSERT_NE(op, nullptr);
  engine.StepFrames(2);
  EXPECT_TRUE(op->scene().isLoaded());
  // The source is asked once per load, so a second load calls it again and does not reuse the
  // first document.
  EXPECT_EQ(asked, 2);

  // The callback refers to the local counter, so it is taken out while that still exists.
  // Afterwards the name is unknown again.
  SceneManager::UnregisterSceneSource(token);
  LogCapture errors(host::LogType::Error);
  EXPECT_FALSE(SceneManager::LoadScene("Login").IsValid());
}

}  // namespace
