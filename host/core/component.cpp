/*
 * Implements the behaviour shared by scene components, and the process-wide registry that creates
 * them by type name. A component hands its routines to the current engine's scheduler with itself
 * as owner, and keeps its message handlers in a list that is emptied when its references are
 * released. The registry keeps types and module names in one structure behind a mutex, and a
 * thread-local module id decides which module a new registration belongs to.
 */
#include "host/core/component.h"

#include <map>
#include <mutex>

#include "host/core/engine.h"
#include "host/core/game_object.h"
#include "host/platform/log.h"

namespace host {

Component::~Component() = default;

// Needs an attached component: gameObject_ is dereferenced without a null check, unlike in
// gameObjectPtr.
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
  // The flag is already changed here, so isActiveAndEnabled gives the new answer during the
  // refresh. On an unattached or destroyed component only the flag changes.
  if (gameObject_ && !IsDestroyed()) gameObject_->RefreshHierarchy();
}

Coroutine Component::StartCoroutine(std::shared_ptr<IEnumerator> routine) {
  // enabled_ is not tested, so a disabled component on an active object can still start routines.
  // A refusal logs a warning and returns a default Coroutine.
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
  // Does nothing when there is no current engine, so it can be called after the engine is gone.
  if (auto* e = Engine::CurrentOrNull()) e->routines().StopAllOf(this);
}

// One handler is kept per name: a second call with the same name replaces the first. Setting an
// empty function makes ReceiveMessage answer false for that name.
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
      // The copy also keeps the call valid when the handler adds another name, which may
      // reallocate messages_ and move the stored function.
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
struct Registration {
  const TypeInfo* type;
  ComponentRegistry::Factory factory;
  int module;
};
struct RegistryData {
  std::mutex mutex;
  // std::less<> allows lookup by string_view without building a std::string.
  std::map<std::string, Registration, std::less<>> types;
  std::map<int, std::string> modules{{ComponentRegistry::kBuiltInModule, "built-in"}};
  int nextModule = 1;
};
// A function-local static, because HOST_COMPONENT registers types during static initialisation,
// when a namespace-scope object in this file might not be constructed yet.
RegistryData& registryData() {
  static RegistryData r;
  return r;
}
thread_local int t_registeringModule = ComponentRegistry::kBuiltInModule;

// The caller must hold the registry mutex. An id without a name, such as 7 after its module was
// removed, reads "module 7".
std::string ModuleName(const RegistryData& r, int module) {
  auto it = r.modules.find(module);
  return it == r.modules.end() ? "module " + std::to_string(module) : "module '" + it->second + "'";
}
}  // namespace

bool ComponentRegistry::Add(const TypeInfo& type, Factory factory) {
  auto& r = registryData();
  std::string refused;
  {
    std::lock_guard lock(r.mutex);
    const int module = t_registeringModule;
    if (!factory) {
      refused = "ComponentRegistry: component type '" + std::string(type.name) + "' of " + ModuleName(r, module) +
                " has no factory";
    } else if (auto it = r.types.find(type.name); it != r.types.end()) {
      refused = "ComponentRegistry: component type '" + std::string(type.name) + "' of " + ModuleName(r, module) +
                " is already registered by " + ModuleName(r, it->second.module) + "; the first registration stays";
    } else {
      r.types.emplace(type.name, Registration{&type, std::move(factory), module});
      return true;
    }
  }
  // Logged after the lock is released, so logging code that asks the registry something does not
  // block on the mutex this thread would still hold.
  Debug::LogError(refused);
  return false;
}

std::shared_ptr<Component> ComponentRegistry::Create(std::string_view typeName) {
  Factory f;
  {
    auto& r = registryData();
    std::lock_guard lock(r.mutex);
    auto it = r.types.find(typeName);
    if (it == r.types.end()) return nullptr;
    // The factory is copied and called outside the lock, so a constructor may itself use the
    // registry; the mutex is not recursive.
    f = it->second.factory;
  }
  return f();
}

const TypeInfo* ComponentRegistry::Find(std::string_view typeName) {
  auto& r = registryData();
  std::lock_guard lock(r.mutex);
  auto it = r.types.find(typeName);
  return it == r.types.end() ? nullptr : it->second.type;
}

int ComponentRegistry::NewModule(std::string name) {
  auto& r = registryData();
  std::lock_guard lock(r.mutex);
  // Ids only count up from 1 and are not reused after RemoveModule, so an old id cannot come to
  // mean a newer module.
  int id = r.nextModule++;
  r.modules[id] = std::move(name);
  return id;
}

// Takes away registrations only; component instances already created are not touched here.
size_t ComponentRegistry::RemoveModule(int module) {
  if (module == kBuiltInModule) {
    Debug::LogWarning("ComponentRegistry: the built-in component types cannot be removed");
    return 0;
  }
  auto& r = registryData();
  std::lock_guard lock(r.mutex);
  size_t removed = std::erase_if(r.types, [module](const auto& entry) { return entry.second.module == module; });
  r.modules.erase(module);
  return removed;
}

int ComponentRegistry::ModuleOf(std::string_view typeName) {
  auto& r = registryData();
  std::lock_guard lock(r.mutex);
  auto it = r.types.find(typeName);
  return it == r.types.end() ? -1 : it->second.module;
}

std::vector<std::string> ComponentRegistry::TypesOf(int module) {
  auto& r = registryData();
  std::lock_guard lock(r.mutex);
  std::vector<std::string> out;
  for (const auto& [name, reg] : r.types)
    if (reg.module == module) out.push_back(name);
  return out;
}

// Scopes nest: opening one for module 5 inside one for module 3 registers to 5, and its end goes
// back to 3. The id is thread-local, so a scope must end on the thread that opened it, in reverse
// order of opening.
ComponentRegistry::ModuleScope::ModuleScope(int module) : previous_(t_registeringModule) {
  t_registeringModule = module;
}

ComponentRegistry::ModuleScope::~ModuleScope() { t_registeringModule = previous_; }

}  // namespace host
