// The facade of the asset system as start-up code calls it: the unload
// tuning, OnAssetLoadModuleInited chaining the shader lookup in every mode
// (the remote mode against the development server, with downloads that fail
// once or for good), the entry template loaded by its extension-less path,
// and asynchronous loads whose bundle fails calling back exactly once
// without a negative count.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "devserver/dev_server.h"
#include "devserver/dev_server_options.h"
#include "devserver/fault.h"
#include "host/assets/asset.h"
#include "host/core/engine.h"
#include "host/platform/application.h"
#include "host/platform/log.h"
#include "hybrid/bundles/shader_helper.h"
#include "hybrid/managed_assets/bundle/asset_bundle_target.h"
#include "hybrid/managed_assets/bundle/asset_bundle_web_request_controller.h"
#include "hybrid/managed_assets/bundle/asset_unload_manager.h"
#include "hybrid/managed_assets/config/local_version.h"
#include "hybrid/managed_assets/coroutine/coroutine_root.h"
#include "hybrid/managed_assets/manager/asset_load_manager.h"
#include "hybrid/managed_assets/manager/managed_assets_split.h"
#include "hybrid/managed_assets/resources/resource_pool.h"
#include "tests/managed_assets/bundle_deploy_support.h"

namespace managed_assets_split_test {

namespace fs = std::filesystem;
using namespace hybrid::ManagedAssets;
using hybrid::ManagedAssetsSplit;
using hybrid::ShaderHelper;
namespace deploy = bundle_deploy_support;

// The object's name matters here: the tests compare the loaded prefab or its instance with it.
const char* kEntry = R"({"objects": [{"id": 1, "name": "LoadResSetIInitState", "components": []}]})";

// The asset system keeps its state in singletons and static tables, so it is reset around each
// test. Otherwise bundles, shader paths or cached resources of one mode would be found by a test
// of another.
class ManagedAssetsSplitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::Debug::SetConsoleEnabled(false);
    // The handler captures this, so TearDown has to remove it by its token before the fixture is
    // gone.
    token_ = host::Debug::AddHandler([this](const std::string& m, const std::string&, host::LogType t) {
      if (t == host::LogType::Error || t == host::LogType::Warning) problems_.push_back(m);
    });
    deploy::ConfigureFolders(dir_.path());
    ShaderHelper::ResetForTests();
    ResourcePool::ResetForTests();
  }
  void TearDown() override {
    // The server exists only in tests that called ServeRemote; for the local modes the pointer is
    // null.
    if (server_) server_->Stop();
    ShaderHelper::ResetForTests();
    ResourceLoadManager::Destroy();
    ResourcePool::ResetForTests();
    deploy::ResetAssetSystem();
    host::Debug::RemoveHandler(token_);
    host::Debug::SetConsoleEnabled(true);
  }

  void Sources() {
    // Each line of the shader list has the form name|path, and the path part is what the lookup by
    // shader name returns later.
    deploy::WriteSources(dir_.path() / "src", {{"LoadResSetIInitState.prefab.json", kEntry},
                                               {"CollectShaderFind.txt", "UI/Clip|Shaders/Clip.shader.json\n"},
                                               {"Shaders/Clip.shader.json", R"({"name": "UI/Clip"})"},
                                               {"UI/Main.txt", "main text"}});
  }
  // Serves bundles built for a remote root from the development server.
  void ServeRemote(const std::vector<std::string>& faults) {
    Sources();
    // The bundles go into tree/mab while the server's root is tree, which is why the settings
    // point to /mab.
    ASSERT_TRUE(deploy::BuildBundles(dir_.path() / "src", dir_.path() / "tree/mab", "--no-filler"));
    devserver::DevServerOptions o;
    o.root = dir_.path() / "tree";
    // A rule is a name pattern, a colon and the fault: "*AssetBundleManifest:fail=1,status=500"
    // answers the first request for the manifest with status 500 and serves the later ones.
    for (const auto& f : faults) o.faults.push_back(devserver::FaultRule::Parse(f));
    server_ = std::make_unique<devserver::DevServer>(o);
    server_->Start();
    deploy::WriteSettings(dir_.path(), 4, server_->UrlOf("/mab"));
  }
  bool StepUntil(const std::function<bool()>& done) { return deploy::StepUntil(engine_, done); }
  static int MinReferenceCount() {
    // Starting from 0 makes the result negative exactly when some count is below zero; with no
    // targets at all it is 0.
    int least = 0;
    for (const auto& [path, target] : AssetBundleTarget::AssetBundleTargets())
      least = std::min(least, target->referenceCount);
    return least;
  }

  // Members are destroyed in reverse order, so the server and the engine go before the clock and
  // the temporary folder that they use.
  host::testing_support::TempDir dir_;
  host::ManualClock clock_{0.1};
  host::Engine engine_{clock_};
  std::unique_ptr<devserver::DevServer> server_;
  std::vector<std::string> problems_;
  int token_ = 0;
};

