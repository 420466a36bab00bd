// hybrid-assets: the asset system run over a data folder and a bundle folder,
// printing what it loaded and its whole state as JSON, for people who look
// for asset leaks.
//
//   hybrid-assets load --data DIR --bundles DIR|URL --mode N PATH... [--type NAME] [--all] [--async]
//                      [--unload] [--frames N] [--padding S] [--timeout S] [--retries N]
//       starts the asset system in load mode N (1 built-in resources of
//       DIR/Resources, 2 package bundles, 3 local bundles, 4 a remote root)
//       with the bundles of --bundles (a folder as hybrid-bundle writes it;
//       in mode 4 also an http:// address), loads each load path through the
//       version index (the first asset found, or every asset with --all;
//       synchronously, or all started in one frame with --async), optionally
//       lets go of them (--unload), steps N frames of 1/30 s, and prints
//       {"loaded": [{"path", "assets": [{"name", "type", "bundle"}]}], "state": {...}}.
//
// The tool only reads the folders it is given; modes 2 and 3 see the bundle
// folder through a private temporary folder that is removed on every exit
// (Ctrl-C included). Diagnostics of the asset system go to stderr.
//
// Exit codes: 0 done, 1 a load path gave no assets, 2 bad usage, 3 a folder
// cannot be read, 4 the asset system did not start (no manifest or version
// index in the bundle folder), 5 an asynchronous load did not finish within
// --timeout, 130 interrupted.
#include <CLI/CLI.hpp>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/assets/asset.h"
#include "host/assets/bundle_assets.h"
#include "host/assets/resources.h"
#include "host/core/engine.h"
#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/platform/log.h"
#include "hybrid/managed_assets/bundle/asset_bundle_loader.h"
#include "hybrid/managed_assets/config/game_config.h"
#include "hybrid/managed_assets/manager/asset_load_manager.h"
#include "hybrid/managed_assets/manager/managed_assets_split.h"
#include "hybrid/managed_assets/resources/resource_pool.h"
#include "hybrid/update/paths/cres_path.h"
#include "tools/common/cli_conventions.h"
#include "tools/common/interrupts.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace hybrid::ManagedAssets;

constexpr const char* kProgram = "hybrid-assets";
constexpr int kOk = 0, kExitNothing = 1, kExitIo = 3, kExitNotStarted = 4, kExitTimeout = 5;

#ifndef HYBRID_VERSION
#define HYBRID_VERSION "0.1.0"
#endif

constexpr const char* kExitCodes =
    "Exit codes: 0 done, 1 a load path gave no assets, 2 bad usage, 3 a folder cannot be read, 4 the asset system "
    "did not start (no manifest or version index in the bundle folder), 5 an asynchronous load did not finish "
    "within --timeout, 130 interrupted.\n";

const std::map<std::string, const host::TypeInfo*>& Types() {
  static const std::map<std::string, const host::TypeInfo*> types = {
      {"Object", &host::Object::StaticType()},          {"Asset", &host::Asset::StaticType()},
      {"TextAsset", &host::TextAsset::StaticType()},    {"Texture2D", &host::Texture2D::StaticType()},
      {"Prefab", &host::Prefab::StaticType()},          {"DataAsset", &host::DataAsset::StaticType()},
      {"Sprite", &host::Sprite::StaticType()},          {"SpriteAtlas", &host::SpriteAtlas::StaticType()},
      {"Shader", &host::Shader::StaticType()},          {"Material", &host::Material::StaticType()}};
  return types;
}

std::string TypeNames() {
  std::string names;
  for (const auto& [name, type] : Types()) names += (names.empty() ? "" : ", ") + name;
  return names;
}

// The private folder, removed on every exit.
std::mutex g_tempMutex;
std::string g_temp;
void RemoveTemp() {
  std::lock_guard lock(g_tempMutex);
  if (g_temp.empty()) return;
  std::error_code ec;
  fs::remove_all(g_temp, ec);
  g_temp.clear();
}
struct TempGuard {
  ~TempGuard() { RemoveTemp(); }
};

struct Failure {
  int code;
  std::string what;
};

