// CoroutineRoot: the routine scheduler of the managed asset system.
//
//   auto* root = CoroutineRoot::Instance();
//   int32_t id = root->StartCoroutineEx(LoadSteps(), [] { ... }, false);
//   root->GetCoroutineController(id)->Pause();
//   root->StopCoroutine(id, false);  // id becomes -1
//
// Every routine gets an id (0, 1, 2, ... in order of start, never reused in
// a run) and a pooled controller; the routine's driver runs in the host's
// routine scheduler on this component, which survives scene changes. The
// completion callback runs before the id is unregistered, so inside it
// IsCoroutineDone(id) still holds. Steady-state starts allocate nothing of
// the scheduler's own: controllers come back first in, first out, map nodes
// and drivers are reused, and all frame waits share one instruction.
//
// Main thread only. Callbacks may start, stop and query routines.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "host/routine/async_operation.h"
#include "host/routine/yield.h"
#include "hybrid/foundation/singletons/singleton_component.h"
#include "hybrid/managed_assets/coroutine/coroutine_controller.h"
#include "hybrid/managed_assets/coroutine/id_gen.h"

namespace hybrid::ManagedAssets {

class CoroutineRoot : public SingletonComponent<CoroutineRoot> {
  HOST_COMPONENT(CoroutineRoot, SingletonComponent<CoroutineRoot>)

 public:
  static constexpr int32_t NULL_ID = -1;  // the invalid routine id ("NULL")
  // The end-of-frame wait that every wait sequence yields.
  static const host::Yield& ms_waitFrame();

  using Enumerator = CoroutineController::Enumerator;
  using Action = std::function<void()>;

  int32_t StartCoroutineEx(Enumerator enumerator, Action call = nullptr, bool tickNow = false);
  int32_t StartCoroutineYield(std::optional<host::Yield> yield, std::function<void(const std::optional<host::Yield>&)> call);
  int32_t StartCoroutineAsyncOperation(std::shared_ptr<host::AsyncOperation> asyncOperation,
                                       std::function<void(const std::shared_ptr<host::AsyncOperation>&)> call);
  int32_t StartCoroutineWaitFrames(int delayFrames, Action call);
  int32_t StartCoroutineWaitTime(float delayTime, Action call, bool unscaleTime = false);
  int32_t StartCoroutineWaitPredicate(std::function<bool()> predicate, Action call);
  // call(elapsed, remaining, isEnd) every `interval` seconds for `totalTime`
  // seconds, then once with isEnd true.
  int32_t StartCoroutineRepeat(float totalTime, float interval, std::function<void(float, float, bool)> call,
                               bool unscaleTime = false);

  CoroutineController* GetCoroutineController(int32_t id) const;
  bool IsCoroutineRunning(int32_t id) const { return CoroutineStateEquals(id, CoroutineState::Running); }
  bool IsCoroutinePaused(int32_t id) const { return CoroutineStateEquals(id, CoroutineState::Paused); }
  bool IsCoroutineDone(int32_t id) const { return CoroutineStateEquals(id, CoroutineState::Finished); }
  bool CoroutineStateEquals(int32_t id, CoroutineState state) const;
  // Stops the routine and writes -1 into `id`; false (and `id` unchanged)
  // for -1 or an id that is not registered.
  bool StopCoroutine(int32_t& id, bool callEnd);
  static bool IsNull(int32_t id) { return id == NULL_ID; }

  CoroutineController* AllocateCoroutineController(Enumerator enumerator, Action call);
  void RemoveCoroutineController(CoroutineController* controller);
  void RemoveCoroutineController(int32_t id);

  // Registered routines and controllers made so far (for tests and tools).
  size_t RegisteredCount() const { return m_coroutineController.size(); }
  size_t ControllersMade() const { return all_.size(); }

 protected:
  void Initialize() override;
  void UnInitialize() override {}

 private:
  using Map = std::unordered_map<int32_t, CoroutineController*>;

  CoroutineController* TakeFromPool();
  void Recycle(CoroutineController* controller);
  void Register(CoroutineController* controller);

  IDGen m_idGen;
  Map m_coroutineController;
  std::vector<Map::node_type> spareNodes_;  // map nodes kept for reuse
  // The free list: a ring of recycled controllers, oldest first.
  std::vector<CoroutineController*> pool_;
  size_t poolHead_ = 0;
  size_t poolCount_ = 0;
  std::vector<std::unique_ptr<CoroutineController>> all_;  // owns every controller
  CoroutineController::DoneCall ms_autoDeAllocate;
};

}  // namespace hybrid::ManagedAssets
