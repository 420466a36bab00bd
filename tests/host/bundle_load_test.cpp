// Loading assets out of bundles: typed loads, sub-assets, the async forms,
// both meanings of Unload, references across bundles, materials and scenes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle_test_support.h"
#include "host/assets/asset.h"
#include "host/assets/asset_bundle.h"
#include "host/assets/bundle_assets.h"
#include "host/assets/resources.h"
#include "host/core/component.h"
#include "host/core/fields.h"
#include "host/platform/log.h"
#include "host/scene/scene_manager.h"

namespace {

using host::AssetBundle;
using host::Object;
using host::bundle_file::kNoEntry;
using host::bundle_test_support::BundleTestBase;
using host::bundle_test_support::Entry;
using host::bundle_test_support::TinyPng;
using host::testing_support::LogCapture;

// Receives asset references from prefab and scene documents, so the tests can see which object a
// reference resolved to.
class BundleTextureHolder : public host::Component {
  HOST_COMPONENT(BundleTextureHolder, host::Component)
 public:
  std::shared_ptr<host::Texture2D> m_tex;
  std::shared_ptr<host::TextAsset> m_text;
  // The names given here are the keys used under "fields" in the JSON documents below.
  void Fields(host::FieldVisitor& f) override {
    f("m_tex", m_tex);
    f("m_text", m_text);
  }
};

// The atlas document lists no sprites; the two counted later come from entries that name the atlas
// as their parent.
const char* const kAtlas = R"({})";
const char* const kStar = R"({"texture": "UI/Icons.png", "rect": [0, 0, 1, 1], "pivot": [0, 1]})";
// Leaves out the pivot, so the default of (0.5, 0.5) can be checked against the star's explicit
// one.
const char* const kMoon = R"({"texture": "UI/Icons.png", "rect": [1, 1, 1, 1]})";

class BundleLoadTest : public BundleTestBase {
 protected:
  // The trailing 2 of the sprite entries is the index of their parent, the atlas, and the final 1
  // makes the readme the main asset. Inserting or moving entries means adjusting both numbers.
  std::shared_ptr<AssetBundle> UiBundle() {
    return Open(PutBundle("ui.ab", "ui.ab",
                          {Entry("UI/Icons.png", "Texture2D", TinyPng()),                 // 0
                           Entry("UI/Readme.txt", "TextAsset", "read me"),                // 1
                           Entry("UI/Icons.spriteatlas.json", "SpriteAtlas", kAtlas),     // 2
                           Entry("star", "Sprite", kStar, 2),                             // 3
                           Entry("moon", "Sprite", kMoon, 2),                             // 4
                           Entry("UI/Config.asset.json", "DataAsset", R"({"speed": 3})")},  // 5
                          1));
  }
};

TEST_F(BundleLoadTest, TypedLoadsTakeOnlyThatTypeOrDerived) {
  auto bundle = UiBundle();
  ASSERT_TRUE(bundle);
  // The type is checked against the entry, so a mismatch gives null and does not spoil the typed
  // load that follows.
  EXPECT_EQ(bundle->LoadAsset<host::TextAsset>("UI/Icons.png"), nullptr);
  auto tex = bundle->LoadAsset<host::Texture2D>("UI/Icons.png");
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->width(), 2);
  // The object name is the file name without folder or extension.
  EXPECT_EQ(tex->Name(), "Icons");
  EXPECT_EQ(bundle->LoadAsset("UI/Icons.png"), tex);  // any type; the same object again
  // A base type accepts the derived asset and returns the one already loaded, not a second object.
  EXPECT_EQ(bundle->LoadAsset<host::Asset>("UI/Icons.png"), tex);
  EXPECT_EQ(bundle->LoadAsset<host::Texture2D>("UI/Readme.txt"), nullptr);
  auto data = bundle->LoadAsset<host::DataAsset>("UI/Config.asset.json");
  ASSERT_TRUE(data);
  EXPECT_EQ(data->data()["speed"], 3);
  EXPECT_EQ(bundle->LoadAsset<host::TextAsset>("UI/Missing.txt"), nullptr);
  // The main asset is the entry at index 1.
  EXPECT_EQ(bundle->mainAsset(), bundle->LoadAsset("UI/Readme.txt"));
}

