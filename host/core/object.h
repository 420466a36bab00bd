// Base of every engine object: scene objects, components and assets.
//
// Objects are held by std::shared_ptr. Destroying an object sets its destroyed
// flag; from then on it is not alive, even while something still holds it.
// Main thread only, except the instance id counter.
#pragma once

#include <memory>
#include <string>

#include "host/core/type_info.h"

namespace host {

class Object : public std::enable_shared_from_this<Object> {
 public:
  static const TypeInfo& StaticType() {
    static const TypeInfo info{"Object", nullptr};
    return info;
  }
  virtual const TypeInfo& GetType() const { return StaticType(); }

  explicit Object(std::string name = {});
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // Unique per process, never reused; the object's identity hash.
  int GetInstanceID() const { return instanceId_; }

  bool IsDestroyed() const { return destroyed_; }

  template <class T>
  bool Is() const { return GetType().IsA(T::StaticType()); }

  // The engine's live test: not null and not destroyed.
  static bool IsAlive(const Object* o) { return o != nullptr && !o->destroyed_; }
  static bool IsAlive(const std::shared_ptr<const Object>& o) { return IsAlive(o.get()); }

 protected:
  friend class Engine;
  void MarkDestroyed() { destroyed_ = true; }

 private:
  std::string name_;
  int instanceId_;
  bool destroyed_ = false;
};

// Typed downcast through the descriptors; null when `o` is not a T.
template <class T>
T* Cast(Object* o) {
  return (o != nullptr && o->Is<T>()) ? static_cast<T*>(o) : nullptr;
}
template <class T>
std::shared_ptr<T> Cast(const std::shared_ptr<Object>& o) {
  return (o && o->Is<T>()) ? std::static_pointer_cast<T>(o) : nullptr;
}

// A weak reference to an engine object: empty once the object is released or
// destroyed ("collected" in the layer's words).
template <class T>
class WeakRef {
 public:
  WeakRef() = default;
  WeakRef(const std::shared_ptr<T>& p) : ptr_(p) {}  // NOLINT: implicit by design
  std::shared_ptr<T> Get() const {
    auto p = ptr_.lock();
    return (p && Object::IsAlive(p.get())) ? p : nullptr;
  }
  bool IsAlive() const { return Get() != nullptr; }
  void Reset() { ptr_.reset(); }
  void Set(const std::shared_ptr<T>& p) { ptr_ = p; }

 private:
  std::weak_ptr<T> ptr_;
};

}  // namespace host
