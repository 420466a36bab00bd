#include "host/core/game_object.h"

#include <algorithm>
#include <stdexcept>

#include "host/core/engine.h"
#include "host/platform/log.h"

namespace host {

namespace {
template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (...) {
    Debug::LogException(std::current_exception());
  }
}

// A parent being destroyed counts as inactive: what is placed under it in its
// OnDisable or OnDestroy never wakes and is destroyed with it.
bool ActiveUnder(const GameObject* parent) {
  return parent == nullptr || (parent->activeInHierarchy() && !parent->IsDestroyed());
}
}  // namespace

// ---- Transform ----------------------------------------------------------

void Transform::SetParent(GameObject* parent) {
  if (parent == parent_) return;
  if (owner_.IsDestroyed()) {
    Debug::LogError("Transform.SetParent: '" + owner_.Name() + "' is destroyed and cannot be moved");
    return;
  }
  if (parent && parent->IsDestroyed() && !parent->dying_) {
    Debug::LogError("Transform.SetParent: '" + owner_.Name() + "' cannot be placed under '" + parent->Name() +
                    "': that object is destroyed");
    return;
  }
  for (GameObject* p = parent; p != nullptr; p = p->transform_.parent_)
    if (p == &owner_) throw std::invalid_argument("SetParent would make an object its own ancestor");
  if (parent_) std::erase(parent_->transform_.children_, &owner_);
  parent_ = parent;
  if (parent) {
    parent->transform_.children_.push_back(&owner_);
    owner_.scene_ = parent->scene();
  }
  owner_.RecomputeActive(ActiveUnder(parent));
  owner_.RefreshHierarchy();
}

GameObject* Transform::Find(std::string_view path) const {
  const Transform* t = this;
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    GameObject* next = nullptr;
    for (GameObject* c : t->children_)
      if (c->Name() == part) {
        next = c;
        break;
      }
    if (!next) return nullptr;
    t = &next->transform_;
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return &t->owner_;
}

GameObject* Transform::root() const {
  const Transform* t = this;
  while (t->parent_) t = &t->parent_->transform_;
  return &t->owner_;
}

Matrix4x4 Transform::localToWorldMatrix() const {
  Matrix4x4 local = Matrix4x4::TRS(localPosition, localRotation, localScale);
  return parent_ ? parent_->transform_.localToWorldMatrix() * local : local;
}

// ---- GameObject ---------------------------------------------------------

GameObject::GameObject(std::string name) : Object(std::move(name)), transform_(*this) {}

GameObject::~GameObject() {
  for (auto& c : components_) c->gameObject_ = nullptr;
}

std::shared_ptr<GameObject> GameObject::Create(std::string name, GameObject* parent) {
  auto& engine = Engine::Current();
  auto go = std::make_shared<GameObject>(std::move(name));
  go->scene_ = engine.activeScene();
  engine.Register(go);
  if (parent) go->transform_.SetParent(parent);
  return go;
}

int GameObject::scene() const { return transform_.root()->scene_; }

void GameObject::SetActive(bool on) {
  if (activeSelf_ == on || IsDestroyed()) return;
  activeSelf_ = on;
  RecomputeActive(ActiveUnder(transform_.parent_));
  RefreshHierarchy();
}

void GameObject::RecomputeActive(bool parentActive) {
  activeInHierarchy_ = parentActive && activeSelf_;
  for (GameObject* c : transform_.children_) c->RecomputeActive(activeInHierarchy_);
}

void GameObject::RefreshHierarchy() {
  auto* engine = Engine::CurrentOrNull();
  if (!engine || engine->LifecycleSuspended() || IsDestroyed()) return;
  auto keep = shared();
  // The callbacks may destroy or add components: walk the list as it was.
  // (Added ones ran their own Awake and OnEnable.)
  const auto components = components_;
  for (const auto& c : components) {
    if (IsDestroyed()) return;  // a callback destroyed this object and its children
    if (c->IsDestroyed()) continue;
    if (activeInHierarchy_) {
      if (!c->awoken_) {
        c->awoken_ = true;
        Guarded([&] { c->Awake(); });
      }
      if (c->enabled_ && !c->enabledState_ && !c->IsDestroyed() && activeInHierarchy_) {
        c->enabledState_ = true;
        Guarded([&] { c->OnEnable(); });
        if (!c->started_ && !c->IsDestroyed()) engine->QueueStart(c.get());
      } else if (!c->enabled_ && c->enabledState_) {
        c->enabledState_ = false;
        Guarded([&] { c->OnDisable(); });
      }
    } else {
      if (c->enabledState_) {
        c->enabledState_ = false;
        Guarded([&] { c->OnDisable(); });
      }
      engine->routines().StopAllOf(c.get());
    }
  }
  // Children may be re-parented by the callbacks above: walk a copy.
  auto children = transform_.children_;
  for (GameObject* child : children)
    if (std::find(transform_.children_.begin(), transform_.children_.end(), child) != transform_.children_.end())
      child->RefreshHierarchy();
}

Component* GameObject::AddComponent(std::shared_ptr<Component> c) {
  if (!c || IsDestroyed()) return nullptr;
  if (c->gameObject_) throw std::invalid_argument("component already belongs to an object");
  Component* raw = c.get();
  raw->gameObject_ = this;
  raw->SetName(Name());
  components_.push_back(std::move(c));
  auto& engine = Engine::Current();
  engine.RegisterComponent(raw);
  if (activeInHierarchy_ && !engine.LifecycleSuspended()) {
    auto keep = components_.back();
    raw->awoken_ = true;
    Guarded([&] { raw->Awake(); });
    if (raw->enabled_ && !raw->enabledState_ && !raw->IsDestroyed() && activeInHierarchy_) {
      raw->enabledState_ = true;
      Guarded([&] { raw->OnEnable(); });
      if (!raw->started_ && !raw->IsDestroyed()) engine.QueueStart(raw);
    }
  }
  return raw;
}

Component* GameObject::AddComponent(std::string_view typeName) {
  auto c = ComponentRegistry::Create(typeName);
  return c ? AddComponent(std::move(c)) : nullptr;
}

Component* GameObject::GetComponent(const TypeInfo& type) const {
  for (auto& c : components_)
    if (!c->IsDestroyed() && c->GetType().IsA(type)) return c.get();
  return nullptr;
}

Component* GameObject::GetComponentInChildren(const TypeInfo& type, bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy_) return nullptr;
  if (auto* c = GetComponent(type)) return c;
  for (GameObject* child : transform_.children_)
    if (auto* c = child->GetComponentInChildren(type, includeInactive)) return c;
  return nullptr;
}

std::vector<Component*> GameObject::GetComponentsInChildren(const TypeInfo& type, bool includeInactive) const {
  std::vector<Component*> out;
  auto walk = [&](auto& self, const GameObject* go) -> void {
    if (!includeInactive && !go->activeInHierarchy_) return;
    for (auto& c : go->components_)
      if (!c->IsDestroyed() && c->GetType().IsA(type)) out.push_back(c.get());
    for (GameObject* child : go->transform_.children_) self(self, child);
  };
  walk(walk, this);
  return out;
}

void GameObject::DetachComponent(Component* c) {
  auto it = std::find_if(components_.begin(), components_.end(), [&](auto& p) { return p.get() == c; });
  if (it != components_.end()) components_.erase(it);
  c->gameObject_ = nullptr;
}

}  // namespace host