TEST_F(BundleLoadTest, AnAssetIsFoundByItsPathFileNameOrStemWithoutRegardToCase) {
  auto bundle = UiBundle();
  auto text = bundle->LoadAsset<host::TextAsset>("UI/Readme.txt");
  ASSERT_TRUE(text);
  // The forms vary in case and in how much of the path they give, yet each must lead to the object
  // loaded by its full path.
  for (const char* name : {"ui/readme.TXT", "Readme.txt", "readme", "README"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(bundle->LoadAsset<host::TextAsset>(name), text);
    EXPECT_TRUE(bundle->Contains(name));
  }
  EXPECT_FALSE(bundle->Contains("star"));  // sub-assets are reached through their asset
}

TEST_F(BundleLoadTest, SubAssetsComeWithTheirAssetAndByType) {
  auto bundle = UiBundle();
  // The asset itself comes first, followed by its sub-assets in entry order.
  auto all = bundle->LoadAssetWithSubAssets("UI/Icons.spriteatlas.json");
  ASSERT_EQ(all.size(), 3u);
  auto atlas = host::Cast<host::SpriteAtlas>(all[0]);
  ASSERT_TRUE(atlas);
  EXPECT_EQ(atlas->spriteCount(), 2);
  EXPECT_EQ(all[1]->Name(), "star");
  EXPECT_EQ(all[2]->Name(), "moon");
  // The atlas hands out the same sprite object that the bundle lists, not a copy.
  EXPECT_EQ(atlas->GetSprite("moon"), all[2]);

  // The type filter also applies to the asset itself, so the atlas drops out and two of the three
  // objects remain.
  auto sprites = bundle->LoadAssetWithSubAssets("Icons.spriteatlas.json", host::Sprite::StaticType());
  ASSERT_EQ(sprites.size(), 2u);
  auto star = host::Cast<host::Sprite>(sprites[0]);
  // The sprite's texture is the bundle's own texture object, so a sprite and a direct load share
  // it.
  EXPECT_EQ(star->texture(), bundle->LoadAsset<host::Texture2D>("UI/Icons.png"));
  EXPECT_EQ(star->rect(), (host::Rect{0, 0, 1, 1}));
  EXPECT_EQ(star->pivot(), (host::Vector2{0, 1}));
  EXPECT_EQ(host::Cast<host::Sprite>(sprites[1])->pivot(), (host::Vector2{0.5f, 0.5f}));

  // Asked for as a sprite, the atlas answers its first sprite.
  EXPECT_EQ(bundle->LoadAsset<host::Sprite>("UI/Icons.spriteatlas.json"), star);
  // Loading by type again returns the same sprites in the same order.
  EXPECT_EQ(bundle->LoadAllAssets(host::Sprite::StaticType()), sprites);
  EXPECT_EQ(bundle->LoadAllAssets(host::TextAsset::StaticType()).size(), 1u);
  // Six entries give six objects: sub-assets are included, and none is repeated although they are
  // also reachable through the atlas.
  EXPECT_EQ(bundle->LoadAllAssets().size(), 6u);
}

TEST_F(BundleLoadTest, AsyncLoadsCompleteAtTheEndOfTheNextFrame) {
  auto bundle = UiBundle();
  engine.Step();
  auto one = bundle->LoadAssetAsync("UI/Readme.txt", host::TextAsset::StaticType());
  auto subs = bundle->LoadAssetWithSubAssetsAsync("UI/Icons.spriteatlas.json", host::Sprite::StaticType());
  auto all = bundle->LoadAllAssetsAsync(host::Texture2D::StaticType());
  // A type mismatch is not a failure of the request: it still completes, with a null asset.
  auto wrong = bundle->LoadAssetAsync("UI/Readme.txt", host::Texture2D::StaticType());
  // The request must not complete inside the call, even though the bundle is already open.
  EXPECT_FALSE(one->isDone());
  int doneIn = 0;
  // Records the frame in which completion is announced, to compare it with the frame of the
  // request.
  one->AddCompleted([&](host::AsyncOperation&) { doneIn = engine.time().frameCount; });
  const int asked = engine.time().frameCount;
  engine.Step();
  ASSERT_TRUE(one->isDone());
  // One step is enough, so the request completes in the frame right after the one that made it.
  EXPECT_EQ(doneIn, asked + 1);
  EXPECT_EQ(one->asset(), bundle->LoadAsset("UI/Readme.txt"));
  EXPECT_EQ(subs->allAssets().size(), 2u);
  EXPECT_EQ(all->allAssets().size(), 1u);
  EXPECT_TRUE(wrong->isDone());
  EXPECT_EQ(wrong->asset(), nullptr);
}

TEST_F(BundleLoadTest, AnAsyncLoadOnABundleUnloadedMeanwhileCompletesEmpty) {
  auto bundle = UiBundle();
  // No type is given, so the null result below comes from the unload and not from a type mismatch.
  auto request = bundle->LoadAssetAsync("UI/Readme.txt");
  bundle->Unload(false);
  engine.Step();
  // The request still finishes after the unload, so code waiting for it does not hang.
  ASSERT_TRUE(request->isDone());
  EXPECT_EQ(request->asset(), nullptr);
}

TEST_F(BundleLoadTest, UnloadFalseKeepsLoadedObjectsAliveAndUnloadTrueDestroysThem) {
  auto bundle = UiBundle();
  auto tex = bundle->LoadAsset<host::Texture2D>("UI/Icons.png");
  auto text = bundle->LoadAsset<host::TextAsset>("UI/Readme.txt");
  // Unloading with false closes the bundle but leaves the objects it made usable.
  bundle->Unload(false);
  EXPECT_TRUE(Object::IsAlive(tex.get()));
  EXPECT_TRUE(Object::IsAlive(text.get()));
  EXPECT_EQ(text->text(), "read me");

  // Opened again, the bundle makes new objects; the old ones stay as they are.
  auto again = UiBundle();
  ASSERT_TRUE(again);
  // Objects of the first opening are not taken up again, so a caller may hold two textures made
  // from one entry.
  auto tex2 = again->LoadAsset<host::Texture2D>("UI/Icons.png");
  EXPECT_NE(tex2, tex);
  // Held weakly, so the bundle is the one keeping this object alive until it unloads.
  std::weak_ptr<Object> notHeld = again->LoadAsset("UI/Readme.txt");
  again->Unload(true);
  // Holding a shared pointer keeps the memory, not the object's life: IsAlive is what tells, so a
  // non-null pointer alone does not mean it is usable.
  EXPECT_FALSE(Object::IsAlive(tex2.get()));  // held, and destroyed all the same
  EXPECT_TRUE(notHeld.expired());
  // Unload(true) reaches the objects of its own opening and leaves earlier ones alone.
  EXPECT_TRUE(Object::IsAlive(tex.get()));  // from the first opening
}

TEST_F(BundleLoadTest, PrefabReferencesResolveThroughTheOtherLoadedBundles) {
  // Opened first so that its assets can be found when the prefab of the second bundle is loaded.
  auto common = Open(PutBundle("common.ab", "common.ab",
                               {Entry("Shared/Logo.png", "Texture2D", TinyPng(200, 100, 50)),
                                Entry("Shared/Note.txt", "TextAsset", "from common")}));
  // References give an asset path without naming a bundle. One target lies in the other bundle and
  // one in the prefab's own.
  const std::string doc = R"({"objects": [{"id": 1, "name": "Panel", "components": [
      {"id": 2, "type": "BundleTextureHolder", "fields": {"m_tex": {"asset": "Shared/Logo.png"},
                                                       "m_text": {"asset": "Local/Title.txt"}}}]}]})";
  auto ui = Open(PutBundle("ui.ab", "ui.ab",
                           {Entry("Prefabs/Panel.prefab.json", "Prefab", doc),
                            Entry("Local/Title.txt", "TextAsset", "own")}));
  ASSERT_TRUE(common && ui);
  // The stem leaves out the whole double extension: "Panel" finds Panel.prefab.json.
  auto prefab = ui->LoadAsset<host::Prefab>("Panel");
  ASSERT_TRUE(prefab);
  auto logo = common->LoadAsset<host::Texture2D>("Shared/Logo.png");
  auto go = prefab->Instantiate();
  ASSERT_TRUE(go);
  auto* holder = go->GetComponent<BundleTextureHolder>();
  ASSERT_TRUE(holder);
  // The reference leads to the object that a direct load returns, so both share one texture.
  EXPECT_EQ(holder->m_tex, logo);
  ASSERT_TRUE(holder->m_text);
  EXPECT_EQ(holder->m_text->text(), "own");

  // What the prefab found stays with it after both bundles are unloaded.
  ui->Unload(false);
  common->Unload(false);
  // Instantiating again needs neither bundle, since the resolved reference is kept with the
  // prefab.
  auto copy = prefab->Instantiate();
  EXPECT_EQ(copy->GetComponent<BundleTextureHolder>()->m_tex, logo);
}

