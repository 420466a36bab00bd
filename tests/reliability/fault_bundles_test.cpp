// The fault matrix of bundles in remote mode: the managed asset system in
// load mode 4 (bundles downloaded from a remote root), against the
// development server's fault injection on the manifest bundle, the version
// index and an asset bundle, per fault. The asset system runs in this
// process on a manual clock, so every loaded asset's bytes and every file
// of the bundle cache can be compared with what was built. Every run must
// end as the asset system promises:
// - a passing fault is retried (up to 1 + DownloadTryTimes requests a
//   bundle) and every asset loads with the built bytes; the bundle cache
//   holds exactly the served bundles;
// - a lasting fault ends after exactly 1 + DownloadTryTimes requests with
//   the failure logged: the system is unprepared without the manifest or
//   the version index; without the index every load completes empty,
//   without the manifest the index still leads loads to their bundles,
//   which then come without a version hash (and so without the cache); a
//   failed bundle leaves its assets' loads empty and the others whole;
//   nothing of the failed bundle is cached;
// - no load is ever answered with bytes other than the built ones, and the
//   next start without the fault loads everything.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "devserver/dev_server.h"
#include "host/assets/asset.h"
#include "host/core/engine.h"
#include "host/net/web_request_pump.h"
#include "host/platform/log.h"
#include "hybrid/foundation/files/md5.h"
#include "hybrid/managed_assets/manager/asset_load_manager.h"
#include "hybrid/managed_assets/resources/resource_pool.h"
#include "reliability_support.h"
#include "tests/managed_assets/bundle_deploy_support.h"

