// The asset load manager against the device, over the bundle set of the
// bundles benchmark (1,000 bundles holding 10,000 text assets of 20 KB,
// built by hybrid-bundle with the manifest and the version index), in one
// run:
//   anchor    `cat` of every bundle file to /dev/null
//   sync      every asset by its load path through AssetLoadManager,
//             synchronously (bundles opened at the filler offset on demand)
//   async     the same with every load started in one frame, stepping
//             frames until every callback ran
//   cached    the second request of every living asset through the
//             resource manager (answered from its weak cache, no load)
//   unload    every asset let go, then the frames (1/30 s each) until every
//             bundle is released, with the game's tuning: 10 s padding and
//             one bundle a frame through the unload queue
// Between sync and async everything is released untimed, so the async round
// opens every bundle again. Each timed round runs after the anchor over
// files in the page cache; the best of three rounds counts.
// hybrid-bundle is found beside the bench folder (<bench dir>/../hybrid-bundle).
// Last line: sync_ratio=R async_ratio=R cached_ns=N unload_frames=N
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bundle_set.h"
#include "host/assets/asset.h"
#include "host/assets/asset_bundle.h"
#include "host/assets/resources.h"
#include "host/core/engine.h"
#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/platform/log.h"
#include "hybrid/managed_assets/bundle/asset_bundle_loader.h"
#include "hybrid/managed_assets/bundle/asset_bundle_target.h"
#include "hybrid/managed_assets/bundle/asset_unload_manager.h"
#include "hybrid/managed_assets/config/game_config.h"
#include "hybrid/managed_assets/manager/asset_load_manager.h"
#include "hybrid/managed_assets/manager/managed_assets_split.h"
#include "hybrid/managed_assets/resources/resource_pool.h"

namespace {

namespace fs = std::filesystem;
using Clock = bench_bundle_set::Clock;
using namespace hybrid::ManagedAssets;

using bench_bundle_set::kAssetsPerBundle;
using bench_bundle_set::kBundles;
using bench_bundle_set::Seconds;
constexpr const char* kProgram = "bench_assets";
constexpr double kFrame = 1.0 / 30.0;

[[noreturn]] void Die(const std::string& why) { bench_bundle_set::Die(kProgram, why); }

std::vector<std::string> LoadPaths() {
  std::vector<std::string> paths;
  for (int b = 0; b < kBundles; ++b)
    for (int a = 0; a < kAssetsPerBundle; ++a)
      paths.push_back("b" + std::to_string(b) + "/t" + std::to_string(a) + ".txt");
  return paths;
}

size_t LoadedBundles() {
  size_t n = 0;
  for (const auto& b : host::AssetBundle::GetAllLoadedAssetBundles()) n += b->bundleName() != "versioninfo.ab" ? 1 : 0;
  return n;
}

using Handles = std::vector<std::shared_ptr<AssetArray>>;

double Sync(AssetLoadManager& manager, const std::vector<std::string>& paths, Handles& handles) {
  handles.clear();
  const auto start = Clock::now();
  for (const auto& p : paths) handles.push_back(manager.LoadAssets(p, host::TextAsset::StaticType()));
  const double s = Seconds(start);
  for (const auto& h : handles)
    if (!h || h->size() != 1) Die("a synchronous load gave no asset");
  return s;
}

double Async(host::Engine& engine, AssetLoadManager& manager, const std::vector<std::string>& paths, Handles& handles) {
  handles.assign(paths.size(), nullptr);
  size_t done = 0;
  const auto start = Clock::now();
  for (size_t i = 0; i < paths.size(); ++i)
    manager.LoadAssetsAsync(paths[i], host::TextAsset::StaticType(), true,
                            [&handles, &done, i](const std::shared_ptr<AssetArray>& a) {
                              handles[i] = a;
                              ++done;
                            });
  while (done < paths.size()) engine.Step();
  const double s = Seconds(start);
  for (const auto& h : handles)
    if (!h || h->size() != 1) Die("an asynchronous load gave no asset");
  return s;
}

double CachedNs(const std::vector<std::string>& paths, const Handles& handles) {
  ResourceLoadManager& resources = *ResourceLoadManager::Instance();
  size_t hits = 0;
  const auto start = Clock::now();
  for (int round = 0; round < 10; ++round)
    for (size_t i = 0; i < paths.size(); ++i)
      hits += resources.Load(paths[i], host::TextAsset::StaticType()) == handles[i]->front() ? 1 : 0;
  const double s = Seconds(start);
  if (hits != paths.size() * 10) Die("a cached request did not answer the living asset");
  return s * 1e9 / static_cast<double>(hits);
}

void UnloadAll(AssetLoadManager& manager, Handles& handles) {
  for (const auto& h : handles) manager.UnloadAsset(AssetLoadManager::HashOf(h));
  handles.clear();
}

// Frames until every bundle is released.
int FramesUntilReleased(host::Engine& engine) {
  int frames = 0;
  while (LoadedBundles() > 0) {
    engine.Step();
    if (++frames > 1000000) Die("the bundles were never released");
  }
  return frames;
}

void ReleaseUntimed(host::Engine& engine, AssetLoadManager& manager, Handles& handles) {
  const float padding = manager.unloadPaddingTime;
  manager.unloadPaddingTime = 0;
  AssetUnloadManager::Instance()->maxUnloadPerFrame = 1e9f;
  UnloadAll(manager, handles);
  FramesUntilReleased(engine);
  engine.StepFrames(3);
  manager.unloadPaddingTime = padding;
  AssetUnloadManager::Instance()->maxUnloadPerFrame = 1.0f;
}

}  // namespace

