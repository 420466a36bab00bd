// The four shapes of per-class static `Inst` accessors, as mixins.
//
// Most services are not derived from a generic singleton base but keep a
// static field behind a static read-only `Inst()`; these templates give each
// shape once. A class derives from one of them with itself as T:
//
//   LazyInst<T>             plain lazy object: the first Inst() constructs T
//                           with its parameterless constructor.
//   FoundComponentInst<T, F = T>
//                           scene component, found: while the field is empty
//                           Inst() looks for an active F component anywhere
//                           in the loaded scenes and stores it; may answer
//                           null.
//   FoundOrMadeComponentInst<T, "Name">
//                           as above; when none is found a root object
//                           "Name" is made and a T added to it. T may offer
//                           `static void OnInstObjectMade(host::GameObject&)`
//                           to add companion components to the new object.
//   SelfSetInst<T>          set by the component: Inst() only answers the
//                           field, the component stores itself when created
//                           (StoreSelf in Awake) and Destroy() clears it.
//
// The scene-component shapes keep the field in step with the component's
// life: call StoreIfEmpty(this) from Awake and CheckedDestroy(this) from
// OnDestroy. CheckedDestroy checks with TCK::CHECK (reporting the caller's
// file, line and function) that the field is empty or holds this component,
// then calls _Destroy(); a class that clears without the check calls
// _Destroy() itself. A destroyed component never counts as the field's value.
//
// Inst() answers a raw pointer that stays valid while the component lives
// (components) or until the class releases the instance (LazyInst). Main
// thread only; lazy instances are not destroyed at process exit.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <source_location>
#include <string>

#include "host/core/engine.h"
#include "host/core/game_object.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/singletons/process_slot.h"

namespace hybrid {

// A text usable as a template argument: FoundOrMadeComponentInst<T, "Name">.
template <std::size_t N>
struct FixedName {
  char text[N]{};
  constexpr FixedName(const char (&s)[N]) { std::copy_n(s, N, text); }  // NOLINT: implicit by design
  constexpr const char* c_str() const { return text; }
};

template <class T>
class LazyInst {
 public:
  static T* Inst() {
    auto& field = Field();
    if (!field) field.reset(new T());
    return field.get();
  }
  // True while an instance exists (does not create one).
  static bool HasInst() { return Field() != nullptr; }

 protected:
  LazyInst() = default;
  ~LazyInst() = default;
  // Forgets and deletes the instance (the class's own release operation);
  // the next Inst() makes a new one. Must not be called from inside a member
  // function of the instance that still uses its members afterwards.
  static void ResetInst() { Field().reset(); }

 private:
  static std::unique_ptr<T>& Field() { return detail::ProcessSlot<std::unique_ptr<T>, LazyInst>(); }
};

namespace detail {

// The static field of a scene-component accessor: a weak reference that
// counts as empty once its component is destroyed.
template <class T, class Owner>
struct ComponentField {
  static std::weak_ptr<T>& Ref() { return ProcessSlot<std::weak_ptr<T>, Owner>(); }
  static T* Live() {
    auto p = Ref().lock();
    return (p && host::Object::IsAlive(p.get())) ? p.get() : nullptr;
  }
  static void Set(T* c) { Ref() = c ? std::static_pointer_cast<T>(c->shared_from_this()) : std::shared_ptr<T>(); }
  // Empty or holding `self` (a destroyed holder counts as empty).
  static bool EmptyOr(const T* self) {
    auto p = Ref().lock();
    return !p || p.get() == self || !host::Object::IsAlive(p.get());
  }
};

}  // namespace detail

template <class T, class F = T>
class FoundComponentInst {
 public:
  static T* Inst() {
    if (T* t = Field::Live()) return t;
    if (auto* engine = host::Engine::CurrentOrNull()) {
      if (F* found = engine->FindObjectOfType<F>()) Field::Set(static_cast<T*>(found));
    }
    return Field::Live();
  }

 protected:
  FoundComponentInst() = default;
  ~FoundComponentInst() = default;

  // Creation hook: store `self` when the field is empty.
  static void StoreIfEmpty(T* self) {
    if (Field::Live() == nullptr) Field::Set(self);
  }
  // Destruction hook: TCK::CHECK that the field is empty or `self`, then
  // _Destroy(). A failed check throws before the field is touched.
  static void CheckedDestroy(const T* self, const std::source_location& loc = std::source_location::current()) {
    TCK::CHECK(Field::EmptyOr(self), std::nullopt, loc);
    _Destroy();
  }
  // Sets the field to null.
  static void _Destroy() { Field::Ref().reset(); }

 private:
  using Field = detail::ComponentField<T, FoundComponentInst>;
};

template <class T, FixedName Name>
class FoundOrMadeComponentInst : public FoundComponentInst<T> {
 public:
  // The found component, or a T on a new root object named Name.
  static T* Inst() {
    if (T* t = FoundComponentInst<T>::Inst()) return t;
    auto go = host::GameObject::Create(Name.c_str());
    T* made = go->template AddComponent<T>();
    if constexpr (requires(host::GameObject& g) { T::OnInstObjectMade(g); }) T::OnInstObjectMade(*go);
    FoundComponentInst<T>::StoreIfEmpty(made);
    return FoundComponentInst<T>::Inst();
  }
  // The fixed name of the object Inst() makes.
  static constexpr const char* InstObjectName() { return Name.c_str(); }

 protected:
  FoundOrMadeComponentInst() = default;
  ~FoundOrMadeComponentInst() = default;
};

template <class T>
class SelfSetInst {
 public:
  // The field as the component left it (null once that component is gone).
  static T* Inst() { return Field::Live(); }
  // Clears the field.
  static void Destroy() { Field::Ref().reset(); }

 protected:
  SelfSetInst() = default;
  ~SelfSetInst() = default;
  // Creation hook: the component stores itself.
  static void StoreSelf(T* self) { Field::Set(self); }

 private:
  using Field = detail::ComponentField<T, SelfSetInst>;
};

}  // namespace hybrid