TEST_F(BundleLoadTest, PrefabReferencesInACycleEndWithoutLooping) {
  // A refers to B and B back to A. Following references without noting those under way would
  // recurse until the stack ran out.
  const std::string a = R"({"objects": [{"id": 1, "name": "A", "components": [
      {"id": 2, "type": "BundleTextureHolder", "fields": {"m_text": {"asset": "B.prefab.json"}}}]}]})";
  const std::string b = R"({"objects": [{"id": 1, "name": "B", "components": [
      {"id": 2, "type": "BundleTextureHolder", "fields": {"m_text": {"asset": "A.prefab.json"}}}]}]})";
  auto bundle = Open(PutBundle("cycle.ab", "cycle.ab", {Entry("A.prefab.json", "Prefab", a), Entry("B.prefab.json", "Prefab", b)}));
  // Loading must both end and still yield the prefab.
  EXPECT_TRUE(bundle->LoadAsset<host::Prefab>("A"));
}

TEST_F(BundleLoadTest, MaterialsTakeTheirShaderByNameAndFallBackToIt) {
  // The shader supplies a queue, tags and property defaults, which a material falls back on where
  // it sets none of its own.
  const char* shader = R"({"name": "Custom/Glow", "renderQueue": 3000, "tags": {"RenderType": "Transparent",
                            "Queue": "Transparent"}, "properties": {"_Color": [1, 1, 1, 1], "_Glow": [0.5]}})";
  auto shaders = Open(PutBundle("shaders.ab", "shaders.ab", {Entry("Shaders/Glow.shader.json", "Shader", shader)}));
  // Overrides one tag and one colour and leaves the queue and the other values to the shader.
  const char* own = R"({"shader": "Custom/Glow", "tags": {"RenderType": "Opaque"}, "vectors": {"_Color": [1, 0, 0, 1]}})";
  const char* queued = R"({"shader": "Custom/Glow", "renderQueue": 2450})";
  auto mats = Open(PutBundle("mats.ab", "mats.ab",
                             {Entry("Mat/Red.mat.json", "Material", own), Entry("Mat/Queued.mat.json", "Material", queued)}));
  auto red = mats->LoadAsset<host::Material>("Red");
  ASSERT_TRUE(red);
  ASSERT_TRUE(red->shader());
  EXPECT_EQ(red->shader()->Name(), "Custom/Glow");
  // The shader is reachable by the name inside its document, which differs from its path in the
  // bundle.
  EXPECT_EQ(red->shader(), host::Shader::Find("Custom/Glow"));
  EXPECT_EQ(red->renderQueue(), 3000);
  // Both define this tag, and the material's value wins over the shader's "Transparent".
  EXPECT_EQ(red->GetTag("RenderType", true), "Opaque");
  // With true the search goes on into the shader; with false it stops at the material and gives
  // the fallback text.
  EXPECT_EQ(red->GetTag("Queue", true), "Transparent");
  EXPECT_EQ(red->GetTag("Queue", false, "none"), "none");
  EXPECT_EQ(red->GetVector("_Color"), (host::Vector4{1, 0, 0, 1}));
  // A property with one number fills x and leaves the remaining components at 0.
  EXPECT_EQ(red->GetVector("_Glow"), (host::Vector4{0.5f, 0, 0, 0}));
  // A property counts as present when the shader alone defines it.
  EXPECT_TRUE(red->HasProperty("_Glow"));
  EXPECT_FALSE(red->HasProperty("_Other"));
  // A queue set in the material takes precedence over the shader's 3000.
  EXPECT_EQ(mats->LoadAsset<host::Material>("Queued")->renderQueue(), 2450);

  // A material whose shader is nowhere loads without one, with a warning.
  auto lonely = Open(PutBundle("lonely.ab", "lonely.ab", {Entry("M.mat.json", "Material", R"({"shader": "None/Such"})")}));
  // Created after the bundle is open, so the single warning counted below comes from loading the
  // material.
  LogCapture warnings(host::LogType::Warning);
  auto m = lonely->LoadAsset<host::Material>("M");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->shader(), nullptr);
  // With neither a queue of its own nor a shader, the material uses the default.
  EXPECT_EQ(m->renderQueue(), host::Shader::kDefaultRenderQueue);
  EXPECT_EQ(warnings.messages.size(), 1u);
}

