/*
 * Exercises loading of assets from a Resources folder: lookup by path and type, caching,
 * asynchronous loads, unloading and prefab instantiation. Each test writes its files through Put,
 * loads them by a path without extension and compares types, contents or object identity.
 * Asynchronous requests and sweeps of unused assets advance only when the engine is stepped, so
 * those tests count frames. The image decoder and the text decoding are also tested directly on
 * bytes, with PNG input built without the host's encoder.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/assets/asset.h"
#include "host/assets/image_codec.h"
#include "host/assets/resources.h"
#include "host/core/engine.h"
#include "platform_test_support.h"
#include "png_test_support.h"

namespace {

using host::testing_support::LogCapture;
using host::testing_support::TempDir;
using host::testing_support::WriteFile;

// Gives the tests a component that can hold an asset and point at another object. Prefab JSON
// refers to it by this type name and fills its members by the names listed in Fields.
class ResTestHolder : public host::Component {
  HOST_COMPONENT(ResTestHolder, host::Component)
 public:
  // A strong reference: an asset held here must survive a sweep of unused assets.
  std::shared_ptr<host::TextAsset> m_text;
  // A weak reference, which does not keep its target alive.
  host::WeakRef<host::GameObject> m_target;
  int m_count = 0;
  void Fields(host::FieldVisitor& f) override {
    f("m_text", m_text);
    f("m_target", m_target);
    f("m_count", m_count);
  }
};

// A PNG made with zlib alone, independent of the host's encoder.
std::string MakePng(int w, int h, const std::vector<uint8_t>& rgba) {
  // The pixels must hold w * h * 4 bytes, because the scanline builder copies whole rows.
  return host::png_test_support::MakeRgbaPng(static_cast<uint32_t>(w), static_cast<uint32_t>(h), rgba);
}

class ResourcesTest : public ::testing::Test {
 protected:
  // The root is shared by the process, so each test points it at its own folder before loading
  // anything.
  void SetUp() override { host::Resources::SetRoot(dir / "Resources"); }
  void Put(const std::string& rel, const std::string& content) { WriteFile(dir / ("Resources/" + rel), content); }

  // The declaration order counts: the engine is built on the clock, so the clock must be
  // constructed first and destroyed last of the two.
  TempDir dir;
  host::ManualClock clock;
  host::Engine engine{clock};
};

TEST_F(ResourcesTest, LoadsByPathWithoutExtensionAndTypeFollowsExtension) {
  Put("Static/Config/StaticString.txt", "hello");
  // The explicit length is needed because the data contains a zero byte, at which a plain literal
  // would end.
  Put("Bin/Blob.bytes", std::string("\x01\x00\x02", 3));
  Put("Data/Table.json", "{\"a\": 1}");
  Put("Data/Rows.csv", "a,b");
  Put("Data/Doc.xml", "<a/>");
  Put("ManagedAssets/GameConfig.asset", "{\"LoadMode\": 1}");
  Put("Prefabs/Box.prefab", R"({"objects": [{"id": 1, "name": "Box"}]})");
  // The double ending is treated as one extension: the asset is a Prefab named "Ball", not a text
  // asset named "Ball.prefab".
  Put("Prefabs/Ball.prefab.json", R"({"objects": [{"id": 1, "name": "Ball"}]})");
  Put("GameTexture/logo.png", MakePng(1, 1, {1, 2, 3, 4}));
  Put("Ignored/readme.md", "not a resource");

  struct Case {
    const char* path;
    const host::TypeInfo* type;
    const char* name;
  };
  const Case cases[] = {
      {"Static/Config/StaticString", &host::TextAsset::StaticType(), "StaticString"},
      {"Bin/Blob", &host::TextAsset::StaticType(), "Blob"},
      {"Data/Table", &host::TextAsset::StaticType(), "Table"},
      {"Data/Rows", &host::TextAsset::StaticType(), "Rows"},
      {"Data/Doc", &host::TextAsset::StaticType(), "Doc"},
      {"ManagedAssets/GameConfig", &host::DataAsset::StaticType(), "GameConfig"},
      {"Prefabs/Box", &host::Prefab::StaticType(), "Box"},
      {"Prefabs/Ball", &host::Prefab::StaticType(), "Ball"},
      {"GameTexture/logo", &host::Texture2D::StaticType(), "logo"},
      {"Static\\Config\\StaticString", &host::TextAsset::StaticType(), "StaticString"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto asset = host::Resources::Load(c.path);
    ASSERT_NE(asset, nullptr);
    // Compares the address of the type record, so a base or derived type would not pass.
    EXPECT_EQ(&asset->GetType(), c.type);
    EXPECT_EQ(asset->Name(), c.name);
  }
  // The file exists, but its extension belongs to no asset kind.
  EXPECT_EQ(host::Resources::Load("Ignored/readme"), nullptr);
  EXPECT_EQ(host::Resources::Load("Static/Config/StaticString.txt"), nullptr);  // paths carry no extension
  EXPECT_EQ(host::Resources::Load("Static/Config/Missing"), nullptr);
  EXPECT_EQ(host::Resources::Load<host::TextAsset>("Static/Config/StaticString")->text(), "hello");
  EXPECT_EQ(host::Resources::Load<host::DataAsset>("ManagedAssets/GameConfig")->data()["LoadMode"], 1);
  auto blob = host::Resources::Load<host::TextAsset>("Bin/Blob");
  // The zero byte in the middle comes through, so binary content is not cut off as a C string
  // would be.
  EXPECT_EQ(blob->bytes(), (std::vector<uint8_t>{1, 0, 2}));
}

TEST_F(ResourcesTest, TypedLoadsOnlyAnswerThatTypeOrDerived) {
  Put("Both.txt", "text");
  Put("Both.png", MakePng(2, 1, {0, 0, 0, 255, 255, 255, 255, 255}));
  Put("Config.json", "{}");

  EXPECT_NE(host::Resources::Load<host::TextAsset>("Both"), nullptr);
  // Two files share the path "Both", and the requested type decides which one is loaded.
  auto tex = host::Resources::Load<host::Texture2D>("Both");
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(tex->width(), 2);
  // The untyped load takes the first kind in lookup order (.png before .txt).
  EXPECT_EQ(host::Resources::Load("Both"), tex);
  EXPECT_EQ(host::Resources::Load("Both", host::Asset::StaticType()), tex);
  EXPECT_NE(host::Resources::Load<host::TextAsset>("Config"), nullptr);
  // The path exists, but only as a text asset. A load of another type answers null and not an
  // object of the wrong kind.
  EXPECT_EQ(host::Resources::Load<host::Prefab>("Config"), nullptr);
  EXPECT_EQ(host::Resources::Load<host::DataAsset>("Config"), nullptr);
  EXPECT_EQ(host::Resources::Load<host::Texture2D>("Config"), nullptr);
  EXPECT_EQ(host::Resources::Load("Config", host::GameObject::StaticType()), nullptr);
}

TEST_F(ResourcesTest, SecondLoadAnswersTheSameObjectUntilUnloaded) {
  Put("A.txt", "one");
  auto first = host::Resources::Load<host::TextAsset>("A");
  EXPECT_EQ(host::Resources::Load<host::TextAsset>("A"), first);
  EXPECT_EQ(host::Resources::Load("A"), first);

  // The file changes while the first asset is still cached, so seeing "two" later proves that it
  // was read again.
  Put("A.txt", "two");
  host::Resources::UnloadAsset(first);
  // The test still owns a share, so the C++ object exists; it is only marked as destroyed. That
  // share also keeps its address from being reused, which gives the pointer comparison below its
  // meaning.
  EXPECT_FALSE(host::Object::IsAlive(first));
  EXPECT_EQ(host::Resources::CachedCount(), 0u);
  auto second = host::Resources::Load<host::TextAsset>("A");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->text(), "two");

  // Destroyed by other means, the cache reads the file again too.
  host::DestroyImmediate(second.get());
  auto third = host::Resources::Load<host::TextAsset>("A");
  // The cache has to check that its entry is still alive, since nobody told it about this
  // destruction.
  EXPECT_NE(third, second);
  EXPECT_TRUE(host::Object::IsAlive(third));
}

TEST_F(ResourcesTest, UnloadAssetRefusesSceneObjects) {
  LogCapture errors(host::LogType::Error);
  auto go = host::GameObject::Create("keep");
  // Only assets may be unloaded this way. A scene object is left alone, and the error gives its
  // name.
  host::Resources::UnloadAsset(go.get());
  EXPECT_TRUE(host::Object::IsAlive(go));
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_NE(errors.messages[0].find("keep"), std::string::npos);
}

TEST_F(ResourcesTest, PathsNeverLeaveTheResourcesFolder) {
  // The file really exists outside the root, so a null answer means refusal and not a missing
  // file.
  WriteFile(dir / "secret.txt", "secret");
  WriteFile(dir / "Resources/Inside/secret.txt", "inside");
  // Covers climbing out at once, climbing out after entering a folder, an absolute path, a drive
  // letter and the same climbs with backslashes. "Inside/../../secret" steps in once and out
  // twice, which ends beside the root.
  const char* refused[] = {"../secret",   "Inside/../../secret", "/etc/passwd", "C:/Windows/win",
                           "..\\secret", "Inside\\..\\..\\secret"};
  for (const char* path : refused) {
    SCOPED_TRACE(path);
    LogCapture errors(host::LogType::Error);
    EXPECT_EQ(host::Resources::Load(path), nullptr);
    EXPECT_TRUE(host::Resources::LoadAll(path).empty());
    // One error comes from Load and one from LoadAll, so both entry points check the path.
    ASSERT_EQ(errors.messages.size(), 2u);
    EXPECT_NE(errors.messages[0].find("refused path"), std::string::npos);
  }
  EXPECT_EQ(host::Resources::CachedCount(), 0u);
  // Harmless spellings of paths inside are fine.
  EXPECT_NE(host::Resources::Load("./Inside//secret"), nullptr);
}

TEST_F(ResourcesTest, LoadAllCoversTheFolderAndItsSubfoldersByType) {
  Put("UI/a.txt", "a");
  Put("UI/b.png", MakePng(1, 1, {9, 9, 9, 9}));
  Put("UI/Deep/c.txt", "c");
  Put("UI/Deep/notes.md", "ignored");
  Put("Other/d.txt", "d");

  // Generic, because typed and untyped LoadAll return lists of different element types.
  auto names = [](const auto& list) {
    std::vector<std::string> out;
    for (const auto& a : list) out.push_back(a->Name());
    return out;
  };
  // The order is part of the check: c, from the subfolder, comes before a and b although it was
  // written last.
  EXPECT_EQ(names(host::Resources::LoadAll("UI")), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(names(host::Resources::LoadAll<host::TextAsset>("UI")), (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(names(host::Resources::LoadAll<host::Texture2D>("UI")), (std::vector<std::string>{"b"}));
  // The empty path means the whole root: a, b, c and d, with the .md file left out.
  EXPECT_EQ(host::Resources::LoadAll("").size(), 4u);
  EXPECT_TRUE(host::Resources::LoadAll("Missing").empty());
  // A file path answers that asset.
  EXPECT_EQ(names(host::Resources::LoadAll("Other/d")), (std::vector<std::string>{"d"}));
  // The same objects as single loads.
  EXPECT_EQ(host::Resources::LoadAll<host::TextAsset>("UI/Deep").front(), host::Resources::Load("UI/Deep/c"));
}

TEST_F(ResourcesTest, LoadAsyncCompletesOnTheNextFrame) {
  Put("Texts/Hello.txt", "hi");
  auto request = host::Resources::LoadAsync<host::TextAsset>("Texts/Hello");
  auto missing = host::Resources::LoadAsync("Texts/Nothing");
  // Nothing is delivered before a step, even though the file is already there.
  EXPECT_FALSE(request->isDone());
  EXPECT_EQ(request->asset(), nullptr);
  engine.Step();
  ASSERT_TRUE(request->isDone());
  EXPECT_EQ(request->progress(), 1.0f);
  // The request hands out the base type, so the caller has to cast to reach the text.
  EXPECT_EQ(host::Cast<host::TextAsset>(request->asset())->text(), "hi");
  EXPECT_EQ(request->asset(), host::Resources::Load("Texts/Hello"));
  // A missing asset also completes. Callers must test the asset, because isDone alone does not
  // mean that one was found.
  EXPECT_TRUE(missing->isDone());
  EXPECT_EQ(missing->asset(), nullptr);
}

TEST_F(ResourcesTest, LoadAsyncFromARoutineResumesWithTheAsset) {
  Put("Texts/Hello.txt", "hi");
  auto go = host::GameObject::Create("driver");
  auto* holder = go->AddComponent<ResTestHolder>();
  std::vector<int> frames;
  std::string text;
  // The results are passed as reference parameters to locals of the test, which outlive the steps
  // that resume the routine.
  auto routine = [](std::vector<int>& frames, std::string& text) -> host::Routine {
    frames.push_back(host::Time::frameCount());
    auto request = host::Resources::LoadAsync<host::TextAsset>("Texts/Hello");
    // Suspends until the request is done, after which the asset can be used without asking isDone.
    co_yield request;
    frames.push_back(host::Time::frameCount());
    text = host::Cast<host::TextAsset>(request->asset())->text();
  };
  engine.Step();  // frame 1
  // The routine runs up to its first yield inside this call, which is why frame 1 is recorded
  // before any further step.
  holder->StartCoroutine(routine(frames, text));
  engine.StepFrames(3);
  // Asked between frames 1 and 2, done at the end of frame 2, resumed in frame 3.
  EXPECT_EQ(frames, (std::vector<int>{1, 3}));
  EXPECT_EQ(text, "hi");
}

TEST_F(ResourcesTest, UnloadUnusedAssetsDropsOnlyWhatNothingHolds) {
  Put("A.txt", "a");
  Put("B.txt", "b");
  Put("C.txt", "c");
  // Only a weak pointer is kept, so nothing but the cache holds A, and the sweep may drop it.
  std::weak_ptr<host::Object> a = host::Resources::Load("A");
  auto go = host::GameObject::Create("holder");
  auto* holder = go->AddComponent<ResTestHolder>();
  holder->m_text = host::Resources::Load<host::TextAsset>("B");
  // A plain local variable counts as a holder as well, so C must survive.
  auto c = host::Resources::Load("C");
  std::weak_ptr<host::Object> b = holder->m_text;
  ASSERT_EQ(host::Resources::CachedCount(), 3u);

  // Asked between frames: it belongs to frame 1 and sweeps as frame 2 starts.
  auto op = host::Resources::UnloadUnusedAssets();
  EXPECT_FALSE(op->isDone());
  engine.Step();
  EXPECT_FALSE(op->isDone());
  // The first step only finishes the frame of the request; A has to stay until the sweep itself.
  EXPECT_FALSE(a.expired());
  engine.Step();
  EXPECT_TRUE(op->isDone());
  EXPECT_TRUE(a.expired());
  EXPECT_EQ(host::Resources::CachedCount(), 2u);
  // B was neither dropped nor read again: the load gives back the object that the component holds.
  EXPECT_EQ(host::Resources::Load("B"), b.lock());
  EXPECT_EQ(host::Resources::Load("C"), c);

  // A holder destroyed in the frame of the request no longer counts.
  auto* killer = host::GameObject::Create("killer")->AddComponent<ResTestHolder>();
  std::shared_ptr<host::AsyncOperation> op2;
  engine.Step();
  // This lambda is a temporary that is gone before the routine resumes, so captures would dangle.
  // Parameters are stored in the coroutine's own frame, and the operation is handed back through a
  // reference.
  killer->StartCoroutine([](host::GameObject* victim, std::shared_ptr<host::AsyncOperation>& out) -> host::Routine {
    // Waits one frame, so that the destroy and the request both happen inside the next step.
    co_yield nullptr;
    host::Destroy(victim);
    out = host::Resources::UnloadUnusedAssets();
  }(go.get(), op2));
  // The test must give up its own share, or the holder and its reference to B would outlive the
  // destroy.
  go.reset();
  engine.Step();  // destroy and request in this frame
  ASSERT_NE(op2, nullptr);
  EXPECT_FALSE(op2->isDone());
  // The cache still holds B here, because the sweep waits for the start of the following frame.
  EXPECT_FALSE(b.expired());
  engine.Step();
  EXPECT_TRUE(op2->isDone());
  EXPECT_TRUE(b.expired());
  // Only C is left, still held by the local variable.
  EXPECT_EQ(host::Resources::CachedCount(), 1u);
}

TEST_F(ResourcesTest, SweepHandlersRunBeforeTheCacheIsSwept) {
  Put("A.txt", "a");
  std::shared_ptr<host::Object> heldElsewhere = host::Resources::Load("A");
  std::weak_ptr<host::Object> weak = heldElsewhere;
  int runs = 0;
  // If the handler ran after the sweep, A would still have an outside owner at that moment and
  // would stay cached.
  int token = host::Resources::AddSweepHandler([&] {
    ++runs;
    heldElsewhere.reset();  // another cache lets go of its share
  });
  host::Resources::UnloadUnusedAssets();
  // Two steps are needed: one for the frame the request belongs to and one whose start performs
  // the sweep.
  engine.StepFrames(2);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(weak.expired());
  host::Resources::RemoveSweepHandler(token);
  host::Resources::UnloadUnusedAssets();
  engine.StepFrames(2);
  // The second sweep ran without the removed handler, so the count has not moved.
  EXPECT_EQ(runs, 1);
}

TEST_F(ResourcesTest, DecodesARealPngAndEncodesItBack) {
  // Six pixels of four bytes. The blue one has alpha 0 and must still come back blue, so colour
  // may not be multiplied by alpha or cleared on the way.
  const std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0,
                                     10,  20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  Put("GameTexture/small.png", MakePng(3, 2, rgba));
  auto tex = host::Resources::Load<host::Texture2D>("GameTexture/small");
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(tex->width(), 3);
  EXPECT_EQ(tex->height(), 2);
  EXPECT_EQ(tex->pixels(), rgba);
  // Row 1, column 0 starts at byte 1 * 3 * 4 = 12, where the values 10, 20, 30, 40 stand.
  const uint8_t* p = tex->PixelAt(0, 1);  // rows from the top
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{10, 20, 30, 40}));
  // Columns run from 0 to 2, so x = 3 is already outside and gives null, not the first pixel of
  // the next row.
  EXPECT_EQ(tex->PixelAt(3, 0), nullptr);

  auto png = tex->EncodeToPNG();
  auto back = host::DecodePNG(png);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->width, 3);
  EXPECT_EQ(back->rgba, rgba);

  std::string file = dir / "shot.png";
  ASSERT_TRUE(host::WritePNGFile(file, 3, 2, rgba));
  auto onDisk = host::testing_support::ReadFile(file);
  auto again = host::DecodePNG(std::span(reinterpret_cast<const uint8_t*>(onDisk.data()), onDisk.size()));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->rgba, rgba);
  // A 3 x 2 image needs 24 bytes. With 5 the encoder gives an empty result and does not read past
  // the end.
  EXPECT_TRUE(host::EncodePNG(3, 2, std::vector<uint8_t>(5)).empty());
}

TEST_F(ResourcesTest, BrokenFilesLoadNothingAndAreLogged) {
  std::string png = MakePng(4, 4, std::vector<uint8_t>(64, 7));
  Put("Bad/truncated.png", png.substr(0, png.size() / 2));
  // Begins with JPEG marker bytes under a .png name, so the content has to be checked and not just
  // the extension.
  Put("Bad/jpeg.png", "\xFF\xD8\xFF\xE0 not really a jpeg");
  Put("Bad/config.asset", "{ not json");
  // This is valid JSON but has no "objects" list, so the failure comes from the prefab's structure
  // and not from parsing.
  Put("Bad/thing.prefab", R"({"no": "objects"})");
  for (const char* path : {"Bad/truncated", "Bad/jpeg", "Bad/config", "Bad/thing"}) {
    SCOPED_TRACE(path);
    LogCapture errors(host::LogType::Error);
    EXPECT_EQ(host::Resources::Load(path), nullptr);
    // Each failure is reported exactly once, without a second message from an outer layer.
    EXPECT_EQ(errors.messages.size(), 1u);
  }
  EXPECT_EQ(host::Resources::CachedCount(), 0u);
  // A texture keeps its image when new bytes are not a PNG.
  host::Texture2D tex(1, 1);
  EXPECT_FALSE(tex.LoadImage(std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(tex.width(), 1);
  // The 1 x 1 texture still has its 4 bytes, so a failed LoadImage must not touch the old pixels.
  EXPECT_EQ(tex.pixels().size(), 4u);
}

TEST(ImageCodec, OddChunkLayoutsDecodeOrAreRefusedCleanly) {
  const std::vector<uint8_t> rgba = {1, 2, 3, 4, 5, 6, 7, 8};
  std::string png = MakePng(2, 1, rgba);
  // The cuts at 33 below fall right after the header: 8 signature bytes plus a 25-byte chunk made
  // of length 4, type 4, data 13 and checksum 4.
  ASSERT_GT(png.size(), 33u);
  // The span does not own its bytes. A temporary string may be passed, because it lives until the
  // end of the full expression that contains the decode call.
  auto bytes = [](const std::string& s) { return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };

  // An empty image-data chunk right after the header carries nothing.
  std::string withEmpty = png.substr(0, 33) + std::string("\0\0\0\0IDAT\x35\xAF\x06\x1E", 12) + png.substr(33);
  auto image = host::DecodePNG(bytes(withEmpty));
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->rgba, rgba);

  // A chunk announcing more bytes than the file has is refused up front.
  std::string huge = png.substr(0, 33) + std::string("\x7F\xFF\xFF\xF0IDAT", 8) + "xx";
  std::string error;
  EXPECT_FALSE(host::DecodePNG(bytes(huge), &error).has_value());
  EXPECT_EQ(error, "truncated chunk");

  EXPECT_FALSE(host::DecodePNG({}, &error).has_value());
  // Six bytes are fewer than the 8-byte signature, so the decoder has to check the length before
  // comparing.
  EXPECT_FALSE(host::DecodePNG(bytes(png.substr(0, 6))).has_value());
  // Larger than the limit in either direction.
  LogCapture warnings(host::LogType::Warning);
  // The file is well formed and just one pixel too wide, so the limit alone explains the refusal.
  EXPECT_FALSE(host::DecodePNG(bytes(MakePng(host::kMaxImageDimension + 1, 1,
                                             std::vector<uint8_t>((host::kMaxImageDimension + 1) * 4))))
                   .has_value());
  EXPECT_EQ(warnings.messages.size(), 1u);
}

TEST(TextAssetText, DecodesByByteOrderMark) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string text;
  };
  // UTF-32 LE starts with the same FF FE as UTF-16 LE, so the longer mark must be tried first. The
  // pair D83D DE00 combines to U+1F600, while a lone half becomes U+FFFD. A truncated sequence
  // gives one replacement, but the overlong C0 AF gives two. Split literals keep a following
  // letter out of the hex escape.
  const Case cases[] = {
      {"plain UTF-8", {'a', 0xC3, 0xA9}, "a\xC3\xA9"},
      {"UTF-8 BOM dropped", {0xEF, 0xBB, 0xBF, 'h', 'i'}, "hi"},
      {"UTF-16 LE", {0xFF, 0xFE, 'h', 0, 0x2D, 0x4E}, "h\xE4\xB8\xAD"},
      {"UTF-16 BE", {0xFE, 0xFF, 0, 'h', 0x4E, 0x2D}, "h\xE4\xB8\xAD"},
      {"UTF-16 LE surrogate pair", {0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},
      {"UTF-16 lone surrogate", {0xFF, 0xFE, 0x3D, 0xD8, 'a', 0}, "\xEF\xBF\xBD" "a"},
      {"UTF-32 LE", {0xFF, 0xFE, 0, 0, 'x', 0, 0, 0}, "x"},
      {"invalid UTF-8 byte", {'a', 0xFF, 'b'}, "a\xEF\xBF\xBD" "b"},
      {"truncated sequence", {'a', 0xE4, 0xB8}, "a\xEF\xBF\xBD"},
      {"overlong encoding", {0xC0, 0xAF}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"empty", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host::TextAsset asset("t", c.bytes);
    EXPECT_EQ(asset.text(), c.text);
    // Decoding affects only the text; the raw bytes keep the mark and any invalid data.
    EXPECT_EQ(asset.bytes(), c.bytes);
  }
}

TEST_F(ResourcesTest, PrefabCopiesAreIndependentAndPointIntoThemselves) {
  Put("Texts/Label.txt", "label");
  // The reference to id 3 comes before that object in the list, so references can only be resolved
  // once all objects exist. The asset path has no extension, as in a normal load.
  Put("Prefabs/Panel.prefab", R"({"objects": [
      {"id": 1, "name": "Panel", "components": [
        {"id": 2, "type": "ResTestHolder",
         "fields": {"m_target": {"ref": 3}, "m_text": {"asset": "Texts/Label"}, "m_count": 5}}]},
      {"id": 3, "name": "Child", "parent": 1}]})");
  auto prefab = host::Resources::Load<host::Prefab>("Prefabs/Panel");
  ASSERT_NE(prefab, nullptr);
  auto first = prefab->Instantiate();
  auto second = prefab->Instantiate();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(first, second);
  auto* h1 = first->GetComponent<ResTestHolder>();
  auto* h2 = second->GetComponent<ResTestHolder>();
  ASSERT_NE(h1, nullptr);
  ASSERT_NE(h2, nullptr);
  // Both copies come from the same "ref": 3, yet each must point at its own child and not at the
  // other copy's or the prefab's.
  EXPECT_EQ(h1->m_target.Get().get(), first->transform().Find("Child"));
  EXPECT_EQ(h2->m_target.Get().get(), second->transform().Find("Child"));
  EXPECT_EQ(h1->m_count, 5);
  ASSERT_NE(h1->m_text, nullptr);
  EXPECT_EQ(h1->m_text->text(), "label");
  EXPECT_EQ(h1->m_text, h2->m_text);  // the asset is shared, not copied
  // Changing one copy must reach neither its sibling nor the shared prefab data.
  h1->m_count = 9;
  EXPECT_EQ(h2->m_count, 5);
  host::DestroyImmediate(first.get());
  // The second copy's target survives the destruction of the first, which confirms that the two
  // hierarchies share no objects.
  EXPECT_TRUE(host::Object::IsAlive(h2->m_target.Get()));
  // Under a parent.
  auto parent = host::GameObject::Create("Parent");
  auto third = prefab->Instantiate(parent.get());
  EXPECT_EQ(third->transform().parent(), parent.get());
}

}  // namespace
