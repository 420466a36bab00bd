// SingletonComponent<T>: a process-wide component that lives on a scene
// object surviving scene changes.
//
//   class CoroutineRoot : public hybrid::SingletonComponent<CoroutineRoot> {
//     HOST_COMPONENT(CoroutineRoot, hybrid::SingletonComponent<CoroutineRoot>)
//    protected:
//     void Initialize() override { ... }
//   };
//   CoroutineRoot::Instance();  // object "[CoroutineRoot]", survives loads
//
// The type name in the object's name is the name in T's HOST_COMPONENT
// descriptor, which is the class's simple name.
//
// Create(parent, attatchdTag): an already live instance is returned as it is.
// Otherwise the component goes on attatchdTag (reusing a T already there) or
// on a new root object "[" + type name + "]"; adding it runs its creation
// hook (Awake), which adopts and initialises it. With a parent the object is
// then moved under it keeping its world placement. Initialising marks the
// object to survive scene changes while the game is playing.
//
// A T placed by hand in a scene adopts itself in Awake when no instance is
// live; a second T never replaces a live instance. Destroy() runs
// UnInitialize and destroys the whole object when the singleton made it
// (independent), or only the component on a caller's object or on an object
// where it was placed by hand; while the game
// is playing the destruction happens at the end of the frame. The next access
// makes a new instance.
//
// A derived class that overrides Awake calls SingletonComponent<T>::Awake()
// first. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "host/core/component.h"
#include "host/core/engine.h"
#include "host/core/game_object.h"
#include "hybrid/foundation/singletons/process_slot.h"
#include "hybrid/foundation/utils/play_state.h"
#include "hybrid/foundation/utils/transform_ops.h"

namespace hybrid {

template <class T>
class SingletonComponent : public host::Component {
 public:
  static const host::TypeInfo& StaticType() {
    static const host::TypeInfo info{"SingletonComponent", &host::Component::StaticType()};
    return info;
  }
  const host::TypeInfo& GetType() const override { return StaticType(); }

  // Create(nullptr, nullptr).
  static T* Instance() { return Create(nullptr, nullptr); }

  // The live instance, made on first call (see the header comment). Null
  // only when attatchdTag is an object that can take no component (already
  // destroyed).
  static T* Create(host::Transform* parent = nullptr, host::GameObject* attatchdTag = nullptr) {
    if (T* live = Live()) return live;
    ForgetDeadInstance();
    State().independent = attatchdTag == nullptr;

    std::shared_ptr<host::GameObject> made;
    host::GameObject* holder = attatchdTag;
    if (holder == nullptr) {
      made = host::GameObject::Create("[" + std::string(T::StaticType().name) + "]");
      holder = made.get();
    }
    T* comp = holder->template GetComponent<T>();
    // A component already queued for destruction would vanish at the end of
    // the frame; the singleton needs one that stays.
    if (comp != nullptr && host::Engine::Current().IsDestroyPending(comp)) comp = nullptr;
    if (comp == nullptr) {
      // The creation hook of the component added here must not take it for
      // one placed by hand.
      struct Creating {
        Creating() { State().creating = true; }
        ~Creating() { State().creating = false; }
      } creating;
      comp = holder->template AddComponent<T>();
    }
    if (comp == nullptr) return nullptr;
    Store(comp);

    if (parent != nullptr) TransformOps::SetParentKeepWorld(comp->transform(), &parent->gameObject());
    static_cast<SingletonComponent*>(comp)->InternalInitialize();
    return Live();
  }

  // UnInitialize, then destroy the object (independent) or the component.
  static void Destroy() {
    T* live = Live();
    if (live == nullptr) return;
    auto keep = std::static_pointer_cast<T>(live->shared_from_this());
    static_cast<SingletonComponent*>(live)->UnInitialize();
    host::Object* target = State().independent ? static_cast<host::Object*>(live->gameObject())
                                               : static_cast<host::Object*>(live);
    if (auto* engine = host::Engine::CurrentOrNull(); engine != nullptr && target != nullptr) {
      if (IsGamePlaying())
        engine->Destroy(target);
      else
        engine->DestroyImmediate(target);
    }
    State().inited = false;
    State().instance.reset();
  }

  // True once Initialize has run for the live instance.
  static bool Inited() { return State().inited && Live() != nullptr; }
  // True when the singleton made (or owns) its scene object; false when it
  // was put on an object supplied by the caller.
  static bool Independent() { return State().independent; }
  // The live instance without creating one.
  static T* Peek() { return Live(); }

  // The creation hook: adopt this object's T when no instance is live. A T
  // placed by hand lives on an object the singleton did not make, which
  // Destroy() therefore leaves in place.
  void Awake() override {
    if (Live() != nullptr) return;
    ForgetDeadInstance();
    if (!State().creating) State().independent = false;
    Store(gameObject()->template GetComponent<T>());
    InternalInitialize();
  }

  // Runs Initialize once for the live instance.
  void InternalInitialize() {
    T* live = Live();
    if (State().inited || live == nullptr) return;
    static_cast<SingletonComponent*>(live)->Initialize();
    State().inited = true;
    live = Live();  // Initialize may have released it
    if (live != nullptr && IsGamePlaying()) host::Engine::Current().DontDestroyOnLoad(live->gameObject());
  }

 protected:
  SingletonComponent() = default;

  virtual void Initialize() {}
  virtual void UnInitialize() {}

 private:
  struct StateData {
    std::weak_ptr<T> instance;
    bool inited = false;
    bool independent = true;
    bool creating = false;  // Create() is adding the component
  };
  static StateData& State() { return detail::ProcessSlot<StateData, SingletonComponent>(); }

  static T* Live() {
    auto p = State().instance.lock();
    return (p && host::Object::IsAlive(p.get())) ? p.get() : nullptr;
  }
  static void Store(T* comp) {
    State().instance = comp ? std::static_pointer_cast<T>(comp->shared_from_this()) : std::shared_ptr<T>();
  }
  // The host destroyed the previous instance without Destroy() (a scene
  // unload, the engine ending): its initialised mark must not stop the next
  // instance from initialising.
  static void ForgetDeadInstance() {
    if (Live() != nullptr) return;
    State().instance.reset();
    State().inited = false;
  }
};

}  // namespace hybrid
