// The shader lookup over bundles built by hybrid-bundle: the shader list
// (duplicates, extra columns, empty lines), shaders loaded from their bundle
// and cached, the host's lookup before the list arrived and for names the
// list does not serve, unloading, and the other load mode.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/assets/bundle_assets.h"
#include "host/core/engine.h"
#include "host/platform/application.h"
#include "host/platform/log.h"
#include "hybrid/bundles/shader_helper.h"
#include "hybrid/managed_assets/bundle/asset_bundle_web_request_controller.h"
#include "hybrid/managed_assets/bundle/asset_unload_manager.h"
#include "hybrid/managed_assets/config/local_version.h"
#include "hybrid/managed_assets/coroutine/coroutine_root.h"
#include "hybrid/managed_assets/manager/asset_load_manager.h"
#include "hybrid/managed_assets/manager/managed_assets_split.h"
#include "hybrid/managed_assets/resources/resource_pool.h"
#include "tests/managed_assets/bundle_deploy_support.h"

namespace shader_helper_test {

namespace fs = std::filesystem;
using namespace hybrid::ManagedAssets;
using hybrid::ManagedAssetsSplit;
using hybrid::ShaderHelper;
namespace deploy = bundle_deploy_support;

// ShaderHelper and ResourcePool keep static state that outlives a fixture, so both are reset
// before and after every test. A test normally calls Deploy, then InitAndWait, and only then
// expects lookups to go through the shader list.
class ShaderHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::Debug::SetConsoleEnabled(false);
    // The handler captures this fixture, so TearDown has to remove it by token_ before the two
    // message vectors are destroyed.
    token_ = host::Debug::AddHandler([this](const std::string& m, const std::string&, host::LogType t) {
      if (t == host::LogType::Warning) warnings_.push_back(m);
      if (t == host::LogType::Error) errors_.push_back(m);
    });
    deploy::ConfigureFolders(dir_.path());
    ShaderHelper::ResetForTests();
    ResourcePool::ResetForTests();
  }
  void TearDown() override {
    // LoadMode is static and one test switches it. Putting it back first lets the resets below,
    // and the next test, run in the managed mode.
    ManagedAssetsSplit::LoadMode = ManagedAssetsSplit::EMLoadMode::ManagedAssetsMode;
    ShaderHelper::ResetForTests();
    ResourceLoadManager::Destroy();
    ResourcePool::ResetForTests();
    deploy::ResetAssetSystem();
    host::Debug::RemoveHandler(token_);
    host::Debug::SetConsoleEnabled(true);
  }

  // Returns void because the ASSERT macros leave the function without a value. With withList false
  // the two shaders are still built, and only the list file is absent.
  void Deploy(bool withList = true) {
    std::map<std::string, std::string> files = {
        {"Shaders/UIClip.shader.json", R"({"name": "UI/Clip", "renderQueue": 3000})"},
        {"Shaders/Glow.shader.json", R"({"name": "Fx/Glow", "renderQueue": 3100})"}};
    // Four entries and one empty line, with LF and CRLF endings mixed. UI/Clip appears twice with
    // different paths, Fx/Glow carries a third column, and Missing/One names a file that is not
    // among the sources.
    if (withList)
      files["CollectShaderFind.txt"] =
          "UI/Clip|Shaders/UIClip.shader.json\nUI/Clip|Shaders/Glow.shader.json\r\n"
          "Fx/Glow|Shaders/Glow.shader.json|a comment\r\n\nMissing/One|Shaders/None.shader.json\n";
    deploy::WriteSources(dir_.path() / "src", files);
    ASSERT_TRUE(deploy::BuildBundles(dir_.path() / "src", dir_.path() / "packaged/MAB"));
    deploy::WriteSettings(dir_.path(), 2);
    ASSERT_TRUE(AssetLoadManager::Instance()->Prepared());
  }
  // Steps the engine until Init calls back, and returns false if that has not happened after 500
  // steps.
  bool InitAndWait() {
    bool loaded = false;
    ShaderHelper::Init([&] { loaded = true; });
    for (int i = 0; i < 500 && !loaded; ++i) {
      engine_.Step();
      // The engine runs on a manual clock, so the steps alone would pass in almost no real time.
      // The sleep stretches the limit to at least half a second.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return loaded;
  }

  host::testing_support::TempDir dir_;
  host::ManualClock clock_{0.1};
  // Takes clock_, so it must stay declared after it: members are constructed in this order and
  // destroyed in reverse.
  host::Engine engine_{clock_};
  std::vector<std::string> warnings_, errors_;
  int token_ = 0;
};

