// Behaviour attached to a scene object.
//
// Lifecycle, all on the main thread (docs/ARCHITECTURE.md has the frame
// order): Awake once when the component first exists on an object active in
// the hierarchy; OnEnable each time it becomes active and enabled; Start once,
// in the Start phase of the frame after it became active and enabled, before
// its first Update; Update and LateUpdate every frame while active and
// enabled; OnDisable when it stops being active and enabled; OnDestroy once
// when it is destroyed (only if it was awakened).
//
// Routines started on a component stop when it is destroyed or its object is
// deactivated; disabling the component alone leaves them running.
//
// A destroyed component stays readable to the end of the frame; then it lets
// go of what its reference fields (Fields) and message handlers hold.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/core/fields.h"
#include "host/core/object.h"
#include "host/routine/routine.h"

namespace host {

class GameObject;
class Transform;

class Component : public Object {
 public:
  static const TypeInfo& StaticType() {
    static const TypeInfo info{"Component", &Object::StaticType()};
    return info;
  }
  const TypeInfo& GetType() const override { return StaticType(); }

  Component() = default;
  ~Component() override;

  GameObject* gameObject() const { return gameObject_; }
  Transform& transform() const;
  std::shared_ptr<GameObject> gameObjectPtr() const;

  bool enabled() const { return enabled_; }
  void SetEnabled(bool on);
  bool isActiveAndEnabled() const;

  // Lifecycle hooks.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}

  // Serialized fields, for scenes, prefabs and Instantiate.
  virtual void Fields(FieldVisitor&) {}
  // A fresh default instance of the same class (HOST_COMPONENT provides it).
  virtual std::shared_ptr<Component> NewInstance() const = 0;

  // Routines owned by this component. The first step runs inside the call.
  Coroutine StartCoroutine(std::shared_ptr<IEnumerator> routine);
  Coroutine StartCoroutine(Routine routine) {
    return StartCoroutine(std::shared_ptr<IEnumerator>(std::make_shared<Routine>(std::move(routine))));
  }
  void StopCoroutine(Coroutine c);
  void StopAllCoroutines();

  // Handlers for named messages (SendMessage from the platform side).
  void OnMessage(std::string method, std::function<void(const std::string&)> handler);
  // Runs the handler named `method`; false when there is none.
  bool ReceiveMessage(std::string_view method, const std::string& text);

  template <class T>
  T* GetComponent() const;

 private:
  friend class GameObject;
  friend class Engine;
  friend class RoutineScheduler;
  // At the end of the frame of its destruction.
  void ReleaseReferences();

  GameObject* gameObject_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enabledState_ = false;  // OnEnable delivered and OnDisable not yet
  int engineIndex_ = -1;       // slot in the engine's component list
  std::vector<uint32_t> routines_;
  std::vector<std::pair<std::string, std::function<void(const std::string&)>>> messages_;
};

// Registry of component classes by type name, for scene and prefab documents
// and for code modules.
//
// A name is registered once: a second registration of a name (another class
// of the same name, or a module that brings a type the program already has)
// is refused with an error log line and leaves the first one in place.
// Every registration belongs to a module: the classes compiled into the
// program to kBuiltInModule, those registered while a ModuleScope is alive on
// the registering thread (the static registrations of a code module being
// loaded, or explicit Add calls) to that scope's module. RemoveModule takes
// a module's registrations away, so its types can no longer be created (the
// code runtime removes a module before unloading its code). Any thread.
class ComponentRegistry {
 public:
  using Factory = std::function<std::shared_ptr<Component>()>;
  static constexpr int kBuiltInModule = 0;

  // False (logged) for an empty factory or a name already registered.
  static bool Add(const TypeInfo& type, Factory factory);
  static std::shared_ptr<Component> Create(std::string_view typeName);
  static const TypeInfo* Find(std::string_view typeName);

  // A new module id; `name` appears in log lines.
  static int NewModule(std::string name);
  // Removes every registration of `module` and answers how many there were;
  // the built-in module cannot be removed (a warning, 0).
  static size_t RemoveModule(int module);
  // The module a type name belongs to; -1 for names not registered.
  static int ModuleOf(std::string_view typeName);
  // Type names registered by `module`, in name order.
  static std::vector<std::string> TypesOf(int module);

  // Makes registrations on this thread belong to `module` while alive.
  class ModuleScope {
   public:
    explicit ModuleScope(int module);
    ~ModuleScope();
    ModuleScope(const ModuleScope&) = delete;
    ModuleScope& operator=(const ModuleScope&) = delete;

   private:
    int previous_;
  };
};

}  // namespace host

// Declares a component class: its type descriptor, NewInstance and its
// registration by name.
#define HOST_COMPONENT(Class, Base)                                                              \
  HOST_TYPE(Class, Base)                                                                         \
 public:                                                                                         \
  std::shared_ptr<::host::Component> NewInstance() const override { return std::make_shared<Class>(); } \
                                                                                                 \
 private:                                                                                        \
  static inline const bool hostRegistered_ =                                                     \
      ::host::ComponentRegistry::Add(StaticType(), []() -> std::shared_ptr<::host::Component> {  \
        return std::make_shared<Class>();                                                        \
      });