TEST_F(ManagedAssetsSplitTest, AnEmptyCallbackIsAnArgumentError) {
  deploy::WriteSettings(dir_.path(), 1);
  // The error is caught by hand because its text is checked along with its type.
  try {
    ManagedAssetsSplit::OnAssetLoadModuleInited(nullptr);
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "dgInitSuc is null");
  }
}

TEST_F(ManagedAssetsSplitTest, InTheResourceModeTheTuningIsSetAndTheShaderListCallsBack) {
  deploy::WriteSettings(dir_.path(), 1);
  // In this mode loose files under data/Resources are read, and the list names the shader without
  // its extension.
  host::testing_support::WriteFile((dir_.path() / "data/Resources/CollectShaderFind.txt").string(),
                                   "UI/Clip|Shaders/Clip\n");
  host::testing_support::WriteFile((dir_.path() / "data/Resources/LoadResSetIInitState.prefab.json").string(), kEntry);
  int inited = 0;
  ManagedAssetsSplit::OnAssetLoadModuleInited([&] { ++inited; });
  // The tuning is in place as soon as the call returns, before a single engine step.
  EXPECT_EQ(AssetLoadManager::Instance()->minUnloadAssetCounter, 60);
  EXPECT_EQ(AssetLoadManager::Instance()->unloadPaddingTime, 10.0f);
  EXPECT_EQ(AssetUnloadManager::Instance()->maxUnloadPerFrame, 1.0f);
  ASSERT_TRUE(StepUntil([&] { return inited > 0; }));
  // The extra steps would expose a second callback.
  engine_.StepFrames(3);
  EXPECT_EQ(inited, 1);
  EXPECT_EQ(ShaderHelper::TrasnShaderToPath("UI/Clip"), "Shaders/Clip");

  auto entry = ManagedAssetsSplit::LoadAsset("LoadResSetIInitState");
  ASSERT_NE(entry, nullptr);
  auto go = entry->Instantiate();
  ASSERT_NE(go, nullptr);
  EXPECT_EQ(go->Name(), "LoadResSetIInitState");
  ManagedAssetsSplit::UnloadAsset("LoadResSetIInitState");
  // After the unload the pool must no longer hold the template; a leftover entry would be returned
  // here.
  EXPECT_EQ(ResourcePool::GetAssetFromCache("LoadResSetIInitState", host::Prefab::StaticType(), true), nullptr);
}

TEST_F(ManagedAssetsSplitTest, InABundleModeTheEntryTemplateLoadsByItsPathWithoutExtension) {
  Sources();
  ASSERT_TRUE(deploy::BuildBundles(dir_.path() / "src", dir_.path() / "packaged/MAB"));
  deploy::WriteSettings(dir_.path(), 2);
  int inited = 0;
  ManagedAssetsSplit::OnAssetLoadModuleInited([&] { ++inited; });
  ASSERT_TRUE(StepUntil([&] { return inited > 0; }));
  // Here the list was written with the full file name, so the lookup returns the path with its
  // extension, unlike in the resource mode.
  EXPECT_EQ(ShaderHelper::TrasnShaderToPath("UI/Clip"), "Shaders/Clip.shader.json");
  // The bundle holds the file as LoadResSetIInitState.prefab.json, yet start-up code asks for it
  // by the bare name.
  auto entry = ManagedAssetsSplit::LoadAsset("LoadResSetIInitState");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Name(), "LoadResSetIInitState");
  ASSERT_NE(hybrid::ShaderHelper::Find("UI/Clip"), nullptr);
}

