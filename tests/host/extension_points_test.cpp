// The public interfaces that bundles, the UI toolkit and code modules build
// on: assets from bytes, document resolvers, scene sources that answer
// later, removable completion callbacks, engine-owned routines, and the
// component registry with its modules.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/assets/asset_factory.h"
#include "host/assets/resources.h"
#include "host/core/engine.h"
#include "host/routine/async_operation.h"
#include "host/scene/document.h"
#include "host/scene/scene_manager.h"
#include "platform_test_support.h"
#include "png_test_support.h"

namespace {

using host::testing_support::LogCapture;
using host::testing_support::TempDir;
using host::testing_support::WriteFile;

// Copies only the characters, with no terminator, so "hi" becomes two bytes and "" an empty
// vector.
std::vector<uint8_t> ExtBytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// An asset kind a bundle might bring: a material named by its text.
class ExtMaterial : public host::Asset {
  // Supplies the StaticType() that the registration below passes to the factory; the class writes
  // none of its own.
  HOST_TYPE(ExtMaterial, host::Asset)

 public:
  ExtMaterial(std::string name, std::string shader) : Asset(std::move(name)), shader(std::move(shader)) {}
  std::string shader;
};

class ExtHolder : public host::Component {
  HOST_COMPONENT(ExtHolder, host::Component)
 public:
  // Stays null until a document build fills it, so readers must check it first, as textOf does
  // below.
  std::shared_ptr<host::TextAsset> m_text;
  // The string has to match the key under "fields" in the documents below, since that is how the
  // value finds its member.
  void Fields(host::FieldVisitor& f) override { f("m_text", m_text); }
};

class ExtensionPointsTest : public ::testing::Test {
 protected:
  // Each test gets a fresh directory as its resource root. The tests write their files later, so a
  // file only has to exist before the load that wants it.
  void SetUp() override { host::Resources::SetRoot(dir / "Resources"); }
  TempDir dir;
  host::ManualClock clock;
  // Declared after the clock because members are built in order and destroyed in reverse: the
  // clock exists before the engine takes it and outlives it.
  host::Engine engine{clock};
};

// ---- assets from bytes ------------------------------------------------------

TEST_F(ExtensionPointsTest, AssetsFromBytesUseTheSameKindsAsResourcesAndTakeNewOnes) {
  // Built-in kinds make assets from bytes that came from elsewhere.
  auto tex = host::AssetFactory::FromFileBytes("logo.png", "logo",
                                               ExtBytes(host::png_test_support::MakeRgbaPng(1, 1, {1, 2, 3, 4})));
  // An ASSERT rather than an EXPECT, because the next lines dereference the result and a null one
  // must end the test here.
  ASSERT_NE(tex, nullptr);
  // The kind follows from the ".png" ending alone, while the asset's name is the second argument
  // and not the file name.
  EXPECT_TRUE(tex->Is<host::Texture2D>());
  EXPECT_EQ(tex->Name(), "logo");
  auto text = host::AssetFactory::FromBytes(host::TextAsset::StaticType(), "notes", ExtBytes("hi"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(host::Cast<host::TextAsset>(text)->text(), "hi");
  std::string error;
  // The bytes are valid JSON, so the parse succeeds and the refusal comes from the missing object
  // list. The reason travels back through the last argument.
  EXPECT_EQ(host::AssetFactory::FromFileBytes("bad.prefab", "bad", ExtBytes("{\"no\": 1}"), &error), nullptr);
  EXPECT_EQ(error, "not an object document");
  EXPECT_EQ(host::AssetFactory::FromFileBytes("x.unknown", "x", {}, &error), nullptr);
  size_t stem = 0;
  // The compound extension is matched as a whole. The stem is therefore 4, the length of "Ball",
  // and not 11, the length of "Ball.prefab".
  auto kind = host::AssetFactory::KindOfFile("Ball.prefab.json", &stem);
  ASSERT_TRUE(kind);
  EXPECT_EQ(kind->extension, ".prefab.json");
  EXPECT_EQ(stem, 4u);

  // A new kind: Resources finds its files, after the built-in kinds.
  ASSERT_TRUE(host::AssetFactory::Register(
      ".mat", ExtMaterial::StaticType(),
      [](std::string name, std::vector<uint8_t> bytes, std::string* why) -> std::shared_ptr<host::Asset> {
        // A loader refuses its bytes by filling in the reason and returning null; the text set
        // here is looked for in the error log further down.
        if (bytes.empty()) {
          *why = "an empty material";
          return nullptr;
        }
        return std::make_shared<ExtMaterial>(std::move(name), std::string(bytes.begin(), bytes.end()));
      }));
  WriteFile(dir / "Resources/Materials/Glow.mat", "Unlit/Glow");
  // The path has no extension. The load succeeds only because ".mat" is now among the endings
  // tried for "Materials/Glow".
  auto mat = host::Resources::Load<ExtMaterial>("Materials/Glow");
  ASSERT_NE(mat, nullptr);
  EXPECT_EQ(mat->shader, "Unlit/Glow");
  // Glow.mat is the only file in the folder at this point; Empty.mat is written later, so this
  // count depends on the order of the steps.
  EXPECT_EQ(host::Resources::LoadAll<ExtMaterial>("Materials").size(), 1u);
  // Kinds are kept in order of registration, which puts the newest one at the back.
  EXPECT_EQ(host::AssetFactory::Kinds().back().extension, ".mat");
  {
    // The capture lives only in this block, so its count covers the failed load and the two
    // refused registrations and nothing after them.
    LogCapture errors(host::LogType::Error);
    WriteFile(dir / "Resources/Materials/Empty.mat", "");
    // The file exists and its kind is known, so the null comes from the loader, and its reason
    // must reach the log because this call has no error argument.
    EXPECT_EQ(host::Resources::Load("Materials/Empty"), nullptr);
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_NE(errors.messages[0].find("an empty material"), std::string::npos);
    // An extension is registered once; built-in kinds stay.
    EXPECT_FALSE(host::AssetFactory::Register(".mat", ExtMaterial::StaticType(),
                                              [](std::string, std::vector<uint8_t>, std::string*) { return nullptr; }));
    // An extension without its leading dot is refused as well.
    EXPECT_FALSE(host::AssetFactory::Register("mat", ExtMaterial::StaticType(),
                                              [](std::string, std::vector<uint8_t>, std::string*) { return nullptr; }));
    // One error from the empty material plus one for each of the two refused registrations.
    EXPECT_EQ(errors.messages.size(), 3u);
  }
  EXPECT_FALSE(host::AssetFactory::Unregister(".png"));
  // Kinds are registered through static calls and do not belong to the fixture, so the test takes
  // its own one away again.
  EXPECT_TRUE(host::AssetFactory::Unregister(".mat"));
  // The loaded material is dropped first, so that the next load cannot be answered by it and has
  // to look for a file whose kind is gone.
  host::Resources::UnloadAsset(mat);
  EXPECT_EQ(host::Resources::Load("Materials/Glow"), nullptr);
}

// ---- document resolvers -----------------------------------------------------

TEST_F(ExtensionPointsTest, DocumentResolversChainAndABuildBringsItsOwn) {
  WriteFile(dir / "Resources/Shared/Text.txt", "from resources");
  // A field written as an object with an "asset" key is not a plain value: its path is handed to
  // the resolvers, and the asset they answer with goes into m_text.
  const nlohmann::json doc = {
      {"objects",
       {{{"id", 1},
         {"name", "Holder"},
         {"components", {{{"type", "ExtHolder"}, {"fields", {{"m_text", {{"asset", "Shared/Text"}}}}}}}}}}}};
  // Both assets have the same name and differ only in their text, so the text alone tells which
  // resolver answered.
  auto bundleText = std::make_shared<host::TextAsset>("Text", std::string_view("from the bundle"));
  auto installedText = std::make_shared<host::TextAsset>("Text", std::string_view("from an installed resolver"));
  // Reads the text that the built holder ended up with. The at(0) call throws if the build gave no
  // root, and "(none)" stands for an unresolved field.
  auto textOf = [](const std::vector<std::shared_ptr<host::GameObject>>& roots) {
    auto* holder = roots.at(0)->GetComponent<ExtHolder>();
    return holder && holder->m_text ? holder->m_text->text() : std::string("(none)");
  };
  host::Resources::root();  // installs the resources resolver, the oldest

  EXPECT_EQ(textOf(host::BuildDocument(doc)), "from resources");
  // A build's own resolver comes first; a null answer falls through.
  auto bundle = [&](const std::string& path) -> std::shared_ptr<host::Object> {
    // Null for every other path means "not mine" and lets the next resolver be asked.
    return path == "Shared/Text" ? bundleText : nullptr;
  };
  EXPECT_EQ(textOf(host::BuildDocument(doc, nullptr, bundle)), "from the bundle");
  EXPECT_EQ(textOf(host::BuildDocument(doc, nullptr, [](const std::string&) { return nullptr; })), "from resources");
  // Installed resolvers chain, newest first, before the resources.
  int token = host::AddDocumentAssetResolver([&](const std::string&) { return installedText; });
  // The installed resolver answers whatever path it is given, so the file in Resources is not
  // reached even though it is still there.
  EXPECT_EQ(textOf(host::BuildDocument(doc)), "from an installed resolver");
  // With all three in place the order shows in full: the build's own resolver, then the installed
  // one, then the resources.
  EXPECT_EQ(textOf(host::BuildDocument(doc, nullptr, bundle)), "from the bundle");
  // The resolver holds installedText by reference, so it must be gone before this test's locals
  // are.
  host::RemoveDocumentAssetResolver(token);
  EXPECT_EQ(textOf(host::BuildDocument(doc)), "from resources");

  // A prefab from a bundle resolves against its bundle.
  host::Prefab prefab("Holder", doc);
  // Instantiate() takes no resolver, so the prefab has to carry the one that belongs to its
  // document.
  prefab.SetAssetResolver(bundle);
  auto copy = prefab.Instantiate();
  ASSERT_NE(copy, nullptr);
  // Compares pointers: the copy shares the bundle's asset and does not get a duplicate of it.
  EXPECT_EQ(copy->GetComponent<ExtHolder>()->m_text, bundleText);
}

// ---- scene sources that answer later ----------------------------------------

TEST_F(ExtensionPointsTest, ASceneSourceAnsweringWithAnOperationLoadsLikeAnyAsyncScene) {
  // The folder holds no file for "Hall", so the scene can only come from the source registered
  // below.
  WriteFile(dir / "Scenes/build.json", "[]");
  host::SceneManager::SetSceneFolder(dir / "Scenes");
  auto bundleText = std::make_shared<host::TextAsset>("Text", std::string_view("bundle text"));
  std::shared_ptr<host::SceneDocumentRequest> request;
  int asked = 0;
  // The source is registered under a full asset path but loaded as "Hall", and the loaded scene is
  // called "Bundles/Hall": the leading "Assets/" and the extension are dropped, and the last part
  // is enough to find it.
  host::SceneManager::RegisterSceneSource(
      "Assets/Bundles/Hall.scene",
      [&]() {
        // Each question makes a new request and replaces the shared pointer, so the test can
        // answer the latest one from outside.
        ++asked;
        request = std::make_shared<host::SceneDocumentRequest>();
        return request;
      },
      [&](const std::string& path) -> std::shared_ptr<host::Object> { return path == "T" ? bundleText : nullptr; });
  std::vector<std::string> notes;
  host::SceneManager::sceneLoaded().Add(
      [&](host::Scene s, host::LoadSceneMode) { notes.push_back("loaded " + s.name() + " " + std::to_string(host::Time::frameCount())); });

  auto op = host::SceneManager::LoadSceneAsync("Hall");
  ASSERT_NE(op, nullptr);
  // Three frames pass without an answer. The source must still have been asked just once, not once
  // a frame.
  engine.StepFrames(3);
  EXPECT_EQ(asked, 1);
  ASSERT_NE(request, nullptr);
  request->SetProgress(0.5f);
  engine.Step();
  // The source's progress is scaled into the first 0.9 of the load: 0.5 * 0.9 = 0.45. The rest is
  // left for activation.
  EXPECT_FLOAT_EQ(op->progress(), 0.45f);
  EXPECT_FALSE(op->isDone());
  request->document = nlohmann::json{
      {"objects",
       {{{"id", 1},
         {"name", "HallRoot"},
         {"components", {{{"type", "ExtHolder"}, {"fields", {{"m_text", {{"asset", "T"}}}}}}}}}}}};
  // The document is set before this call, because completion is the signal that it can be read.
  request->Complete();
  const int answered = host::Time::frameCount();
  engine.Step();  // read in this end-of-frame phase (0.9)
  EXPECT_FLOAT_EQ(op->progress(), 0.9f);
  EXPECT_FALSE(op->isDone());
  engine.Step();  // activated in a later one
  EXPECT_TRUE(op->isDone());
  // Two steps follow the answer, one that reads the document and one that activates the scene,
  // hence answered + 2. The list also shows that the event fired once.
  EXPECT_EQ(notes, (std::vector<std::string>{"loaded Bundles/Hall " + std::to_string(answered + 2)}));
  auto* root = engine.Find("HallRoot");
  ASSERT_NE(root, nullptr);
  // The path "T" means something only to the resolver registered with the source, so a match shows
  // that the resolver was used for this build.
  EXPECT_EQ(root->GetComponent<ExtHolder>()->m_text, bundleText);

  // A source that fails, or a synchronous load of one that answers later.
  LogCapture errors(host::LogType::Error);
  auto failing = host::SceneManager::LoadSceneAsync("Hall");
  // After this step the source has been asked again, so request points at the new operation and
  // not at the one already completed above.
  engine.Step();
  request->error = "the bundle is damaged";
  request->Complete();
  engine.StepFrames(2);
  // A failed load still finishes, so code waiting on it goes on; the invalid scene is what tells
  // failure from success.
  EXPECT_TRUE(failing->isDone());
  EXPECT_FALSE(failing->scene().IsValid());
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_NE(errors.messages[0].find("the bundle is damaged"), std::string::npos);
  // A synchronous load cannot wait for a later answer, so it gives an invalid scene and an error
  // that names the call to use instead.
  EXPECT_FALSE(host::SceneManager::LoadScene("Hall").IsValid());
  ASSERT_EQ(errors.messages.size(), 2u);
  EXPECT_NE(errors.messages[1].find("LoadSceneAsync"), std::string::npos);
}

// ---- completion callbacks -----------------------------------------------------

TEST(AsyncOperationCallbacks, AddCompletedAnswersATokenThatRemovesTheCallback) {
  auto op = std::make_shared<host::AsyncOperation>();
  std::vector<std::string> calls;
  int first = op->AddCompleted([&](host::AsyncOperation&) { calls.push_back("first"); });
  // Declared before the remover because that callback captures it by reference. It is read only
  // when Complete() runs, after the real token has been stored.
  int second = 0;
  // A callback that removes a later one (its owner went away) keeps it from running.
  op->AddCompleted([&](host::AsyncOperation&) {
    calls.push_back("remover");
    op->RemoveCompleted(second);
  });
  second = op->AddCompleted([&](host::AsyncOperation&) { calls.push_back("second"); });
  int third = op->AddCompleted([&](host::AsyncOperation&) { calls.push_back("third"); });
  // Zero is kept for "nothing to remove", so a registered callback must get another value.
  EXPECT_NE(first, 0);
  EXPECT_NE(second, first);
  op->RemoveCompleted(first);
  // Unknown tokens and zero are ignored, so an owner can remove its callback without first
  // checking whether it still has one.
  op->RemoveCompleted(12345);
  op->RemoveCompleted(0);
  op->Complete();
  // "first" was removed before completion and "second" by the remover during it; the other two run
  // in the order they were added.
  EXPECT_EQ(calls, (std::vector<std::string>{"remover", "third"}));
  op->RemoveCompleted(third);  // after completion: nothing to do
  // A callback added to a finished operation runs at once: nothing to remove.
  EXPECT_EQ(op->AddCompleted([&](host::AsyncOperation&) { calls.push_back("late"); }), 0);
  EXPECT_EQ(calls.back(), "late");
  // A null callback is not stored or called, even on a finished operation, where a real one would
  // run at once.
  EXPECT_EQ(op->AddCompleted(nullptr), 0);
}

// ---- engine-owned routines ----------------------------------------------------

TEST(EngineRoutines, StartCoroutineRunsOnTheEnginesOwnClock) {
  host::ManualClock clock(1.0 / 30.0);
  host::Engine engine(clock);
  // Starting away from zero matters: a wait measured from time 0 instead of from the yield would
  // already be over at 1.5 s.
  engine.StepFrames(45);  // the engine's time is 1.5 s now
  int startFrame = host::Time::frameCount();
  int endedFrame = -1;
  int steps = 0;
  // The counters are parameters rather than captures because a coroutine keeps its parameters in
  // its own frame, while captures stay in the lambda object.
  auto wait = [](int& steps, int& endedFrame) -> host::Routine {
    ++steps;  // the first step runs inside the start call
    co_yield host::WaitForSeconds(1.0f);
    endedFrame = host::Time::frameCount();
  };
  auto c = engine.StartCoroutine(wait(steps, endedFrame));
  EXPECT_EQ(steps, 1);
  EXPECT_TRUE(engine.routines().IsRunning(c));
  // Ten frames more than the wait needs, so the recorded end frame is set by the wait and not by
  // where the stepping stops.
  engine.StepFrames(40);
  // One second at 1/30 s a frame, measured from the step that yielded.
  EXPECT_EQ(endedFrame, startFrame + 30);
  EXPECT_FALSE(engine.routines().IsRunning(c));

  // Yields every frame and never returns, so only StopCoroutine can end it.
  auto forever = []() -> host::Routine {
    for (;;) co_yield nullptr;
  };
  auto f = engine.StartCoroutine(forever());
  engine.StepFrames(2);
  EXPECT_TRUE(engine.routines().IsRunning(f));
  engine.StopCoroutine(f);
  EXPECT_FALSE(engine.routines().IsRunning(f));
}

// ---- component registry modules ------------------------------------------------

class ExtRegistered : public host::Component {
  // Nothing below adds this class by hand; the macro's own registration is what the built-in
  // module check finds.
  HOST_COMPONENT(ExtRegistered, host::Component)
};

// Component classes of a code module, registered by hand as the module's
// static registrations would be.
class ExtModuleWidget : public host::Component {
 public:
  static const host::TypeInfo& StaticType() {
    // A function-local static gives the class a single TypeInfo with a fixed address, which lets
    // types be compared by pointer.
    static const host::TypeInfo info{"ExtModuleWidget", &host::Component::StaticType()};
    return info;
  }
  const host::TypeInfo& GetType() const override { return StaticType(); }
  std::shared_ptr<host::Component> NewInstance() const override { return std::make_shared<ExtModuleWidget>(); }
};

// Another class that claims a name the program already has.
class ExtImpostor : public host::Component {
 public:
  static const host::TypeInfo& StaticType() {
    // The name is deliberately that of ExtRegistered, so adding this class collides by name
    // although the C++ type is different.
    static const host::TypeInfo info{"ExtRegistered", &host::Component::StaticType()};
    return info;
  }
  const host::TypeInfo& GetType() const override { return StaticType(); }
  std::shared_ptr<host::Component> NewInstance() const override { return std::make_shared<ExtImpostor>(); }
};

TEST(ComponentRegistryModules, DuplicateNamesAreRefusedAndModulesTakeTheirTypesAway) {
  using host::ComponentRegistry;
  EXPECT_EQ(ComponentRegistry::ModuleOf("ExtRegistered"), ComponentRegistry::kBuiltInModule);
  // The answer is the id used in the calls below; the name turns up in the error lines.
  const int module = ComponentRegistry::NewModule("HotfixUI");
  {
    // Add() takes no module, so the open scope decides who owns what is registered until the end
    // of the block.
    ComponentRegistry::ModuleScope scope(module);
    EXPECT_TRUE(ComponentRegistry::Add(ExtModuleWidget::StaticType(), [] { return std::make_shared<ExtModuleWidget>(); }));
    // Opened after the successful registration, so the count below covers only the three refusals.
    LogCapture errors(host::LogType::Error);
    // The second registration of a name is an error; the first stays.
    EXPECT_FALSE(ComponentRegistry::Add(ExtImpostor::StaticType(), [] { return std::make_shared<ExtImpostor>(); }));
    EXPECT_FALSE(ComponentRegistry::Add(ExtModuleWidget::StaticType(), [] { return std::make_shared<ExtModuleWidget>(); }));
    EXPECT_FALSE(ComponentRegistry::Add(ExtModuleWidget::StaticType(), nullptr));
    ASSERT_EQ(errors.messages.size(), 3u);
    EXPECT_NE(errors.messages[0].find("'ExtRegistered'"), std::string::npos) << errors.messages[0];
    EXPECT_NE(errors.messages[0].find("HotfixUI"), std::string::npos) << errors.messages[0];
  }
  // Compares the address of the TypeInfo, which the impostor could not match even though its name
  // is equal.
  EXPECT_EQ(ComponentRegistry::Find("ExtRegistered"), &ExtRegistered::StaticType());
  EXPECT_EQ(ComponentRegistry::ModuleOf("ExtModuleWidget"), module);
  // One entry only: the refused calls left neither the impostor's name nor a second widget behind.
  EXPECT_EQ(ComponentRegistry::TypesOf(module), (std::vector<std::string>{"ExtModuleWidget"}));

  host::ManualClock clock;
  host::Engine engine(clock);
  const nlohmann::json doc = {{"objects", {{{"id", 1}, {"name", "W"}, {"components", {{{"type", "ExtModuleWidget"}}}}}}}};
  auto roots = host::BuildDocument(doc);
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_NE(roots[0]->GetComponent<ExtModuleWidget>(), nullptr);

  // Unloading the module removes its registrations, not the program's.
  EXPECT_EQ(ComponentRegistry::RemoveModule(module), 1u);
  EXPECT_EQ(ComponentRegistry::Create("ExtModuleWidget"), nullptr);
  // A name that nobody has registered belongs to module -1.
  EXPECT_EQ(ComponentRegistry::ModuleOf("ExtModuleWidget"), -1);
  // A document naming an unknown component type fails as a whole; the object is not built without
  // the component.
  EXPECT_THROW(host::BuildDocument(doc), host::DocumentError);
  EXPECT_NE(ComponentRegistry::Create("ExtRegistered"), nullptr);
  {
    LogCapture warnings(host::LogType::Warning);
    // The program's own registrations cannot be unloaded: the call removes nothing and leaves a
    // warning.
    EXPECT_EQ(ComponentRegistry::RemoveModule(ComponentRegistry::kBuiltInModule), 0u);
    EXPECT_EQ(warnings.messages.size(), 1u);
  }
  EXPECT_NE(ComponentRegistry::Create("ExtRegistered"), nullptr);
  // The module's names are free again for the next load.
  const int reloaded = ComponentRegistry::NewModule("HotfixUI");
  ComponentRegistry::ModuleScope scope(reloaded);
  EXPECT_TRUE(ComponentRegistry::Add(ExtModuleWidget::StaticType(), [] { return std::make_shared<ExtModuleWidget>(); }));
  // Takes the widget out again, so the shared registry does not keep it after the test.
  EXPECT_EQ(ComponentRegistry::RemoveModule(reloaded), 1u);
}

}  // namespace
