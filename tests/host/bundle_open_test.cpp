// Opening bundle files: at an offset, at once and over frames, the
// loaded-bundles registry, and the refusal of damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle_test_support.h"
#include "host/assets/asset.h"
#include "host/assets/asset_bundle.h"
#include "host/assets/bundle_file.h"
#include "host/platform/log.h"

namespace {

using host::AssetBundle;
using host::bundle_file::kNoEntry;
using host::bundle_test_support::BundleBytes;
using host::bundle_test_support::BundleTestBase;
using host::bundle_test_support::Entry;
using host::bundle_test_support::Filler;
using host::bundle_test_support::kFillerLength;
using host::testing_support::LogCapture;
using host::testing_support::WriteFile;

class BundleOpenTest : public BundleTestBase {
 protected:
  // File and bundle name are separate so that two files can carry the same bundle name.
  std::string TextBundle(const std::string& file = "text.ab", const std::string& name = "text.ab") {
    return PutBundle(file, name, {Entry("Config/Hello.txt", "TextAsset", "hello")});
  }
};

TEST_F(BundleOpenTest, OpensAtTheFillerOffsetAndListsTheBundleUntilUnloaded) {
  auto path = TextBundle();
  // Open skips the 30 filler bytes by passing kFillerLength as the offset, and passes 0 as the
  // CRC.
  auto bundle = Open(path);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->bundleName(), "text.ab");
  EXPECT_EQ(bundle->GetAllAssetNames(), std::vector<std::string>{"Config/Hello.txt"});
  auto text = bundle->LoadAsset<host::TextAsset>("Config/Hello.txt");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), "hello");
  // The pointers are compared, so the registry must list this very object and not a second one for
  // the same file.
  EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles(), std::vector<std::shared_ptr<AssetBundle>>{bundle});

  bundle->Unload(false);
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
  // The local shared_ptr still holds the C++ object, but the host counts it as destroyed. Calls on
  // it must stay possible, and a load from it answers null.
  EXPECT_FALSE(host::Object::IsAlive(bundle.get()));
  EXPECT_EQ(bundle->LoadAsset("Config/Hello.txt"), nullptr);
}

TEST_F(BundleOpenTest, TheRegistryKeepsALoadedBundleThatTheCallerDropped) {
  auto path = TextBundle();
  // The pointer that Open returns is gone at the end of this statement, so from here on only the
  // registry keeps the bundle.
  std::weak_ptr<AssetBundle> weak = Open(path);
  ASSERT_FALSE(weak.expired());
  auto listed = AssetBundle::GetAllLoadedAssetBundles();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], weak.lock());
  // The list holds a strong reference too; without this clear the weak pointer could not expire
  // below.
  listed.clear();
  AssetBundle::UnloadAllAssetBundles(false);
  EXPECT_TRUE(weak.expired());
}

TEST_F(BundleOpenTest, WithoutTheOffsetTheFillerIsNotABundle) {
  auto path = TextBundle();
  LogCapture errors(host::LogType::Error);
  // Without the offset, reading starts at the filler, whose bytes fail the check of the magic.
  EXPECT_EQ(AssetBundle::LoadFromFile(path), nullptr);
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_NE(errors.messages[0].find("bad magic"), std::string::npos) << errors.messages[0];
}

TEST_F(BundleOpenTest, ASecondBundleOfTheSameNameIsRefusedWhileTheFirstIsLoaded) {
  // Two different files with one bundle name: the refusal goes by the name inside the bundle, not
  // by the path.
  auto a = TextBundle("a.ab", "same.ab");
  auto b = TextBundle("b.ab", "same.ab");
  auto first = Open(a);
  ASSERT_TRUE(first);
  {
    LogCapture errors(host::LogType::Error);
    EXPECT_EQ(Open(b), nullptr);
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_NE(errors.messages[0].find("already loaded"), std::string::npos);
  }
  // Unloading frees the name, so the file refused above now opens.
  first->Unload(false);
  EXPECT_TRUE(Open(b));
}

TEST_F(BundleOpenTest, AsyncOpenReadsOnAWorkerAndCompletesAtTheEndOfALaterFrame) {
  auto path = TextBundle();
  engine.Step();
  auto request = AssetBundle::LoadFromFileAsync(path, 0, kFillerLength);
  bool called = false;
  request->AddCompleted([&](host::AsyncOperation&) {
    called = true;
    // The bundle is already in the registry when the callback runs.
    EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles().size(), 1u);
  });
  EXPECT_FALSE(request->isDone());
  // Never in the frame it was asked in, however fast the read.
  for (int i = 0; i < 200 && AssetBundle::GetAllLoadedAssetBundles().empty(); ++i) std::this_thread::yield();
  // No Step has run since the request was made, so it must still be open even if the worker has
  // finished reading.
  EXPECT_FALSE(request->isDone());
  const int asked = engine.time().frameCount;
  int frames = 0;
  // The manual clock does not wait for the worker, so many frames may pass before the read is
  // done. The limit turns a stuck request into a failure instead of an endless loop.
  while (!request->isDone() && frames < 100000) {
    engine.Step();
    ++frames;
  }
  ASSERT_TRUE(request->isDone());
  EXPECT_GT(engine.time().frameCount, asked);
  EXPECT_TRUE(called);
  ASSERT_TRUE(request->assetBundle());
  EXPECT_EQ(request->assetBundle()->bundleName(), "text.ab");
  EXPECT_FLOAT_EQ(request->progress(), 1.0f);
}

