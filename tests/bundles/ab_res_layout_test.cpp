// `hybrid-bundle build --layout res`: what it writes into a local resource
// tree, and the options it refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/assets/bundle_file.h"
#include "tests/bundles/ab_test_support.h"

namespace ab_res_layout_test {

using ab_test_support::ABResFixture;
namespace fs = std::filesystem;

// Runs the `hybrid-bundle` tool as a child process and judges it by the files it leaves or by its
// exit status. The first test goes through the fixture's Build(), which asserts a zero exit, and
// then reads the resource tree. The second puts its own command line together, since it needs the
// tool to fail.
class ABResLayoutTest : public ABResFixture {};

TEST_F(ABResLayoutTest, BundlesLieBelowResWithoutFillerWithManifestAndRelations) {
  // The prefab refers to a text that the spec puts into the other bundle; the dependency checked
  // in the manifest below comes from this.
  Build({{"ui/login/panel.prefab.json", ab_test_support::HolderPrefab("Panel", {"common/words.txt"})},
         {"common/words.txt", "words"}},
        {{"ui/login.ab", {"ui/login/**"}}, {"common.ab", {"common/**"}}});
  const std::string tree = hybrid::CResPath::GetLocalPath("");
  for (const char* file : {"Res/ui/login.ab", "Res/common.ab", "Res/Res", "Res/Res.manifest",
                           "AssetRelation/relation.pb", "AssetRelation_Android/relation.txt"})
    EXPECT_TRUE(fs::is_regular_file(tree + file)) << file;
  const std::string bundle = host::testing_support::ReadFile(tree + "Res/ui/login.ab");
  // Stops the test on a shorter file, where memcmp would read past the end of the string.
  ASSERT_GE(bundle.size(), sizeof host::bundle_file::kMagic);
  EXPECT_EQ(std::memcmp(bundle.data(), host::bundle_file::kMagic, sizeof host::bundle_file::kMagic), 0);
  const auto manifest = nlohmann::json::parse(host::testing_support::ReadFile(tree + "Res/Res.manifest"));
  EXPECT_EQ(manifest["bundles"]["ui/login.ab"]["dependencies"], nlohmann::json::array({"common.ab"}));
  const auto relations = nlohmann::json::parse(host::testing_support::ReadFile(tree + "AssetRelation_Android/relation.txt"));
  // One relation per asset. The size is asserted first because index 1 is read next.
  ASSERT_EQ(relations.size(), 2u);
  EXPECT_EQ(relations[1]["m_szTgtObject"], "ui/login/panel");
}

TEST_F(ABResLayoutTest, OptionsThatDoNotFitTheLayoutAreUsageErrors) {
  host::testing_support::WriteFile(dir_ / "src/a.txt", "a");
  const std::string tool = std::string(HYBRID_BINARY_DIR) + "/hybrid-bundle build --src '" + (dir_ / "src") +
                           "' --out '" + (dir_ / "out") + "' ";
  for (const char* args : {"--hash", "--layout res --no-filler", "--layout res --settings x.json", "--layout other"}) {
    // std::system() gives a wait status, not an exit code, so WIFEXITED must hold before
    // WEXITSTATUS means anything.
    const int rc = std::system((tool + args + " >/dev/null 2>&1").c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2) << args;
  }
  // The options are refused before the output folder is created.
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

}  // namespace ab_res_layout_test
