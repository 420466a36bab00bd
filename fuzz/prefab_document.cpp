// Prefab files (".prefab") come from the package and from bundles: any bytes
// must be refused as a prefab with a reason, or make a template that is
// instantiated under a parent (and once more as a root), or refused with a
// document error that leaves nothing behind; the copies step, copy and
// destroy without a crash, a leak or unbounded work. The same bytes are read
// as a data asset (".asset") as well.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "host/assets/asset.h"
#include "host/assets/asset_factory.h"
#include "host/core/engine.h"
#include "host/core/game_object.h"
#include "host/platform/log.h"
#include "host/scene/document.h"

namespace {

// A component with a field of every kind a prefab can set.
class FuzzPrefabPart : public host::Component {
  HOST_COMPONENT(FuzzPrefabPart, host::Component)
 public:
  int m_n = 0;
  float m_f = 0;
  std::string m_s;
  std::vector<float> m_list;
  host::WeakRef<host::GameObject> m_target;
  host::WeakRef<host::Component> m_peer;
  std::shared_ptr<host::TextAsset> m_text;
  void Fields(host::FieldVisitor& f) override {
    f("m_n", m_n);
    f("m_f", m_f);
    f("m_s", m_s);
    f("m_list", m_list);
    f("m_target", m_target);
    f("m_peer", m_peer);
    f("m_text", m_text);
  }
};

// Destroys its own object when it wakes: a copy may lose parts while it is
// being made.
class FuzzPrefabSelfDestroy : public host::Component {
  HOST_COMPONENT(FuzzPrefabSelfDestroy, host::Component)
 public:
  void Awake() override { host::Destroy(gameObject()); }
};

const bool kQuiet = [] {
  host::Debug::SetConsoleEnabled(false);
  return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  std::string error;
  auto data_asset = host::AssetFactory::FromFileBytes("Fuzz.asset", "Fuzz", bytes, &error);
  if (!data_asset && error.empty()) std::abort();

  error.clear();
  auto asset = host::AssetFactory::FromFileBytes("Fuzz.prefab", "Fuzz", bytes, &error);
  if (!asset) {
    if (error.empty()) std::abort();  // a refusal says why
    return 0;
  }
  auto prefab = host::Cast<host::Prefab>(asset);
  if (!prefab) std::abort();
  if (prefab->document()["objects"].size() > 4096) return 0;  // size, not shape, would be measured

  host::ManualClock clock;
  host::Engine engine(clock);
  auto text = std::make_shared<host::TextAsset>("T", std::string_view("t"));
  prefab->SetAssetResolver([&](const std::string& path) -> std::shared_ptr<host::Object> {
    return path == "T" ? text : nullptr;
  });
  auto parent = host::GameObject::Create("Parent");
  const std::size_t before = engine.objects().size();
  std::vector<std::shared_ptr<host::GameObject>> copies;
  for (host::GameObject* under : {parent.get(), static_cast<host::GameObject*>(nullptr)}) {
    try {
      if (auto copy = prefab->Instantiate(under)) copies.push_back(copy);
    } catch (const host::DocumentError&) {
      engine.Step();
      // A refused document leaves nothing behind.
      if (copies.empty() && engine.objects().size() != before) std::abort();
      break;
    }
  }
  engine.Step();
  for (auto& copy : copies) {
    if (!host::Object::IsAlive(copy.get())) continue;
    try {
      host::Instantiate(*copy, parent.get());
    } catch (const std::exception&) {
    }
  }
  engine.StepFrames(2);
  host::Destroy(parent.get());
  for (auto& copy : copies)
    if (host::Object::IsAlive(copy.get())) host::Destroy(copy.get());
  engine.Step();
  return 0;
}
