#include "host/core/component.h"

#include <map>
#include <mutex>

#include "host/core/engine.h"
#include "host/core/game_object.h"
#include "host/platform/log.h"

namespace host {

Component::~Component() = default;

Transform& Component::transform() const { return gameObject_->transform(); }

std::shared_ptr<GameObject> Component::gameObjectPtr() const {
  return gameObject_ ? gameObject_->shared() : nullptr;
}

bool Component::isActiveAndEnabled() const {
  return enabled_ && gameObject_ != nullptr && gameObject_->activeInHierarchy();
}

void Component::SetEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  if (gameObject_ && !IsDestroyed()) gameObject_->RefreshHierarchy();
}

Coroutine Component::StartCoroutine(std::shared_ptr<IEnumerator> routine) {
  if (gameObject_ == nullptr || IsDestroyed() || !gameObject_->activeInHierarchy()) {
    Debug::LogWarning("Coroutine couldn't be started because the the game object '" + (gameObject_ ? gameObject_->Name() : Name()) +
                      "' is inactive!");
    return {};
  }
  auto& e = Engine::Current();
  const auto& t = e.time();
  return e.routines().Start(this, std::move(routine), t.time, t.realtimeSinceStartup, t.frameCount);
}

void Component::StopCoroutine(Coroutine c) { Engine::Current().routines().Stop(c); }

void Component::StopAllCoroutines() {
  if (auto* e = Engine::CurrentOrNull()) e->routines().StopAllOf(this);
}

void Component::OnMessage(std::string method, std::function<void(const std::string&)> handler) {
  for (auto& m : messages_)
    if (m.first == method) {
      m.second = std::move(handler);
      return;
    }
  messages_.emplace_back(std::move(method), std::move(handler));
}

bool Component::ReceiveMessage(std::string_view method, const std::string& text) {
  for (auto& m : messages_)
    if (m.first == method && m.second) {
      auto handler = m.second;  // the handler may replace itself
      handler(text);
      return true;
    }
  return false;
}

void Component::ReleaseReferences() {
  auto release = FieldVisitor::Releasing();
  try {
    Fields(release);
  } catch (...) {
    Debug::LogException(std::current_exception());
  }
  // Handlers may own other objects too; a destroyed component gets no messages.
  auto handlers = std::move(messages_);
  messages_.clear();
}

namespace {
struct RegistryData {
  std::mutex mutex;
  std::map<std::string, std::pair<const TypeInfo*, ComponentRegistry::Factory>, std::less<>> types;
};
RegistryData& registryData() {
  static RegistryData r;
  return r;
}
}  // namespace

bool ComponentRegistry::Add(const TypeInfo& type, Factory factory) {
  auto& r = registryData();
  std::lock_guard lock(r.mutex);
  r.types[type.name] = {&type, factory};
  return true;
}

std::shared_ptr<Component> ComponentRegistry::Create(std::string_view typeName) {
  Factory f = nullptr;
  {
    auto& r = registryData();
    std::lock_guard lock(r.mutex);
    auto it = r.types.find(typeName);
    if (it == r.types.end()) return nullptr;
    f = it->second.second;
  }
  return f();
}

const TypeInfo* ComponentRegistry::Find(std::string_view typeName) {
  auto& r = registryData();
  std::lock_guard lock(r.mutex);
  auto it = r.types.find(typeName);
  return it == r.types.end() ? nullptr : it->second.first;
}

}  // namespace host