TEST_F(ManagedAssetsSplitTest, RemoteStartUpCallsBackAfterAFailedThenRetriedManifestDownload) {
  ServeRemote({"*AssetBundleManifest:fail=1,status=500"});
  int inited = 0;
  ManagedAssetsSplit::OnAssetLoadModuleInited([&] { ++inited; });
  // The manifest has to be downloaded first, so the callback cannot have run inside the call.
  EXPECT_EQ(inited, 0);
  ASSERT_TRUE(StepUntil([&] { return inited > 0; }));
  engine_.StepFrames(3);
  EXPECT_EQ(inited, 1);
  EXPECT_TRUE(AssetLoadManager::Instance()->Prepared());
  // A synchronous load never waits for a download: it answers once the
  // bundle is in.
  EXPECT_EQ(ManagedAssetsSplit::LoadAsset("LoadResSetIInitState"), nullptr);
  // Asking again after each step is how a synchronous caller gets a remote asset: null until the
  // download is over, then the asset.
  ASSERT_TRUE(StepUntil([&] { return ManagedAssetsSplit::LoadAsset("LoadResSetIInitState") != nullptr; }));
}

TEST_F(ManagedAssetsSplitTest, RemoteStartUpCallsBackOnceEvenWhenBothDownloadsFailForGood) {
  // Ninety-nine failures outlast the retries, so both downloads are given up.
  ServeRemote({"*AssetBundleManifest:fail=99,status=500", "*versioninfo.ab:fail=99,status=404"});
  int inited = 0;
  ManagedAssetsSplit::OnAssetLoadModuleInited([&] { ++inited; });
  ASSERT_TRUE(StepUntil([&] { return inited > 0; }));
  engine_.StepFrames(3);
  EXPECT_EQ(inited, 1);
  // The callback alone does not mean that bundles can be loaded; Prepared tells the two outcomes
  // apart.
  EXPECT_FALSE(AssetLoadManager::Instance()->Prepared());
  // Loads find no bundles and complete empty, calling back once.
  int calls = 0;
  // The pointer starts out non-null, so a null at the end must have come from the callback.
  std::shared_ptr<AssetArray> got = std::make_shared<AssetArray>();
  AssetLoadManager::Instance()->LoadAssetsAsync("UI/Main.txt", host::TextAsset::StaticType(), true,
                                                [&](const std::shared_ptr<AssetArray>& a) {
                                                  ++calls;
                                                  got = a;
                                                });
  ASSERT_TRUE(StepUntil([&] { return calls > 0; }));
  engine_.StepFrames(3);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(got, nullptr);
}

TEST_F(ManagedAssetsSplitTest, AnAsyncLoadWhoseRemoteBundleFailsCallsBackOnceAndNoCountGoesNegative) {
  ServeRemote({"*ui.ab:fail=99,status=503", "*collectshaderfind*:reset=10"});
  int inited = 0;
  ManagedAssetsSplit::OnAssetLoadModuleInited([&] { ++inited; });
  ASSERT_TRUE(StepUntil([&] { return inited > 0; }));  // the shader list's bundle broke off: still called back
  ASSERT_TRUE(AssetLoadManager::Instance()->Prepared());
  int calls = 0, bothCalls = 0;
  std::shared_ptr<AssetArray> got = std::make_shared<AssetArray>();
  auto& manager = *AssetLoadManager::Instance();
  manager.LoadAssetsAsync("UI/Main.txt", host::TextAsset::StaticType(), true, [&](const std::shared_ptr<AssetArray>& a) {
    ++calls;
    got = a;
  });
  // This second request is in flight together with the first, and each must report its own failure
  // once.
  manager.LoadAllAssetsAsync("UI", host::TextAsset::StaticType(), true, [&](const auto&) { ++bothCalls; });
  ASSERT_TRUE(StepUntil([&] { return calls > 0 && bothCalls > 0; }));
  engine_.StepFrames(5);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(bothCalls, 1);
  EXPECT_EQ(got, nullptr);
  EXPECT_GE(MinReferenceCount(), 0);
  // Asking again answers the completed (empty) list at once.
  manager.LoadAssetsAsync("UI/Main.txt", host::TextAsset::StaticType(), true, [&](const auto&) { ++calls; });
  // No step lies between the request and this check, so the callback ran inside the call.
  EXPECT_EQ(calls, 2);
  ResourceLoadManager::Instance()->UnloadAllAssets();
  manager.unloadPaddingTime = 0.5f;
  // Thirty steps of 0.1 s pass the shortened padding time of 0.5 s, so the unload pass has run
  // over the released lists; releasing a failed load must not take off a count it never added.
  engine_.StepFrames(30);
  EXPECT_GE(MinReferenceCount(), 0);
}

}  // namespace managed_assets_split_test
