// Singleton<T>: a plain process-wide object, created lazily with T's
// parameterless constructor and released explicitly.
//
//   class GameConfig : public hybrid::Singleton<GameConfig> {
//    protected:
//     void Initialize() override { ... }    // runs once per instance
//     void UnInitialize() override { ... }  // runs on Destroy()
//   };
//   GameConfig::Instance()->...;
//   GameConfig::Destroy();  // the next Instance() makes a fresh one
//
// T derives from Singleton<T>; its parameterless constructor is public or
// T befriends Singleton<T>. Instance() never returns null. The pointer stays
// valid until Destroy() (a caller that must outlive a release keeps
// InstancePtr()). Main thread only; first use from two threads at once is not
// supported. The instance is not destroyed at process exit.
#pragma once

#include <memory>

#include "hybrid/foundation/singletons/process_slot.h"

namespace hybrid {

template <class T>
class Singleton {
 public:
  // The instance, created on first call.
  static T* Instance() { return Create(); }

  static T* Create() {
    auto& inst = Slot();
    if (!inst) {
      inst.reset(new T());
      inst->InternalCreat();
    }
    return inst.get();
  }

  // The shared owner of the instance (created on first call).
  static std::shared_ptr<T> InstancePtr() {
    Create();
    return Slot();
  }

  // UnInitialize, then forget the instance. Nothing when there is none.
  static void Destroy() {
    auto& inst = Slot();
    if (!inst) return;
    std::shared_ptr<T> keep = inst;  // alive while UnInitialize runs
    static_cast<Singleton*>(keep.get())->UnInitialize();
    Slot().reset();
    InitedFlag() = false;
  }

  // True once Initialize has run for the current instance.
  static bool Inited() { return InitedFlag(); }
  // True while an instance exists (does not create one).
  static bool HasInstance() { return Slot() != nullptr; }

  // Runs Initialize on the stored instance and marks it initialised.
  void InternalCreat() {
    auto& inst = Slot();
    if (!inst) return;
    static_cast<Singleton*>(inst.get())->Initialize();
    InitedFlag() = true;
  }

  Singleton(const Singleton&) = delete;
  Singleton& operator=(const Singleton&) = delete;

 protected:
  Singleton() = default;
  virtual ~Singleton() = default;

  virtual void Initialize() {}
  virtual void UnInitialize() {}

 private:
  struct InitedTag;
  static std::shared_ptr<T>& Slot() { return detail::ProcessSlot<std::shared_ptr<T>, Singleton>(); }
  static bool& InitedFlag() { return detail::ProcessSlot<bool, InitedTag>(); }
};

}  // namespace hybrid
