// Bundles come from disk and from downloads: any bytes must be refused with
// a reason or open as a bundle whose every entry loads or is refused, never
// crash, never reserve more than the input's size, never loop.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/assets/asset_bundle.h"
#include "host/assets/bundle_file.h"
#include "host/core/engine.h"
#include "host/platform/log.h"

namespace {

const bool kQuiet = [] {
  host::Debug::SetConsoleEnabled(false);
  return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  std::string error;
  auto layout = host::bundle_file::ReadLayout(bytes, &error);
  if (!layout) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  if (layout->bundleSize > size) std::abort();
  for (const auto& e : layout->entries)
    if (e.offset + e.size > layout->bundleSize) std::abort();

  // Open it and load everything it holds, as the player would.
  host::ManualClock clock;
  host::Engine engine(clock);
  auto bundle = host::AssetBundle::LoadFromMemory(bytes);
  if (!bundle) std::abort();  // the reader accepted it
  for (const auto& name : bundle->GetAllAssetNames()) {
    bundle->LoadAssetWithSubAssets(name);
    if (auto prefab = bundle->LoadAsset<host::Prefab>(name)) {
      try {
        prefab->Instantiate();
      } catch (const std::exception&) {
      }
    }
  }
  bundle->LoadAllAssets();
  bundle->mainAsset();
  engine.Step();
  bundle->Unload(true);
  engine.Step();
  return 0;
}
