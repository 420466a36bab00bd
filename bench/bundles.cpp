// The container and the loaders of the asset system against the device:
// 1,000 bundles holding 10,000 text assets (about 200 MB; no images and no
// JSON, so decoding is not measured) built by hybrid-bundle, then in one run
//   anchor   `cat` of every bundle file to /dev/null
//   sync     open every bundle at the filler offset and load all its assets
//   async    the same with every open and every load started in one frame
//   routines 1,000,000 routines started and finished through CoroutineRoot
//            (1,000 in flight a frame), and the heap allocations the
//            scheduler makes per routine once warm (controllers, ids, map
//            nodes, drivers; the caller's step objects are made beforehand)
// Each bundle measure runs after the anchor over files in the page cache.
// hybrid-bundle is found beside the bench folder (<bench dir>/../hybrid-bundle).
// Last line: open_load_ratio=R async_ratio=R routines_per_s=N allocs_per_routine=N
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/alloc_counter.h"
#include "bench/bundle_set.h"
#include "host/assets/asset.h"
#include "host/assets/asset_bundle.h"
#include "host/core/engine.h"
#include "host/platform/log.h"
#include "hybrid/managed_assets/config/off_size_fill_util.h"
#include "hybrid/managed_assets/coroutine/coroutine_root.h"

namespace {

namespace fs = std::filesystem;
using Clock = bench_bundle_set::Clock;

using bench_bundle_set::kAssetsPerBundle;
using bench_bundle_set::kBundles;
using bench_bundle_set::Seconds;
constexpr const char* kProgram = "bench_bundles";

[[noreturn]] void Die(const std::string& why) { bench_bundle_set::Die(kProgram, why); }

std::vector<std::string> BundleFiles(const fs::path& out) {
  std::vector<std::string> files;
  for (int b = 0; b < kBundles; ++b) files.push_back((out / ("b" + std::to_string(b) + ".ab")).string());
  return files;
}

double OpenLoadSync(const std::vector<std::string>& files) {
  const auto start = Clock::now();
  size_t assets = 0;
  for (const auto& f : files) {
    auto bundle = hybrid::ManagedAssets::OffSizeFillUtil::AssetBundleLoad(f);
    if (!bundle) Die("cannot open " + f);
    assets += bundle->LoadAllAssets(host::TextAsset::StaticType()).size();
    bundle->Unload(true);
  }
  if (assets != static_cast<size_t>(kBundles) * kAssetsPerBundle) Die("not every asset loaded");
  return Seconds(start);
}

double OpenLoadAsync(host::Engine& engine, const std::vector<std::string>& files) {
  const auto start = Clock::now();
  std::vector<std::shared_ptr<host::AssetBundleCreateRequest>> opens;
  for (const auto& f : files) opens.push_back(hybrid::ManagedAssets::OffSizeFillUtil::AssetBundleLoadAsync(f));
  auto allDone = [](const auto& ops) {
    for (const auto& o : ops)
      if (!o->isDone()) return false;
    return true;
  };
  while (!allDone(opens)) engine.Step();
  std::vector<std::shared_ptr<host::AssetBundle>> bundles;
  std::vector<std::shared_ptr<host::AssetBundleRequest>> loads;
  for (auto& o : opens) {
    auto b = o->assetBundle();
    if (!b) Die("an asynchronous open failed");
    loads.push_back(b->LoadAllAssetsAsync(host::TextAsset::StaticType()));
    bundles.push_back(std::move(b));
  }
  while (!allDone(loads)) engine.Step();
  size_t assets = 0;
  for (auto& l : loads) assets += l->allAssets().size();
  for (auto& b : bundles) b->Unload(true);
  if (assets != static_cast<size_t>(kBundles) * kAssetsPerBundle) Die("not every asset loaded asynchronously");
  return Seconds(start);
}

// Waits one frame, then ends; rearmed for every start.
class OneFrame final : public host::IEnumerator {
 public:
  void Rearm() { steps_ = 0; }
  bool MoveNext() override { return steps_++ == 0; }
  const host::Yield& Current() const override { return next_; }

 private:
  int steps_ = 0;
  host::Yield next_;
};

struct RoutineFigures {
  double perSecond;
  double allocsPerRoutine;
};

RoutineFigures Routines(host::Engine& engine) {
  using hybrid::ManagedAssets::CoroutineRoot;
  constexpr int kPerFrame = 1000, kFrames = 1000, kWarmFrames = 20;
  CoroutineRoot* root = CoroutineRoot::Instance();
  std::vector<std::shared_ptr<OneFrame>> steps;
  for (int i = 0; i < kPerFrame; ++i) steps.push_back(std::make_shared<OneFrame>());
  long finished = 0;
  auto frame = [&] {
    for (auto& s : steps) {
      s->Rearm();
      root->StartCoroutineEx(s, [&finished] { ++finished; }, false);
    }
    engine.Step();
  };
  for (int f = 0; f < kWarmFrames; ++f) frame();
  finished = 0;
  const long before = bench_alloc::Count();
  const auto start = Clock::now();
  for (int f = 0; f < kFrames; ++f) frame();
  engine.Step();
  const double seconds = Seconds(start);
  const long allocs = bench_alloc::Count() - before;
  const long routines = static_cast<long>(kPerFrame) * kFrames;
  if (finished != routines) Die("not every routine finished");
  return {routines / seconds, static_cast<double>(allocs) / static_cast<double>(routines)};
}

}  // namespace

int main() {
  const fs::path root = bench_bundle_set::Build(kProgram, "bench-bundles", "out");
  const fs::path out = root / "out";
  const auto files = BundleFiles(out);

  host::Debug::SetConsoleEnabled(false);
  host::ManualClock clock(1.0 / 30.0);
  host::Engine engine(clock);

  // Alternating rounds; the best of each counts, so a busy moment of the
  // machine does not decide a ratio.
  double cat = 1e9, sync = 1e9, async = 1e9;
  for (int round = 0; round < 3; ++round) {
    const double c = bench_bundle_set::CatAll(kProgram, out), s = OpenLoadSync(files), a = OpenLoadAsync(engine, files);
    std::printf("round %d: cat %.3f s, sync %.3f s, async %.3f s\n", round + 1, c, s, a);
    cat = std::min(cat, c);
    sync = std::min(sync, s);
    async = std::min(async, a);
  }
  const RoutineFigures r = Routines(engine);
  std::error_code ec;
  fs::remove_all(root, ec);
  std::printf("open_load_ratio=%.2f async_ratio=%.2f routines_per_s=%.0f allocs_per_routine=%.3f\n", sync / cat,
              async / cat, r.perSecond, r.allocsPerRoutine);
  return 0;
}