TEST_F(ShaderHelperTest, ListedShadersComeFromTheirBundleAndAreCachedOthersFromTheHost) {
  Deploy();
  // Shares its name with a listed shader but has queue 2000, so the 3000 expected further down can
  // only come from the bundle's file. The variable also keeps the shader alive for the host's
  // lookup.
  auto builtIn = std::make_shared<host::Shader>("UI/Clip", 2000);
  // Before the list arrived: the host's lookup, not cached.
  EXPECT_EQ(ShaderHelper::Find("UI/Clip"), builtIn);
  EXPECT_TRUE(ShaderHelper::mShaderCache().empty());

  ASSERT_TRUE(InitAndWait());
  EXPECT_TRUE(ShaderHelper::bInit());
  // Four entries give three names, because the two UI/Clip lines collapse into one.
  EXPECT_EQ(ShaderHelper::mShaderPath().size(), 3u);
  EXPECT_EQ(ShaderHelper::TrasnShaderToPath("UI/Clip"), "Shaders/UIClip.shader.json");  // the first copy
  EXPECT_EQ(ShaderHelper::TrasnShaderToPath("Fx/Glow"), "Shaders/Glow.shader.json");
  EXPECT_EQ(ShaderHelper::TrasnShaderToPath("Nothing"), "");
  EXPECT_NE(std::find(warnings_.begin(), warnings_.end(), "Shader:UI/Clip has More then one copy!!"), warnings_.end());

  auto fromBundle = ShaderHelper::Find("UI/Clip");
  ASSERT_NE(fromBundle, nullptr);
  EXPECT_NE(fromBundle, builtIn);
  EXPECT_EQ(fromBundle->renderQueue(), 3000);
  EXPECT_EQ(ShaderHelper::mShaderCache().size(), 1u);
  // The same pointer again shows that the cache answered, not a second load.
  EXPECT_EQ(ShaderHelper::Find("UI/Clip"), fromBundle);
  // Listed but not loadable, and not listed: the host's lookup, uncached.
  EXPECT_EQ(ShaderHelper::Find("Missing/One"), nullptr);
  auto hostOnly = std::make_shared<host::Shader>("Host/Only");
  EXPECT_EQ(ShaderHelper::Find("Host/Only"), hostOnly);
  EXPECT_EQ(ShaderHelper::mShaderCache().size(), 1u);

  ShaderHelper::UnLoad("Host/Only");  // never found through the list: nothing
  EXPECT_EQ(ShaderHelper::mShaderCache().size(), 1u);
  // Unloading by the shader object instead of its name also drops the cache entry, taking the
  // count from 1 to 0.
  ShaderHelper::UnLoad(fromBundle);
  EXPECT_TRUE(ShaderHelper::mShaderCache().empty());
  // A second Init does nothing and does not call back.
  bool again = false;
  ShaderHelper::Init([&] { again = true; });
  // A few frames give a deferred callback the chance to show up before the check.
  engine_.StepFrames(5);
  EXPECT_FALSE(again);
}

TEST_F(ShaderHelperTest, OutsideTheManagedModeTheHostAnswersAndClearAllSaysTheModeIsWrong) {
  Deploy();
  ASSERT_TRUE(InitAndWait());
  // Fills the cache while still in the managed mode, so that the emptiness check after ClearAll
  // has something to prove.
  ASSERT_NE(ShaderHelper::Find("Fx/Glow"), nullptr);
  ManagedAssetsSplit::LoadMode = ManagedAssetsSplit::EMLoadMode::ResourcesMode;
  // UI/Clip is listed and its bundle is deployed, so null here means the list was not consulted.
  EXPECT_EQ(ShaderHelper::Find("UI/Clip"), nullptr);  // no live host shader of that name
  ShaderHelper::ClearAll();
  EXPECT_TRUE(ShaderHelper::mShaderCache().empty());
  ASSERT_FALSE(errors_.empty());
  EXPECT_NE(errors_.back().find("invalid load mode:ResourcesMode"), std::string::npos);
}

TEST_F(ShaderHelperTest, AMissingListStillCallsBackAndLeavesTheHostsLookup) {
  Deploy(false);
  ASSERT_TRUE(InitAndWait());
  EXPECT_TRUE(ShaderHelper::mShaderPath().empty());
  // Created after Init finished and still found, so the fallback asks the host at the time of the
  // call.
  auto builtIn = std::make_shared<host::Shader>("UI/Clip");
  EXPECT_EQ(ShaderHelper::Find("UI/Clip"), builtIn);
}

TEST(ShaderListTest, LinesReadAsNameAndPathInListOrder) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* text;
    Entries entries;
  };
  // CR, LF and CRLF each end a line, and empty lines yield nothing. Columns after the second are
  // dropped, and a missing name or path becomes an empty string, so a lone "|" still gives an
  // entry. Both copies of a repeated name are kept here, since dropping the later one is not the
  // reader's job.
  const std::vector<Case> cases = {
      {"", {}},
      {"\r\n\n\r", {}},
      {"UI/Clip|Shaders/UIClip", {{"UI/Clip", "Shaders/UIClip"}}},
      {"A|a\rB|b\r\nC|c\n", {{"A", "a"}, {"B", "b"}, {"C", "c"}}},
      {"A|a|a comment|more\n", {{"A", "a"}}},
      {"NoPath\n|OnlyPath\n|\n", {{"NoPath", ""}, {"", "OnlyPath"}, {"", ""}}},
      {"A|first\nA|second\n", {{"A", "first"}, {"A", "second"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(ShaderHelper::ReadShaderList(c.text), c.entries) << c.text;
}

}  // namespace shader_helper_test