TEST_F(BundleOpenTest, ReadingTheBundleOfAnUnfinishedRequestFinishesItAtOnce) {
  auto path = TextBundle();
  auto request = AssetBundle::LoadFromFileAsync(path, 0, kFillerLength);
  int calls = 0;
  request->AddCompleted([&](host::AsyncOperation&) { ++calls; });
  // No Step runs here: asking for the bundle finishes the request on the spot, callback included.
  auto bundle = request->assetBundle();
  ASSERT_TRUE(bundle);
  EXPECT_TRUE(request->isDone());
  EXPECT_EQ(calls, 1);
  // Later frames must not complete the request a second time, which would call back again or
  // register another bundle.
  engine.StepFrames(3);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles().size(), 1u);
}

TEST_F(BundleOpenTest, AsyncOpenOfAMissingFileCompletesEmptyWithAnErrorLine) {
  LogCapture errors(host::LogType::Error);
  auto request = AssetBundle::LoadFromFileAsync(dir / "missing.ab", 0, kFillerLength);
  // A failed read still completes the request, with a null bundle; otherwise whoever waits on
  // isDone would wait forever.
  for (int i = 0; i < 100000 && !request->isDone(); ++i) engine.Step();
  ASSERT_TRUE(request->isDone());
  EXPECT_EQ(request->assetBundle(), nullptr);
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_NE(errors.messages[0].find("missing.ab"), std::string::npos);
}

TEST_F(BundleOpenTest, ManyAsyncOpensStartedInOneFrameAllComplete) {
  std::vector<std::shared_ptr<host::AssetBundleCreateRequest>> requests;
  for (int i = 0; i < 40; ++i) {
    // Each bundle needs its own name, since a second one of the same name is refused while the
    // first is loaded.
    auto name = "b" + std::to_string(i) + ".ab";
    requests.push_back(AssetBundle::LoadFromFileAsync(TextBundle(name, name), 0, kFillerLength));
  }
  auto allDone = [&] {
    for (auto& r : requests)
      if (!r->isDone()) return false;
    return true;
  };
  // Polls isDone only. Reading assetBundle() here would finish a request at once and hide one that
  // never completes by frames.
  for (int i = 0; i < 100000 && !allDone(); ++i) engine.Step();
  ASSERT_TRUE(allDone());
  for (auto& r : requests) EXPECT_TRUE(r->assetBundle());
  EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles().size(), 40u);
}

