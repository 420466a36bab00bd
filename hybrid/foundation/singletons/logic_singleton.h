// CLogicSingleton<T>: a plain process-wide object that registers itself in
// one global list (CAutoSingleton::s_AutoIns) so that all of them can be
// released in one call (CAutoSingleton::AutoFree, offered to the hot-update
// code; nothing in this layer calls it).
//
//   class CLogicIPhoneXSetting : public hybrid::CLogicSingleton<CLogicIPhoneXSetting> {
//    protected:
//     void PreInit() override { ... }     // after construction
//     void PreDestroy() override { ... }  // on release
//   };
//   CLogicIPhoneXSetting::Inst()->...;
//
// Inst() makes the instance on first call (parameterless constructor, public
// or befriending CLogicSingleton<T>), runs PreInit and appends it to the list.
// DestroyIns() runs PreDestroy and forgets the instance but leaves it in the
// list (the list keeps it alive); DestroyInsOut() also takes it out of the
// list. After a release the next Inst() makes and registers a new object.
// Main thread only. Registered objects are not destroyed at process exit.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "hybrid/foundation/singletons/process_slot.h"

namespace hybrid {

class CAutoSingleton : public std::enable_shared_from_this<CAutoSingleton> {
 public:
  using List = std::vector<std::shared_ptr<CAutoSingleton>>;

  virtual ~CAutoSingleton() = default;
  CAutoSingleton(const CAutoSingleton&) = delete;
  CAutoSingleton& operator=(const CAutoSingleton&) = delete;

  virtual void DestroyIns() = 0;

  // DestroyIns() of every registered logic singleton in creation order, and
  // the list emptied of them. A singleton first made by one of those calls
  // is registered anew and stays.
  static void AutoFree();

  // Every live logic singleton, in order of creation.
  static const List& s_AutoIns() { return AutoList(); }

 protected:
  CAutoSingleton() = default;
  static List& AutoList() { return detail::ProcessSlot<List, CAutoSingleton>(); }
};

template <class T>
class CLogicSingleton : public CAutoSingleton {
 public:
  // The instance, made and registered on first call.
  static T* Inst() {
    auto& inst = Slot();
    if (!inst) {
      std::shared_ptr<T> made(new T());
      inst = made;
      static_cast<CLogicSingleton*>(made.get())->PreInit();
      AutoList().push_back(made);
    }
    return inst.get();
  }

  // True while an instance exists (does not create one).
  static bool HasInst() { return Slot() != nullptr; }

  // PreDestroy, then forget this object if it is the instance; it stays in
  // the global list.
  void DestroyIns() override {
    auto keep = shared_from_this();
    PreDestroy();
    auto& inst = Slot();
    if (inst.get() == static_cast<T*>(this)) inst.reset();
  }

  // DestroyIns(), then out of the global list.
  void DestroyInsOut() {
    auto keep = shared_from_this();
    DestroyIns();
    auto& list = AutoList();
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == this; });
    if (it != list.end()) list.erase(it);
  }

 protected:
  CLogicSingleton() = default;

  virtual void PreDestroy() {}
  virtual void PreInit() {}

 private:
  static std::shared_ptr<T>& Slot() { return detail::ProcessSlot<std::shared_ptr<T>, CLogicSingleton>(); }
};

}  // namespace hybrid