TEST_F(BundleLoadTest, APayloadThatIsNotItsTypeLoadsNothingWithAnErrorLine) {
  auto bundle = Open(PutBundle("bad.ab", "bad.ab",
                               {Entry("broken.png", "Texture2D", "not a png"), Entry("broken.prefab.json", "Prefab", "{"),
                                Entry("odd.thing", "NoSuchType", "x"), Entry("ok.txt", "TextAsset", "ok")}));
  ASSERT_TRUE(bundle);
  LogCapture errors(host::LogType::Error);
  EXPECT_EQ(bundle->LoadAsset("broken.png"), nullptr);
  EXPECT_EQ(bundle->LoadAsset("broken.prefab.json"), nullptr);
  EXPECT_EQ(bundle->LoadAsset("odd.thing"), nullptr);
  // Three loads gave null but two error lines were logged, so one kind of failure adds no error
  // line. The count is taken before LoadAllAssets, which tries the entries again.
  EXPECT_EQ(errors.messages.size(), 2u);
  // The bad entries are left out of the result and do not appear as null elements.
  EXPECT_EQ(bundle->LoadAllAssets().size(), 1u);
}

TEST_F(BundleLoadTest, SceneEntriesAreOfferedToTheSceneManagerWhileLoaded) {
  // The scene refers to a texture in the same bundle, to check that references resolve in scenes
  // as they do in prefabs.
  const std::string scene = R"({"objects": [{"id": 1, "name": "FromBundle", "components": [
      {"id": 2, "type": "BundleTextureHolder", "fields": {"m_tex": {"asset": "Level/Ground.png"}}}]}]})";
  auto bundle = Open(PutBundle("level.ab", "level.ab",
                               {Entry("Scenes/Level1.scene", "SceneAsset", scene),
                                Entry("Level/Ground.png", "Texture2D", TinyPng())}));
  ASSERT_TRUE(bundle);
  // Scene entries are listed apart from the assets: a path appears in one of the two lists, not in
  // both.
  EXPECT_EQ(bundle->GetAllScenePaths(), std::vector<std::string>{"Scenes/Level1.scene"});
  EXPECT_EQ(bundle->GetAllAssetNames(), std::vector<std::string>{"Level/Ground.png"});
  EXPECT_FALSE(bundle->isStreamedSceneAssetBundle());
  // A scene cannot be taken as an asset; it has to go through the scene manager.
  EXPECT_EQ(bundle->LoadAsset("Scenes/Level1.scene"), nullptr);

  // The name without folder or extension is enough, as it is for assets.
  auto loaded = host::SceneManager::LoadScene("Level1");
  ASSERT_TRUE(loaded.IsValid());
  auto* go = engine.Find("FromBundle");
  ASSERT_TRUE(go);
  EXPECT_EQ(go->GetComponent<BundleTextureHolder>()->m_tex, bundle->LoadAsset<host::Texture2D>("Level/Ground.png"));

  // Unloading withdraws the scene from the scene manager, so loading it by the same name now fails
  // with an error line.
  bundle->Unload(false);
  LogCapture errors(host::LogType::Error);
  EXPECT_FALSE(host::SceneManager::LoadScene("Level1").IsValid());
  EXPECT_FALSE(errors.messages.empty());
}

