// Relation bundles ("*.pb") come from the local resource tree: any bytes
// must be refused as a bundle or, opened, have their main text read as
// relations through the bundle cache without crashing, and the cache must
// let the bundle go afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "host/core/engine.h"
#include "host/core/game_object.h"
#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/platform/log.h"
#include "hybrid/bundles/ab_load_resource.h"
#include "hybrid/bundles/al_load_relation.h"
#include "hybrid/update/paths/cres_path.h"

namespace {

namespace fs = std::filesystem;

const std::string& Root() {
  static const std::string root = [] {
    host::Debug::SetConsoleEnabled(false);
    const fs::path dir = fs::temp_directory_path() / ("hybrid_fuzz_relation_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    host::AppSettings s;
    s.persistentDataPath = (dir / "persistent").string();
    s.temporaryCachePath = (dir / "cache").string();
    host::Application::Configure(s);
    hybrid::CResPath::ResetForTests();
    fs::create_directories(hybrid::CResPath::GetPackageRelation_LocalPath());
    return dir.string();
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Root();
  const std::string file = hybrid::CResPath::GetPackageRelation_LocalPath() + "/fuzz.pb";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  host::ManualClock clock;
  host::Engine engine(clock);
  auto holder = host::GameObject::Create("AppCore");
  auto* cache = holder->AddComponent<hybrid::ABLoadResource>();
  cache->m_emLoadWay = hybrid::ABLoadResource::EM_LoadWay::emLoadWay_FileSync;
  auto& rel = hybrid::ALLoadRelation::GetInstance();
  bool done = false;
  rel.Init([&](const std::any&) { done = true; });
  if (!done || !rel.IsInit()) std::abort();  // a sync load arrives inside Init
  if (!cache->m_mAssetCache.empty()) std::abort();
  engine.Step();  // delay 0: unloaded now
  if (!cache->m_mDestroyCache.empty()) std::abort();
  rel.Reset();
  return 0;
}
