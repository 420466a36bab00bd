// Scene objects: a named node with a transform, an active flag and components.
//
// The engine owns every live scene object; parents list their children in
// order. Create() places a new object in the active scene (or under a parent,
// in the parent's scene). Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/core/component.h"
#include "host/core/math.h"
#include "host/core/object.h"

namespace host {

class GameObject;

class Transform {
 public:
  explicit Transform(GameObject& owner) : owner_(owner) {}
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  GameObject& gameObject() const { return owner_; }
  GameObject* parent() const { return parent_; }
  const std::vector<GameObject*>& children() const { return children_; }
  int childCount() const { return static_cast<int>(children_.size()); }
  GameObject* GetChild(int i) const { return children_.at(i); }
  // Re-parents, keeping local position, rotation and scale; null makes a root.
  // A destroyed object stays where it is, and a destroyed parent is refused
  // (both with an error line). A parent that is running its OnDisable or
  // OnDestroy takes the child inactive and destroys it with itself.
  void SetParent(GameObject* parent);
  GameObject* Find(std::string_view path) const;  // "child/grandchild"
  GameObject* root() const;

  Vector3 localPosition;
  Quaternion localRotation;
  Vector3 localScale{1, 1, 1};

  Matrix4x4 localToWorldMatrix() const;
  Vector3 position() const { return localToWorldMatrix().MultiplyPoint({}); }

 private:
  friend class GameObject;
  friend class Engine;
  GameObject& owner_;
  GameObject* parent_ = nullptr;
  std::vector<GameObject*> children_;
};

class GameObject final : public Object {
  HOST_TYPE(GameObject, Object)

 public:
  // A new object in the active scene, or under `parent` (see SetParent: under
  // a destroyed parent it is made a root of the active scene).
  static std::shared_ptr<GameObject> Create(std::string name = "GameObject", GameObject* parent = nullptr);

  explicit GameObject(std::string name);
  ~GameObject() override;

  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool on);

  int layer = 0;
  std::string tag = "Untagged";

  // Scene handle; survivors of scene changes carry Engine::kSurvivorScene.
  int scene() const;

  // Adding runs Awake and OnEnable at once when the object is active.
  Component* AddComponent(std::shared_ptr<Component> c);
  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    return static_cast<T*>(AddComponent(std::make_shared<T>(std::forward<Args>(args)...)));
  }
  // By registered type name; null when the name is unknown.
  Component* AddComponent(std::string_view typeName);

  const std::vector<std::shared_ptr<Component>>& components() const { return components_; }
  Component* GetComponent(const TypeInfo& type) const;
  template <class T>
  T* GetComponent() const { return static_cast<T*>(GetComponent(T::StaticType())); }
  Component* GetComponentInChildren(const TypeInfo& type, bool includeInactive = false) const;
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    return static_cast<T*>(GetComponentInChildren(T::StaticType(), includeInactive));
  }
  std::vector<Component*> GetComponentsInChildren(const TypeInfo& type, bool includeInactive = false) const;

  std::shared_ptr<GameObject> shared() { return std::static_pointer_cast<GameObject>(shared_from_this()); }

  // Runs Awake/OnEnable/OnDisable for components whose state no longer
  // matches the hierarchy (after loading, re-parenting, activation).
  void RefreshHierarchy();

 private:
  friend class Engine;
  friend class Transform;
  friend class Component;
  void RecomputeActive(bool parentActive);
  // Awake/OnEnable/OnDisable of this object's own components (RefreshHierarchy
  // walks the hierarchy).
  void RefreshSelf();
  std::vector<Component*> CollectComponentsInChildren(const TypeInfo& type, bool includeInactive, bool firstOnly) const;
  void DetachComponent(Component* c);

  Transform transform_;
  std::vector<std::shared_ptr<Component>> components_;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  int scene_ = 0;
  int engineIndex_ = -1;
  bool pendingDestroy_ = false;
  bool dying_ = false;  // destroyed, its OnDisable/OnDestroy still running
};

template <class T>
T* Component::GetComponent() const {
  return gameObject_ ? gameObject_->GetComponent<T>() : nullptr;
}

}  // namespace host
