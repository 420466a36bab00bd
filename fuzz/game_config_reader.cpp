// The asset system's settings asset "ManagedAssets/GameConfig" is JSON in the
// package: any text must give settings (defaults where members do not
// read), never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/platform/log.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/managed_assets/config/game_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::Debug::SetConsoleEnabled(false);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  hybrid::ManagedAssets::GameConfigSetting setting = hybrid::ManagedAssets::GameConfigSetting::FromJson(text);
  setting.version();
  try {
    // Two scenes of one name fail the check: a clean refusal.
    setting.ParseSceneDataDict();
  } catch (const hybrid::CheckError&) {
  }
  for (const auto& scene : setting.m_vSceneData) setting.GetScenePathByName(scene.name);
  setting.GetScenePathByName("Main");
  return 0;
}
