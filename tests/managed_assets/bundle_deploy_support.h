// A deployment of the asset system for tests: source assets written to a
// folder, bundles built from them by the hybrid-bundle program (with the
// manifest bundle and the version index), the settings asset of a load
// mode, and the host's folders pointing into the test's temporary folder;
// the frame stepping of the tests and the reset of the asset system's
// singletons after each.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "host/assets/asset_bundle.h"
#include "host/assets/resources.h"
#include "host/core/engine.h"
#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "hybrid/managed_assets/bundle/asset_bundle_loader.h"
#include "hybrid/managed_assets/bundle/asset_bundle_target.h"
#include "hybrid/managed_assets/bundle/asset_bundle_web_request_controller.h"
#include "hybrid/managed_assets/bundle/asset_unload_manager.h"
#include "hybrid/managed_assets/config/game_config.h"
#include "hybrid/managed_assets/config/local_version.h"
#include "hybrid/managed_assets/coroutine/coroutine_root.h"
#include "hybrid/managed_assets/manager/asset_load_manager.h"
#include "tests/host/platform_test_support.h"

namespace bundle_deploy_support {

namespace fs = std::filesystem;

// Points the host at dir/{data,packaged,persistent,cache}.
inline void ConfigureFolders(const fs::path& dir) {
  host::AppSettings s;
  s.dataPath = (dir / "data").string();
  s.streamingAssetsPath = (dir / "packaged").string();
  s.persistentDataPath = (dir / "persistent").string();
  s.temporaryCachePath = (dir / "cache").string();
  host::Application::Configure(s);
  host::Resources::SetRoot((dir / "data/Resources").string());
  hybrid::ManagedAssets::GameConfig::ResetPathsForTests();
}

// The settings asset of load mode `mode`, extra members appended as JSON.
inline void WriteSettings(const fs::path& dir, int mode, const std::string& remote = "",
                          const std::string& extraMembers = "") {
  std::string json = R"({"ResourcesLoadModeRuntime": )" + std::to_string(mode) +
                     R"(, "Version": "1.2.3", "DownloadTryTimes": 1, "RemoteURL": ")" + remote + "\"";
  if (!extraMembers.empty()) json += ", " + extraMembers;
  json += "}";
  host::testing_support::WriteFile((dir / "data/Resources/ManagedAssets/GameConfig.json").string(), json);
  hybrid::ManagedAssets::AssetBundleLoader::SetCurrentLoadModeForTests(
      static_cast<hybrid::ManagedAssets::ResourcesLoadMode>(mode));
}

// Writes {relative path: contents} below `src`.
inline void WriteSources(const fs::path& src, const std::map<std::string, std::string>& files) {
  for (const auto& [rel, text] : files) host::testing_support::WriteFile((src / rel).string(), text);
}

// Runs hybrid-bundle build; false (with the reason as a test failure) when
// it fails. `extra` is appended to the command line (--no-filler, --spec).
inline bool BuildBundles(const fs::path& src, const fs::path& out, const std::string& extra = "") {
  const std::string tool = std::string(HYBRID_BINARY_DIR) + "/hybrid-bundle";
  if (!fs::exists(tool)) {
    ADD_FAILURE() << "build hybrid-bundle first";
    return false;
  }
  const std::string cmd = "'" + tool + "' build --src '" + src.string() + "' --out '" + out.string() + "' " + extra +
                          " > /dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) {
    ADD_FAILURE() << "hybrid-bundle failed: " << cmd;
    return false;
  }
  return true;
}

// Steps frames (a millisecond apart, for the loads on worker threads) until
// `done` or 3,000 frames.
inline bool StepUntil(host::Engine& engine, const std::function<bool()>& done) {
  for (int i = 0; i < 3000 && !done(); ++i) {
    engine.Step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// Whether the host holds the bundle `name` loaded.
inline bool BundleLoaded(const std::string& name) {
  for (const auto& b : host::AssetBundle::GetAllLoadedAssetBundles())
    if (b->bundleName() == name) return true;
  return false;
}

// Lets go of the load manager, the bundle targets and loaders, the routine
// scheduler, the local version, the settings and the host's folders, so the
// next test starts from nothing.
inline void ResetAssetSystem() {
  using namespace hybrid::ManagedAssets;
  AssetLoadManager::DestroyForTests();
  AssetLoader::UnloadedAssets().clear();
  AssetBundleTarget::ResetAllForTests();
  AssetBundleLoader::AssetBundleManifest() = nullptr;
  AssetBundleLoader::SetCurrentLoadModeForTests(std::nullopt);
  AssetBundleWebRequestController::Destroy();
  AssetUnloadManager::Destroy();
  CoroutineRoot::Destroy();
  LocalVersion::Destroy();
  GameConfig::Destroy();
  GameConfig::ResetPathsForTests();
  host::Application::ResetForTests();
}

}  // namespace bundle_deploy_support
