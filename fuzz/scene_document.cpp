// Scene and prefab documents come from packages and bundles: building any
// bytes must end in a hierarchy that can be written, copied, stepped and
// destroyed, or in a clean refusal (an exception the scene manager reports),
// never in a crash, a leak or unbounded work.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/core/engine.h"
#include "host/platform/log.h"
#include "host/scene/document.h"
#include "host/scene/scene_manager.h"

namespace {

// A component with one field of every kind a document can set.
class FuzzNode : public host::Component {
  HOST_COMPONENT(FuzzNode, host::Component)
 public:
  int m_n = 0;
  float m_f = 0;
  bool m_b = false;
  std::string m_s;
  std::vector<int> m_list;
  host::WeakRef<host::GameObject> m_target;
  host::WeakRef<host::Component> m_peer;
  std::shared_ptr<host::TextAsset> m_text;
  std::vector<host::WeakRef<host::GameObject>> m_targets;
  void Fields(host::FieldVisitor& f) override {
    f("m_n", m_n);
    f("m_f", m_f);
    f("m_b", m_b);
    f("m_s", m_s);
    f("m_list", m_list);
    f("m_target", m_target);
    f("m_peer", m_peer);
    f("m_text", m_text);
    f("m_targets", m_targets);
  }
};

// Documents name this one too: it changes the hierarchy from its callbacks.
class FuzzMover : public host::Component {
  HOST_COMPONENT(FuzzMover, host::Component)
 public:
  void Awake() override {
    if (transform().parent()) transform().SetParent(nullptr);
  }
  void OnEnable() override { gameObject()->SetActive(true); }
};

const bool kQuiet = [] {
  host::Debug::SetConsoleEnabled(false);
  return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = nlohmann::json::parse(data, data + size, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("objects") || !doc["objects"].is_array()) return 0;
  if (doc["objects"].size() > 4096) return 0;  // size, not shape, would be measured

  host::ManualClock clock;
  host::Engine engine(clock);
  auto text = std::make_shared<host::TextAsset>("T", std::string_view("t"));
  auto resolver = [&](const std::string& path) -> std::shared_ptr<host::Object> {
    return path == "T" ? text : nullptr;
  };
  std::vector<std::shared_ptr<host::GameObject>> roots;
  try {
    roots = host::BuildDocument(doc, nullptr, resolver);
  } catch (const std::exception&) {
    engine.Step();
    if (!engine.objects().empty()) std::abort();  // a refused document leaves nothing behind
    return 0;
  }
  engine.Step();
  for (auto& root : roots) {
    if (!host::Object::IsAlive(root.get())) continue;
    std::vector<std::shared_ptr<host::Object>> external;
    auto written = host::WriteDocument(*root, &external);
    try {
      host::Instantiate(*root);
    } catch (const std::exception&) {
    }
    (void)written;
  }
  engine.Step();

  // The same document as a scene offered by a source, loaded over frames.
  host::SceneManager::RegisterSceneSource(
      "Assets/Fuzz.scene", [&]() -> std::optional<nlohmann::json> { return doc; }, resolver);
  host::SceneManager::LoadSceneAsync("Fuzz");
  engine.StepFrames(3);
  return 0;
}