TEST_F(BundleOpenTest, ANonZeroCrcMustMatch) {
  auto bytes = BundleBytes("crc.ab", {Entry("a.txt", "TextAsset", "x")});
  // The CRC covers the bundle's bytes alone, without the filler in front.
  const uint32_t crc = host::bundle_file::Crc32(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  WriteFile(dir / "crc.ab", Filler() + bytes);
  {
    LogCapture errors(host::LogType::Error);
    // One off from the true value, so the mismatch is the only reason to refuse; the same file
    // opens below with the right CRC.
    EXPECT_EQ(AssetBundle::LoadFromFile(dir / "crc.ab", crc + 1, kFillerLength), nullptr);
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_NE(errors.messages[0].find("CRC"), std::string::npos);
  }
  EXPECT_TRUE(AssetBundle::LoadFromFile(dir / "crc.ab", crc, kFillerLength));
}

// Little-endian writes into a bundle's bytes, to damage one field.
void Poke32(std::string& b, size_t at, uint32_t v) {
  // Lowest byte first: 0xFFFFFFF0 is stored as F0 FF FF FF. The caller must keep at + 4 within the
  // string.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
void Poke64(std::string& b, size_t at, uint64_t v) {
  // 1ull << 40, for example, sets only the byte at + 5 to 1 and the other seven to 0.
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

TEST_F(BundleOpenTest, DamagedFilesAreRefusedWithTheirReasonAndNothingIsReserved) {
  // Two entries, so that a name can be duplicated and indexes other than 0 and 1 lie outside.
  const std::string good = BundleBytes("d.ab", {Entry("a.txt", "TextAsset", "abc"), Entry("b.txt", "TextAsset", "d")});
  // Offsets in the good bundle: fixed header 36 + name "d.ab" = 40; first
  // entry: name length at 40, "a.txt" at 44, type length at 49, "TextAsset"
  // at 53, parent at 62, flags at 66, offset at 70, size at 78.
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  };
  // Each change works on a fresh copy, so a case carries only its own damage.
  auto with = [&](auto change) {
    std::string b = good;
    change(b);
    return b;
  };
  // The header pokes hit the version at 8, flags at 12, total size at 16, entry count at 24, main
  // entry at 28 and name length at 32. The cut at 60 falls inside the first type name, bytes 53 to
  // 61. A payload size of ~0ull makes offset plus size wrap around to offset - 1, so a check that
  // simply adds the two would let it pass.
  std::vector<Case> cases = {
      {"empty file", "", "truncated bundle header"},
      {"a few bytes", good.substr(0, 10), "truncated bundle header"},
      {"cut in the table", good.substr(0, 60), "truncated bundle"},
      {"cut in the payloads", good.substr(0, good.size() - 1), "truncated bundle"},
      {"bad magic", with([](std::string& b) { b[0] = 'X'; }), "bad magic"},
      {"future version", with([](std::string& b) { Poke32(b, 8, 2); }), "version 2"},
      {"unknown flags", with([](std::string& b) { Poke32(b, 12, 1); }), "flags"},
      {"size beyond the file", with([](std::string& b) { Poke64(b, 16, 1ull << 40); }), "truncated bundle"},
      {"huge entry count", with([](std::string& b) { Poke32(b, 24, 0xFFFFFFF0u); }), "does not fit"},
      {"main entry outside", with([](std::string& b) { Poke32(b, 28, 7); }), "main entry"},
      {"huge bundle name", with([](std::string& b) { Poke32(b, 32, 0x7FFFFFFFu); }), "bundle name"},
      {"huge entry name", with([](std::string& b) { Poke32(b, 40, 0x7FFFFFFFu); }), "name runs past"},
      {"payload beyond the end", with([&](std::string& b) { Poke64(b, 70, good.size()); }), "outside the bundle"},
      {"payload size overflows", with([](std::string& b) { Poke64(b, 78, ~0ull); }), "outside the bundle"},
      {"payload inside the table", with([](std::string& b) { Poke64(b, 70, 8); }), "outside the bundle"},
      {"parent outside", with([](std::string& b) { Poke32(b, 62, 9); }), "parent"},
      {"own parent", with([](std::string& b) { Poke32(b, 62, 0); }), "parent"},
      {"control character in a name", with([](std::string& b) { b[44] = '\n'; }), "invalid name"},
      {"duplicate names", with([](std::string& b) { b[b.find("b.txt")] = 'a'; }), "duplicate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The offsets above count from the start of the bundle, after the filler. For the empty case
    // the file is filler only and the offset equals its size, which is reported as a truncated
    // header and not as an offset beyond the file.
    WriteFile(dir / "damaged.ab", Filler() + c.bytes);
    LogCapture errors(host::LogType::Error);
    EXPECT_EQ(Open(dir / "damaged.ab"), nullptr);
    // Counted before the load from memory, which runs under the same capture.
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_NE(errors.messages[0].find("damaged.ab"), std::string::npos) << errors.messages[0];
    EXPECT_NE(errors.messages[0].find(c.reason), std::string::npos) << errors.messages[0];
    // The same bytes in memory are refused the same way.
    EXPECT_EQ(AssetBundle::LoadFromMemory(std::vector<uint8_t>(c.bytes.begin(), c.bytes.end())), nullptr);
  }
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
  WriteFile(dir / "good.ab", Filler() + good);
  // The good bundle has the same name, d.ab, as the damaged ones; a name left reserved by a
  // refused open would make this one fail.
  EXPECT_TRUE(Open(dir / "good.ab"));
}

TEST_F(BundleOpenTest, AsyncOpenRefusesADamagedFileLikeTheSyncOne) {
  std::string bytes = BundleBytes("d.ab", {Entry("a.txt", "TextAsset", "abc")});
  Poke32(bytes, 24, 0xFFFFFFF0u);  // an entry count no file of this size can hold
  WriteFile(dir / "damaged.ab", Filler() + bytes);
  LogCapture errors(host::LogType::Error);
  auto request = AssetBundle::LoadFromFileAsync(dir / "damaged.ab", 0, kFillerLength);
  for (int i = 0; i < 100000 && !request->isDone(); ++i) engine.Step();
  ASSERT_TRUE(request->isDone());
  // Read only after isDone, so the refusal has come through the frames and not through a forced
  // finish.
  EXPECT_EQ(request->assetBundle(), nullptr);
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_NE(errors.messages[0].find("does not fit"), std::string::npos) << errors.messages[0];
}

TEST_F(BundleOpenTest, AnOffsetBeyondTheFileIsRefused) {
  auto path = TextBundle();
  LogCapture errors(host::LogType::Error);
  // 1u << 20 is 1,048,576 bytes, far past the end of this small file.
  EXPECT_EQ(AssetBundle::LoadFromFile(path, 0, 1u << 20), nullptr);
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_NE(errors.messages[0].find("beyond"), std::string::npos);
}

}  // namespace