std::string MakeTemp() {
  std::string pattern = (fs::temp_directory_path() / "hybrid-assets-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw Failure{kExitIo, "cannot make a temporary folder"};
  std::lock_guard lock(g_tempMutex);
  g_temp = pattern;
  return pattern;
}

void LinkTo(const fs::path& link, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(link.parent_path(), ec);
  fs::create_directory_symlink(fs::absolute(target), link, ec);
  if (ec) throw Failure{kExitIo, "cannot link " + link.string() + ": " + ec.message()};
}

// The private link to the bundle folder and the folder as the user named it.
std::string g_linked, g_given;

// Bundle paths name the folder the user gave, not the private link to it.
void ShowUserPaths(json& j, const std::string& linked, const std::string& given) {
  if (linked.empty()) return;
  if (j.is_string()) {
    const std::string& text = j.get_ref<const std::string&>();
    if (text.rfind(linked, 0) == 0) j = given + text.substr(linked.size());
  } else if (j.is_structured()) {
    for (auto& child : j) ShowUserPaths(child, linked, given);
  }
}

json AssetsOf(const std::shared_ptr<AssetList>& list) {
  json out = json::array();
  if (!list) return out;
  for (const auto& loader : list->loaders())
    for (const auto& a : loader->Assets) {
      if (!host::Object::IsAlive(a)) continue;
      out.push_back({{"name", a->Name()},
                     {"type", a->GetType().name},
                     {"bundle", loader->assetBundleLoader ? json(loader->assetBundleLoader->AssetBundleName())
                                                          : json(nullptr)}});
    }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  cli_conventions::WatchInterrupts(kProgram, RemoveTemp);
  CLI::App app{"The asset system over a data folder and a bundle folder: what it loads and its whole state as JSON."};
  app.footer(kExitCodes);
  app.set_version_flag("--version", std::string(kProgram) + " " + HYBRID_VERSION);
  app.require_subcommand(1);

  std::string data, bundles, typeName = "Object";
  int mode = 0, frames = 0, retries = -1;
  float padding = 10.0f;
  double timeout = 30.0;
  bool all = false, async = false, unload = false;
  std::vector<std::string> paths;
  auto* load = app.add_subcommand("load", "load asset paths and print the assets and the asset system's state");
  load->add_option("--data", data, "data directory: Resources/ holds the built-in resources (required)")
      ->required()
      ->check(CLI::ExistingDirectory);
  load->add_option("--bundles", bundles,
                   "bundle folder as hybrid-bundle writes it (with the filler block in modes 2 and 3, without in 4); "
                   "in mode 4 also an http:// address (required in modes 2 to 4)");
  load->add_option("--mode", mode, "load mode: 1 built-in resources, 2 package bundles, 3 local bundles, 4 remote root "
                                   "(required)")
      ->required()
      ->check(CLI::Range(1, 4));
  load->add_option("PATH", paths, "load paths, as the version index knows them (required)")->required();
  load->add_option("--type", typeName, "asset type to load: " + TypeNames() + " (default: Object, any type)");
  load->add_flag("--all", all, "load every asset of each path (folders: every file) instead of the first found "
                               "(default: off)");
  load->add_flag("--async", async, "start every load in one frame and step frames until all are done (default: off)");
  load->add_flag("--unload", unload, "let go of each path's assets after loading (default: off)");
  load->add_option("--frames", frames, "frames of 1/30 s to step after loading and unloading (default: 0)")
      ->check(CLI::NonNegativeNumber);
  load->add_option("--padding", padding, "seconds before unreferenced bundles are unloaded (default: 10, as in the game)")
      ->check(CLI::NonNegativeNumber);
  load->add_option("--timeout", timeout, "seconds of real time an asynchronous load or the remote start may take "
                                         "(default: 30)")
      ->check(CLI::PositiveNumber);
  load->add_option("--retries", retries,
                   "mode 4: further attempts of a failed bundle download (default: DownloadTryTimes of the settings "
                   "asset, else 5)")
      ->check(CLI::NonNegativeNumber);
  load->footer(kExitCodes);

  if (auto code = cli_conventions::Parse(app, argc, argv, kProgram)) return *code;
  auto type = Types().find(typeName);
  if (type == Types().end()) {
    cli_conventions::UsageError(kProgram, "load: unknown --type '" + typeName + "' (one of " + TypeNames() + ")");
    return cli_conventions::kExitUsage;
  }
  if (mode != 1 && bundles.empty()) {
    cli_conventions::UsageError(kProgram, "load: --bundles is required in mode " + std::to_string(mode));
    return cli_conventions::kExitUsage;
  }
  const bool remoteAddress = bundles.rfind("http://", 0) == 0 || bundles.rfind("https://", 0) == 0;
  if (remoteAddress && mode != 4) {
    cli_conventions::UsageError(kProgram, "load: an address for --bundles needs --mode 4");
    return cli_conventions::kExitUsage;
  }

  TempGuard guard;
  host::Debug::SetConsoleEnabled(false);
  host::Debug::AddHandler([](const std::string& m, const std::string&, host::LogType t) {
    if (t == host::LogType::Log) return;
    std::string text = cli_conventions::OneLine(m);
    for (size_t at; !g_linked.empty() && (at = text.find(g_linked)) != std::string::npos;)
      text.replace(at, g_linked.size(), g_given);
    std::cerr << kProgram << ": " << (t == host::LogType::Warning ? "warning: " : "") << text << "\n";
  });
  try {
    if (mode != 1 && !remoteAddress && !fs::is_directory(bundles))
      throw Failure{kExitIo, "cannot read the bundle folder " + bundles};
    const fs::path temp = MakeTemp();
    host::AppSettings settings;
    settings.dataPath = fs::absolute(data).string();
    settings.streamingAssetsPath = (temp / "packaged").string();
    settings.persistentDataPath = (temp / "persistent").string();
    settings.temporaryCachePath = (temp / "cache").string();
    fs::create_directories(temp / "packaged");
    fs::create_directories(temp / "persistent");
    fs::create_directories(temp / "cache");
    host::Application::Configure(settings);
    host::ManualClock clock(1.0 / 30.0);
    host::Engine engine(clock);
    host::Resources::SetRoot((fs::absolute(data) / "Resources").string());
    GameConfigSetting& config = GameConfig::Instance()->gameConfigSetting();
    config.ResourcesLoadModeRuntime = static_cast<ResourcesLoadMode>(mode);
    std::string linked;
    if (mode == 2) linked = (temp / "packaged/MAB").string();
    if (mode == 3) linked = hybrid::CResPath::GetLocalPath("MAB");
    if (!linked.empty()) LinkTo(linked, bundles);
    if (!linked.empty()) {
      g_linked = linked;
      g_given = fs::absolute(bundles).lexically_normal().string();
    }
    if (mode == 4) config.RemoteURL = remoteAddress ? bundles : fs::absolute(bundles).lexically_normal().string();
    if (retries >= 0) config.DownloadTryTimes = retries;

    auto realStart = std::chrono::steady_clock::now();
    auto within = [&] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count() < timeout;
    };
    bool started = false;
    ResourcePool::EnsureWired();  // the resource cache records what loads, as in the game
    hybrid::ManagedAssetsSplit::InitUnLoadInfo();
    AssetLoadManager& manager = *AssetLoadManager::Instance();
    manager.unloadPaddingTime = padding;
    manager.OnAssetLoadModuleInited([&] { started = true; });
    while (!started && within()) {
      engine.Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!started) throw Failure{kExitTimeout, "the remote start did not finish within " + std::to_string(timeout) + " s"};
    if (!manager.Prepared())
      throw Failure{kExitNotStarted, "the bundle folder holds no manifest bundle \"AssetBundleManifest\" or version "
                                     "index \"versioninfo.ab\" (build it with hybrid-bundle)"};

    std::vector<std::shared_ptr<AssetList>> lists;
    size_t done = 0;
    for (const auto& path : paths) {
      if (async) {
        auto count = [&done](const std::shared_ptr<AssetArray>&) { ++done; };
        lists.push_back(all ? manager.LoadAllAssetsAsync(path, *type->second, true, count)
                            : manager.LoadAssetsAsync(path, *type->second, true, count));
      } else {
        lists.push_back(all ? manager.LoadAllAssetList(path, *type->second) : manager.LoadAssetList(path, *type->second));
      }
    }
    realStart = std::chrono::steady_clock::now();
    while (async && done < paths.size() && within()) {
      engine.Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (async && done < paths.size())
      throw Failure{kExitTimeout, "the asynchronous loads did not finish within " + std::to_string(timeout) + " s"};

    json loaded = json::array();
    bool nothing = false;
    for (size_t i = 0; i < paths.size(); ++i) {
      json assets = AssetsOf(lists[i]);
      if (assets.empty())
        std::cerr << kProgram << ": warning: " << paths[i]
                  << ": no assets (the version index does not know the path, or its bundle lacks the asset or type)\n";
      nothing = nothing || assets.empty();
      loaded.push_back({{"path", paths[i]}, {"assets", assets}});
    }
    if (unload)
      for (const auto& list : lists)
        if (list && list->assets()) manager.UnloadAsset(AssetLoadManager::HashOf(list->assets()));
    lists.clear();
    for (int f = 0; f < frames; ++f) engine.Step();
    json state = manager.State();
    ShowUserPaths(state, linked, g_given);
    std::cout << json{{"loaded", loaded}, {"state", state}}.dump(2) << "\n";
    std::fflush(stdout);
    return nothing ? kExitNothing : kOk;
  } catch (const Failure& f) {
    std::fflush(stdout);
    std::cerr << kProgram << ": " << cli_conventions::OneLine(f.what) << "\n";
    return f.code;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::cerr << kProgram << ": the asset system failed: " << cli_conventions::OneLine(e.what()) << "\n";
    return kExitIo;
  }
}