namespace fault_bundles_test {

namespace fs = std::filesystem;
namespace deploy = bundle_deploy_support;
using namespace hybrid::ManagedAssets;

// Failed attempts the asset system tolerates per bundle in these runs.
constexpr int kTryTimes = 3;

enum class BundleEnd { Loads, WithoutManifest, StartsUnprepared, BundleFails };

struct BundleKind {
  const char* name;
  const char* pattern;    // devserver path pattern
  std::size_t maxOffset;  // fault offsets fall inside its body
  long rate;              // slow but bearable, bytes per second
  BundleEnd lasting;      // what a lasting failure of it comes to
};

const std::vector<BundleKind> kBundleKinds = {
    {"manifest", "/mab/AssetBundleManifest", 300, 400, BundleEnd::WithoutManifest},
    {"version-index", "/mab/versioninfo.ab", 800, 1000, BundleEnd::StartsUnprepared},
    {"bundles", "/mab/items.ab", 200000, 300000, BundleEnd::BundleFails},
};

struct BundleFault {
  const char* name;
  const char* switches;  // "{offset}", "{rate}" as in the kinds
  bool lasting;
};

const std::vector<BundleFault> kBundleFaults = {
    {"stall", "stall={offset},times=1", false},
    {"reset-mid-body", "reset={offset},times=1", false},
    {"no-length", "chunked=1", false},
    {"5xx-then-success", "fail=2,status=503", false},
    {"5xx-forever", "fail=1000000,status=500", true},
    {"slow", "rate={rate}", false},
    {"truncated-with-length", "close={offset},times=1", false},
    {"longer-than-announced", "extra=64", false},
};

// The assets of the build and the load paths asked for.
const std::map<std::string, std::string>& Sources() {
  static const std::map<std::string, std::string> sources = {
      {"Items/Big.txt", reliability::PatternBytes(200000, 5)},
      {"UI/Main.txt", "main text"},
  };
  return sources;
}

class BundleFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    deploy::WriteSources(dir_.path() / "src", Sources());
    ASSERT_TRUE(deploy::BuildBundles(dir_.path() / "src", dir_.path() / "tree/mab", "--no-filler"));
    devserver::DevServerOptions o;
    o.root = dir_.path() / "tree";
    o.log = [](std::string_view) {};
    server_.emplace(o);
    server_->Start();
  }
  void TearDown() override {
    if (server_) server_->Stop();
  }

  struct RunResult {
    bool started = false;
    bool prepared = false;
    std::map<std::string, std::optional<std::string>> loaded;  // load path -> bytes (none: empty load)
    std::vector<std::string> errors;
    double frameSeconds = 0;
  };

  // One start of the asset system on a fresh folder, both loads started in
  // one frame; bounded by a frame budget.
  RunResult Start(const fs::path& folder) {
    RunResult result;
    fs::remove_all(folder);
    fs::create_directories(folder / "data/Resources");
    deploy::ConfigureFolders(folder);
    host::testing_support::WriteFile(
        (folder / "data/Resources/ManagedAssets/GameConfig.json").string(),
        R"({"ResourcesLoadModeRuntime": 4, "Version": "1.0.0", "DownloadTryTimes": )" + std::to_string(kTryTimes) +
            R"(, "RemoteURL": ")" + server_->UrlOf("/mab") + "\"}");
    AssetBundleLoader::SetCurrentLoadModeForTests(ResourcesLoadMode::AssetBundle_Remote);
    ResourcePool::ResetForTests();

    host::Debug::SetConsoleEnabled(false);
    const int token = host::Debug::AddHandler([&](const std::string& m, const std::string&, host::LogType t) {
      if (t == host::LogType::Error || t == host::LogType::Exception) result.errors.push_back(m);
    });
    host::Engine& engine = engine_;
    const double begin = engine.time().realtimeSinceStartup;
    {
      const auto step = [&] {
        engine.Step();
        if (auto* pump = engine.FindService<host::WebRequestPump>(); pump && pump->activeCount() > 0)
          pump->WaitForActivity(0.005);
      };
      // 600 s of frame time: far past every limit.
      const auto until = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 6000 && !done(); ++i) step();
        return done();
      };
      ResourcePool::EnsureWired();
      AssetLoadManager& manager = *AssetLoadManager::Instance();
      manager.OnAssetLoadModuleInited([&] { result.started = true; });
      if (until([&] { return result.started; })) {
        result.prepared = manager.Prepared();
        std::size_t done = 0;
        std::vector<std::shared_ptr<AssetList>> lists;
        for (const auto& [path, bytes] : Sources()) {
          lists.push_back(manager.LoadAssetsAsync(path, host::TextAsset::StaticType(), true,
                                                  [&, p = path](const std::shared_ptr<AssetArray>& assets) {
                                                    ++done;
                                                    std::optional<std::string> got;
                                                    if (assets && !assets->empty()) {
                                                      auto text = std::dynamic_pointer_cast<host::TextAsset>(
                                                          assets->front());
                                                      got = text ? std::string(text->bytes().begin(),
                                                                               text->bytes().end())
                                                                 : std::string("(not a text asset)");
                                                    }
                                                    result.loaded[p] = got;
                                                  }));
        }
        until([&] { return done == Sources().size(); });
      }
      result.frameSeconds = engine.time().realtimeSinceStartup - begin;
      server_->ReleaseStalls();
      deploy::ResetAssetSystem();
      ResourcePool::ResetForTests();
    }
    host::Debug::RemoveHandler(token);
    host::Debug::SetConsoleEnabled(true);
    return result;
  }

  // The bundle cache below `folder`: exactly the served bundles named in
  // `names`, by the manifest's hash, with the served bytes.
  std::string CheckCache(const fs::path& folder, const std::vector<std::string>& names) const {
    reliability::Files expected;
    for (const std::string& name : names) {
      const std::string bytes = reliability::ReadAll(dir_.path() / "tree/mab" / name);
      const std::string hash = hybrid::Md5::HexOf(hybrid::AsBytes(bytes));
      expected[name + "/" + hash] = bytes;
    }
    return reliability::TreeDifferences(expected, reliability::ListTree(folder / "cache/BundleCache"));
  }

  // How a run ended against what it must; empty when as specified.
  std::string Judge(BundleEnd end, const RunResult& run, const fs::path& folder, const std::string& failing) const {
    std::string problems;
    if (!run.started) return "the asset system never called back its start\n";
    const auto& sources = Sources();
    const bool prepared = end == BundleEnd::Loads || end == BundleEnd::BundleFails;
    if (run.prepared != prepared) problems += std::string("prepared is ") + (run.prepared ? "true" : "false") + "\n";
    for (const auto& [path, bytes] : sources) {
      const auto found = run.loaded.find(path);
      if (found == run.loaded.end()) {
        problems += path + ": the load never completed\n";
        continue;
      }
      const bool mustLoad = end == BundleEnd::Loads || end == BundleEnd::WithoutManifest ||
                            (end == BundleEnd::BundleFails && path != "Items/Big.txt");
      if (found->second && *found->second != bytes)
        problems += path + ": LOADED WITH WRONG BYTES (" + std::to_string(found->second->size()) + " bytes)\n";
      else if (mustLoad && !found->second)
        problems += path + ": loaded nothing\n";
      else if (!mustLoad && found->second)
        problems += path + ": loaded although its download failed\n";
    }
    std::vector<std::string> cached;
    if (end == BundleEnd::Loads) cached = {"items.ab", "ui.ab"};
    if (end == BundleEnd::BundleFails) cached = {"ui.ab"};
    problems += CheckCache(folder, cached);
    if (end == BundleEnd::Loads) {
      for (const std::string& e : run.errors) problems += "logged: " + e + "\n";
    } else {
      const std::size_t requests = server_->CountRequests(failing);
      if (requests != 1 + kTryTimes)
        problems += std::to_string(requests) + " requests of " + failing + " where " + std::to_string(1 + kTryTimes) +
                    " were due\n";
      bool named = false;
      for (const std::string& e : run.errors)
        if (e.find("AssetBundle download failed [" + server_->UrlOf(failing)) != std::string::npos) named = true;
      if (!named) problems += "no error names the failed download\n";
    }
    return problems;
  }

  host::testing_support::TempDir dir_;
  host::ManualClock clock_{0.1};
  host::Engine engine_{clock_};
  std::optional<devserver::DevServer> server_;
};

