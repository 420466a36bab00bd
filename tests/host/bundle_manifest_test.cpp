// The bundle manifest asset: bundles, direct and all dependencies, hashes,
// and the refusal of manifests that do not hold together.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle_test_support.h"
#include "host/assets/bundle_assets.h"
#include "host/assets/hash128.h"

namespace {

using host::AssetBundleManifest;
using Names = std::vector<std::string>;

// app.ab reaches common.ab by three paths, a.ab and b.ab depend on each other, and neither of
// these two has a hash. The upper-case hash of app.ab shows that printing turns digits to lower
// case.
const char* const kManifest = R"({"bundles": {
  "app.ab":    {"hash": "00112233445566778899AABBCCDDEEFF", "dependencies": ["ui.ab", "audio.ab"]},
  "ui.ab":     {"hash": "0123456789abcdef0123456789abcdef", "dependencies": ["common.ab", "fonts.ab"]},
  "fonts.ab":  {"hash": "11111111111111111111111111111111", "dependencies": ["common.ab"]},
  "audio.ab":  {"hash": "22222222222222222222222222222222", "dependencies": ["common.ab"]},
  "common.ab": {"hash": "33333333333333333333333333333333"},
  "a.ab": {"dependencies": ["b.ab"]}, "b.ab": {"dependencies": ["a.ab"]}}})";

TEST(BundleManifestTest, AnswersBundlesDependenciesAndHashes) {
  std::string error;
  auto m = AssetBundleManifest::FromJson("AssetBundleManifest", kManifest, &error);
  ASSERT_TRUE(m) << error;
  // Sorted by name, not in the order of the JSON text.
  EXPECT_EQ(m->GetAllAssetBundles(), (Names{"a.ab", "app.ab", "audio.ab", "b.ab", "common.ab", "fonts.ab", "ui.ab"}));
  // Direct dependencies keep the order of their JSON list.
  EXPECT_EQ(m->GetDirectDependencies("app.ab"), (Names{"ui.ab", "audio.ab"}));
  // Each once, every bundle after what it needs.
  EXPECT_EQ(m->GetAllDependencies("app.ab"), (Names{"common.ab", "fonts.ab", "ui.ab", "audio.ab"}));
  EXPECT_EQ(m->GetAllDependencies("common.ab"), Names{});
  EXPECT_EQ(m->GetAllDependencies("a.ab"), Names{"b.ab"});  // a cycle ends where it closes
  // An unknown name answers like a bundle without dependencies, so an empty list does not prove
  // that the bundle exists.
  EXPECT_EQ(m->GetAllDependencies("unknown.ab"), Names{});
  EXPECT_EQ(m->GetAssetBundleHash("app.ab").ToString(), "00112233445566778899aabbccddeeff");
  // A missing hash does not fail the load; it shows only as a hash that is not valid.
  EXPECT_FALSE(m->GetAssetBundleHash("a.ab").isValid());
  EXPECT_FALSE(m->GetAssetBundleHash("unknown.ab").isValid());

  // The written text is compared with a second writing, not with kManifest, whose spacing and
  // upper-case digits need not survive.
  auto again = AssetBundleManifest::FromJson("AssetBundleManifest", m->ToJson(), &error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(again->ToJson(), m->ToJson());
  EXPECT_EQ(again->GetAllDependencies("app.ab"), m->GetAllDependencies("app.ab"));
}

TEST(BundleManifestTest, ALongChainIsWalkedWithoutRecursion) {
  std::string json = R"({"bundles": {)";
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    json += "\"b" + std::to_string(i) + "\": {";
    // The last bundle, b19999, gets an empty object and ends the chain.
    if (i + 1 < n) json += "\"dependencies\": [\"b" + std::to_string(i + 1) + "\"]";
    json += "}";
    json += i + 1 < n ? "," : "";
  }
  json += "}}";
  std::string error;
  auto m = AssetBundleManifest::FromJson("m", json, &error);
  ASSERT_TRUE(m) << error;
  auto all = m->GetAllDependencies("b0");
  // One less than n, because b0 itself is not in its own list.
  ASSERT_EQ(all.size(), static_cast<size_t>(n - 1));
  // The deepest bundle needs nothing and so comes first; b1 needs all the others and comes last.
  EXPECT_EQ(all.front(), "b" + std::to_string(n - 1));
  EXPECT_EQ(all.back(), "b1");
}

TEST(BundleManifestTest, ManifestsThatDoNotHoldTogetherAreRefused) {
  struct Case {
    const char* json;
    const char* reason;
  };
  // Each reason is only a piece of the expected message. A bundle that names itself is refused,
  // although the longer cycle of a.ab and b.ab in kManifest loads.
  const Case cases[] = {
      {"", "not valid JSON"},
      {"[]", "not a JSON object"},
      {R"({"bundle": {}})", "no \"bundles\""},
      {R"({"bundles": {"a": 1}})", "not an object"},
      {R"({"bundles": {"a": {"hash": "xyz"}}})", "32 hexadecimal"},
      {R"({"bundles": {"a": {"hash": 5}}})", "32 hexadecimal"},
      {R"({"bundles": {"a": {"dependencies": "b"}}})", "not a list"},
      {R"({"bundles": {"a": {"dependencies": [1]}}})", "not texts"},
      {R"({"bundles": {"a": {"dependencies": ["a"]}}})", "itself"},
      {R"({"bundles": {"a": {"dependencies": ["b"]}}})", "unknown bundle \"b\""},
      {R"({"bundles": {"": {}}})", "without a name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    std::string error;
    EXPECT_EQ(AssetBundleManifest::FromJson("m", c.json, &error), nullptr);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(BundleManifestTest, HashesParseAndPrintAsThirtyTwoDigits) {
  EXPECT_FALSE(host::Hash128::Parse("0123"));
  // The right length of 32, but g is not a hexadecimal digit.
  EXPECT_FALSE(host::Hash128::Parse("g123456789abcdef0123456789abcdef"));
  auto h = host::Hash128::Parse("FFEEDDCCBBAA99887766554433221100");
  ASSERT_TRUE(h);
  // The first two digits become the first byte, so bytes and text run in the same order.
  EXPECT_EQ(h->bytes[0], 0xFF);
  EXPECT_EQ(h->ToString(), "ffeeddccbbaa99887766554433221100");
  EXPECT_FALSE(host::Hash128{}.isValid());
}

class BundleManifestAssetTest : public host::bundle_test_support::BundleTestBase {};

TEST_F(BundleManifestAssetTest, TheManifestBundleAnswersItsManifestObject) {
  using host::bundle_test_support::Entry;
  // The closing 0 makes the manifest, entry 0, the main entry.
  auto bundle = Open(PutBundle("AssetBundleManifest", "AssetBundleManifest",
                               {Entry("AssetBundleManifest", "AssetBundleManifest", kManifest)}, 0));
  ASSERT_TRUE(bundle);
  auto m = bundle->LoadAsset<AssetBundleManifest>("AssetBundleManifest");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->GetDirectDependencies("ui.ab"), (Names{"common.ab", "fonts.ab"}));
  // Unload(false) closes the bundle but leaves the objects loaded from it alive.
  bundle->Unload(false);
  EXPECT_TRUE(host::Object::IsAlive(m.get()));
}

}  // namespace