int main() {
  const fs::path root = bench_bundle_set::Build(kProgram, "bench-assets", "packaged/MAB");
  const fs::path mab = root / "packaged/MAB";

  host::Debug::SetConsoleEnabled(false);
  host::AppSettings settings;
  settings.dataPath = (root / "data").string();
  settings.streamingAssetsPath = (root / "packaged").string();
  settings.persistentDataPath = (root / "persistent").string();
  settings.temporaryCachePath = (root / "cache").string();
  host::Application::Configure(settings);
  host::ManualClock clock(kFrame);
  host::Engine engine(clock);
  host::Resources::SetRoot((root / "data/Resources").string());
  GameConfig::Instance()->gameConfigSetting().ResourcesLoadModeRuntime = ResourcesLoadMode::AssetBundle_StreamingAssets;
  ResourcePool::EnsureWired();
  hybrid::ManagedAssetsSplit::InitUnLoadInfo();
  AssetLoadManager& manager = *AssetLoadManager::Instance();
  if (!manager.Prepared()) Die("the asset system did not start over " + mab.string());
  const auto paths = LoadPaths();

  double cat = 1e9, sync = 1e9, async = 1e9, cached = 1e9;
  Handles handles;
  for (int round = 0; round < 3; ++round) {
    const double c = bench_bundle_set::CatAll(kProgram, mab);
    const double s = Sync(manager, paths, handles);
    ReleaseUntimed(engine, manager, handles);
    const double a = Async(engine, manager, paths, handles);
    const double n = CachedNs(paths, handles);
    std::printf("round %d: cat %.3f s, sync %.3f s, async %.3f s, cached %.0f ns\n", round + 1, c, s, a, n);
    cat = std::min(cat, c);
    sync = std::min(sync, s);
    async = std::min(async, a);
    cached = std::min(cached, n);
    if (round < 2) ReleaseUntimed(engine, manager, handles);
  }

  // The game's tuning: the padding time, then one bundle a frame.
  const size_t bundles = LoadedBundles();
  UnloadAll(manager, handles);
  const int unloadFrames = FramesUntilReleased(engine);
  const int paddingFrames = static_cast<int>(std::ceil(manager.unloadPaddingTime / kFrame));
  const int expected =
      paddingFrames + static_cast<int>(std::ceil(static_cast<double>(bundles) /
                                                 AssetUnloadManager::Instance()->maxUnloadPerFrame));
  std::printf("unload: %zu bundles released in %d frames (padding %d frames + %zu at %.0f a frame = %d)\n", bundles,
              unloadFrames, paddingFrames, bundles, AssetUnloadManager::Instance()->maxUnloadPerFrame, expected);
  std::error_code ec;
  fs::remove_all(root, ec);
  std::printf("sync_ratio=%.2f async_ratio=%.2f cached_ns=%.0f unload_frames=%d\n", sync / cat, async / cat, cached,
              unloadFrames);
  return 0;
}