TEST_F(BundleFaults, EveryFaultOfEveryRemoteDownloadEndsAsSpecified) {
  const std::uint64_t seed = reliability::RunSeed();
  std::mt19937_64 rng(seed);
  const int rounds = reliability::Trials(1, 3);
  for (const BundleKind& kind : kBundleKinds) {
    for (const BundleFault& fault : kBundleFaults) {
      int runs = 0;
      int asSpecified = 0;
      for (int round = 0; round < rounds; ++round) {
        std::string switches = fault.switches;
        if (const std::size_t at = switches.find("{offset}"); at != std::string::npos)
          switches.replace(at, 8, std::to_string(1 + rng() % (kind.maxOffset - 1)));
        if (const std::size_t at = switches.find("{rate}"); at != std::string::npos)
          switches.replace(at, 6, std::to_string(kind.rate));
        const std::string rule = std::string(kind.pattern) + ":" + switches;
        server_->ClearFaults();
        server_->ClearRequests();
        server_->AddFault(rule);
        const fs::path folder = dir_.path() / "run";
        const BundleEnd end = fault.lasting ? kind.lasting : BundleEnd::Loads;
        const RunResult run = Start(folder);
        server_->ClearFaults();
        std::string problems = Judge(end, run, folder, kind.pattern);
        std::string report = rule + ": " + std::to_string(run.frameSeconds) + " s of frame time\n" + problems;
        if (problems.empty() && end != BundleEnd::Loads) {
          // The next start without the fault loads everything.
          server_->ClearRequests();
          const RunResult rerun = Start(folder);
          problems = Judge(BundleEnd::Loads, rerun, folder, kind.pattern);
          if (!problems.empty()) report += "rerun:\n" + problems;
        }
        ++runs;
        if (problems.empty())
          ++asSpecified;
        else
          ADD_FAILURE() << kind.name << " / " << fault.name << " (seed " << seed
                        << ", replay: HYBRID_RELIABILITY_SEED=" << seed << ")\n"
                        << report;
      }
      reliability::Summary(std::string("scenario=fault-bundles-") + kind.name + "-" + fault.name +
                           " runs=" + std::to_string(runs) + " as_specified=" + std::to_string(asSpecified));
    }
  }
}

}  // namespace fault_bundles_test