TEST_F(BundleLoadTest, DocumentsEverywhereResolveAssetsOfLoadedBundles) {
  auto bundle = UiBundle();
  // Points the resource system at a folder outside the bundle, so this prefab is a plain file.
  host::Resources::SetRoot(dir / "Resources");
  host::testing_support::WriteFile(dir / "Resources/Box.prefab", R"({"objects": [{"id": 1, "name": "Box", "components": [
      {"id": 2, "type": "BundleTextureHolder", "fields": {"m_tex": {"asset": "UI/Icons.png"}}}]}]})");
  auto prefab = host::Resources::Load<host::Prefab>("Box");
  ASSERT_TRUE(prefab);
  auto go = prefab->Instantiate();
  // The file refers to a path that exists in the open bundle, and must receive the bundle's own
  // texture object.
  EXPECT_EQ(go->GetComponent<BundleTextureHolder>()->m_tex, bundle->LoadAsset<host::Texture2D>("UI/Icons.png"));
}

TEST_F(BundleLoadTest, TheSweepOfUnusedAssetsDropsBundleAssetsNobodyHolds) {
  auto bundle = UiBundle();
  // A weak pointer does not count as holding, so the sweep may take this asset although its bundle
  // stays open.
  std::weak_ptr<Object> dropped = bundle->LoadAsset("UI/Readme.txt");
  auto kept = bundle->LoadAsset("UI/Icons.png");
  auto sweep = host::Resources::UnloadUnusedAssets();
  // The sweep runs over frames, so its result is checked after stepping the engine.
  engine.StepFrames(2);
  ASSERT_TRUE(sweep->isDone());
  EXPECT_TRUE(dropped.expired());
  EXPECT_TRUE(Object::IsAlive(kept.get()));
  // The held asset survives the sweep, and the bundle still returns that same object.
  EXPECT_EQ(bundle->LoadAsset("UI/Icons.png"), kept);
  EXPECT_TRUE(bundle->LoadAsset("UI/Readme.txt"));  // made again
}

}  // namespace
