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
  // Only an object with children can be a proper ancestor of the new
  // parent: a document builds each object childless under its parent in
  // constant time.
  if (parent == &owner_) throw std::invalid_argument("SetParent would make an object its own parent");
  if (!children_.empty())
    for (GameObject* p = parent; p != nullptr; p = p->transform_.parent_)
      if (p == &owner_) throw std::invalid_argument("SetParent would make an object its own ancestor");
  // A child's scene is its root's; an object that becomes a root keeps the
  // scene it was in.
  if (parent_ && !parent) owner_.scene_ = owner_.scene();
  if (parent_) std::erase(parent_->transform_.children_, &owner_);
  parent_ = parent;
  if (parent) parent->transform_.children_.push_back(&owner_);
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
  // From this object up to its root, without recursion: depth costs no stack.
  Matrix4x4 world = Matrix4x4::TRS(localPosition, localRotation, localScale);
  for (GameObject* p = parent_; p != nullptr; p = p->transform_.parent_) {
    const Transform& t = p->transform_;
    world = Matrix4x4::TRS(t.localPosition, t.localRotation, t.localScale) * world;
  }
  return world;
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
  std::vector<GameObject*> stack(transform_.children_.begin(), transform_.children_.end());
  while (!stack.empty()) {
    GameObject* go = stack.back();
    stack.pop_back();
    go->activeInHierarchy_ = go->transform_.parent_->activeInHierarchy_ && go->activeSelf_;
    stack.insert(stack.end(), go->transform_.children_.begin(), go->transform_.children_.end());
  }
}

// The walk over the hierarchy is iterative (depth costs no stack) and visits
// parents before children, children in order, each child only while it is
// still a child of the object it was found under.
void GameObject::RefreshHierarchy() {
  auto* engine = Engine::CurrentOrNull();
  if (!engine || engine->LifecycleSuspended() || IsDestroyed()) return;
  struct Visit {
    GameObject* go;
    GameObject* parent;
  };
  std::vector<Visit> stack{{this, nullptr}};
  while (!stack.empty()) {
    Visit v = stack.back();
    stack.pop_back();
    if (v.parent && (v.go->transform_.parent_ != v.parent || v.go->IsDestroyed())) continue;
    auto keep = v.go->shared();
    v.go->RefreshSelf();
    // Children may be re-parented by the callbacks: each is checked when
    // its turn comes.
    const auto& children = v.go->transform_.children_;
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, v.go});
  }
}

void GameObject::RefreshSelf() {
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
  auto all = CollectComponentsInChildren(type, includeInactive, true);
  return all.empty() ? nullptr : all.front();
}

std::vector<Component*> GameObject::GetComponentsInChildren(const TypeInfo& type, bool includeInactive) const {
  return CollectComponentsInChildren(type, includeInactive, false);
}

// Parents before children, children in order, without recursion.
std::vector<Component*> GameObject::CollectComponentsInChildren(const TypeInfo& type, bool includeInactive,
                                                                bool firstOnly) const {
  std::vector<Component*> out;
  std::vector<const GameObject*> stack{this};
  while (!stack.empty()) {
    const GameObject* go = stack.back();
    stack.pop_back();
    if (!includeInactive && !go->activeInHierarchy_) continue;
    for (auto& c : go->components_)
      if (!c->IsDestroyed() && c->GetType().IsA(type)) {
        out.push_back(c.get());
        if (firstOnly) return out;
      }
    stack.insert(stack.end(), go->transform_.children_.rbegin(), go->transform_.children_.rend());
  }
  return out;
}

void GameObject::DetachComponent(Component* c) {
  auto it = std::find_if(components_.begin(), components_.end(), [&](auto& p) { return p.get() == c; });
  if (it != components_.end()) components_.erase(it);
  c->gameObject_ = nullptr;
}

}  // namespace host
