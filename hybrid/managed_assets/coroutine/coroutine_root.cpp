/*
 * Starts routines under integer ids and manages the pool of controllers that carry them. A start
 * takes a controller from the pool, gives it a new id, registers it in the id map and hands its
 * driver to the host's scheduler. When the run ends, the controller's done-callback leads back to
 * RemoveCoroutineController, which unregisters it and returns it to the pool. Because controllers
 * are reused, callers should keep the id and not the pointer. The convenience starters wrap their
 * wait and function in a small sequence and go through StartCoroutineEx.
 */
#include "hybrid/managed_assets/coroutine/coroutine_root.h"

#include <utility>

#include "host/core/engine.h"
#include "host/routine/routine.h"

namespace hybrid::ManagedAssets {

namespace {

const host::Yield kWaitFrame = host::WaitForEndOfFrame();

// The sequences behind the convenience starters. Each calls its function
// itself, so a stop with callEnd true does not call it.

host::Routine RunCoroutineWaitYield(std::optional<host::Yield> yield,
                                    std::function<void(const std::optional<host::Yield>&)> func) {
  // The parameters are taken by value so that the coroutine frame holds its own copies through the
  // wait; references could dangle by the time `func` runs. Without a yield `func` runs with no
  // wait.
  if (yield) co_yield *yield;
  if (func) func(yield);
}

host::Routine RunCoroutineWaitYieldAsyncOperation(std::shared_ptr<host::AsyncOperation> asyncOperation,
                                                  std::function<void(const std::shared_ptr<host::AsyncOperation>&)> func) {
  if (asyncOperation) co_yield host::Yield(asyncOperation);
  if (func) func(asyncOperation);
}

// With 2 frames it yields twice and then calls `func`; with 0 or a negative count it calls it
// without waiting.
host::Routine RunCoroutineWaitFrames(int frames, std::function<void()> func) {
  for (;;) {
    if (frames <= 0) {
      if (func) func();
      co_return;
    }
    --frames;
    co_yield kWaitFrame;
  }
}

host::Routine RunCoroutineWaitTime(float seconds, std::function<void()> func, bool unscaleTime) {
  co_yield unscaleTime ? host::WaitForSecondsRealtime(seconds) : host::WaitForSeconds(seconds);
  if (func) func();
}

// The predicate is tested before the first wait, so one that already holds causes no delay; an
// empty predicate counts as fulfilled.
host::Routine RunCoroutineWaitPredicate(std::function<bool()> predicate, std::function<void()> func) {
  while (predicate && !predicate()) co_yield kWaitFrame;
  if (func) func();
}

// With a total of 1, an interval of 0.5 and frames of 0.25, `func` gets (0.5, 0.5, false) after
// two frames and (0, 0, true) after four. The last step makes only the final call, even when an
// interval is due as well.
host::Routine RunCoroutineRepeat(float totalTime, float interval, std::function<void(float, float, bool)> func,
                                 bool unscaleTime) {
  float total = totalTime;
  float elapsedTime = 0;
  float tempEapsedTime = 0;
  float dt = 0;
  for (;;) {
    total -= dt;
    // Written as a negation so that a NaN total ends the routine too, instead of looping forever.
    if (!(total > 0)) {
      if (func) func(total, total, true);
      co_return;
    }
    tempEapsedTime += dt;
    // One call covers all the time gathered, however many intervals a long frame spans, and the
    // surplus is not carried over. An interval of 0 fires on each pass, the first one before any
    // wait included.
    if (interval <= tempEapsedTime) {
      elapsedTime += tempEapsedTime;
      tempEapsedTime = 0;
      if (func) func(elapsedTime, total, false);
    }
    co_yield kWaitFrame;
    // Read after the wait, so the next pass subtracts the time of the frame it resumes in; the
    // first pass uses 0.
    dt = unscaleTime ? host::Time::unscaledDeltaTime() : host::Time::deltaTime();
  }
}

std::shared_ptr<host::IEnumerator> Boxed(host::Routine routine) {
  return std::make_shared<host::Routine>(std::move(routine));
}

}  // namespace

const host::Yield& CoroutineRoot::ms_waitFrame() { return kWaitFrame; }

void CoroutineRoot::Initialize() {
  pool_.assign(16, nullptr);
  poolHead_ = 0;
  poolCount_ = 0;
  // Each controller gets a copy of this callback when it is allocated, so it has to be set before
  // the first start. It captures `this`: the root must stay at its address while controllers can
  // still finish.
  ms_autoDeAllocate = [this](CoroutineController* c) { RemoveCoroutineController(c); };
}

CoroutineController* CoroutineRoot::TakeFromPool() {
  if (poolCount_ == 0) {
    // all_ owns the controllers, while the pool and the id map hold plain pointers, which stay
    // valid when all_ grows.
    all_.push_back(std::make_unique<CoroutineController>());
    return all_.back().get();
  }
  CoroutineController* c = pool_[poolHead_];
  pool_[poolHead_] = nullptr;
  poolHead_ = (poolHead_ + 1) % pool_.size();
  --poolCount_;
  return c;
}

void CoroutineRoot::Recycle(CoroutineController* controller) {
  // Clear also starts a new run number, so a driver the host still holds for the old run ends
  // without touching the next user's run.
  controller->Clear();
  // In a full ring the next free slot is the head, so it has to grow before the write. A size of
  // 16 becomes 48.
  if (poolCount_ == pool_.size()) {
    // Grow the ring, keeping the oldest first.
    std::vector<CoroutineController*> bigger(pool_.size() * 2 + 16, nullptr);
    // With the head at 14 of 16, slots 14, 15 and 0 move to 0, 1 and 2.
    for (size_t i = 0; i < poolCount_; ++i) bigger[i] = pool_[(poolHead_ + i) % pool_.size()];
    pool_ = std::move(bigger);
    poolHead_ = 0;
  }
  pool_[(poolHead_ + poolCount_) % pool_.size()] = controller;
  ++poolCount_;
}

void CoroutineRoot::Register(CoroutineController* controller) {
  // Reuses a map node from an earlier removal to save an allocation. A node's key can be changed
  // only while it is outside the map.
  if (!spareNodes_.empty()) {
    Map::node_type node = std::move(spareNodes_.back());
    spareNodes_.pop_back();
    node.key() = controller->id;
    node.mapped() = controller;
    m_coroutineController.insert(std::move(node));
  } else {
    m_coroutineController.emplace(controller->id, controller);
  }
}

CoroutineController* CoroutineRoot::AllocateCoroutineController(Enumerator enumerator, Action call) {
  CoroutineController* c = TakeFromPool();
  c->id = m_idGen.getNewID();
  c->Reset(std::move(enumerator), std::move(call));
  // Needed on each allocation, because Clear emptied the callback when the controller was recycled
  // and Reset does not set it.
  c->SetDoneCall(ms_autoDeAllocate);
  Register(c);
  return c;
}

int32_t CoroutineRoot::StartCoroutineEx(Enumerator enumerator, Action call, bool tickNow) {
  CoroutineController* c = AllocateCoroutineController(std::move(enumerator), std::move(call));
  // Copied before the tick: a routine that finishes in TickOnce has its controller recycled, and
  // by then it may belong to another routine. The id returned in that case is no longer
  // registered.
  const int32_t id = c->id;
  if (tickNow) {
    if (c->TickOnce() == CoroutineState::Finished) return id;
    // TickOnce leaves the state Running, but the driver's first step ends at once unless it finds
    // Ready.
    c->state(CoroutineState::Ready);
  }
  StartCoroutine(c->Start());
  return id;
}

int32_t CoroutineRoot::StartCoroutineYield(std::optional<host::Yield> yield,
                                           std::function<void(const std::optional<host::Yield>&)> call) {
  return StartCoroutineEx(Boxed(RunCoroutineWaitYield(std::move(yield), std::move(call))), nullptr, false);
}

int32_t CoroutineRoot::StartCoroutineAsyncOperation(
    std::shared_ptr<host::AsyncOperation> asyncOperation,
    std::function<void(const std::shared_ptr<host::AsyncOperation>&)> call) {
  return StartCoroutineEx(Boxed(RunCoroutineWaitYieldAsyncOperation(std::move(asyncOperation), std::move(call))),
                          nullptr, false);
}

int32_t CoroutineRoot::StartCoroutineWaitFrames(int delayFrames, Action call) {
  return StartCoroutineEx(Boxed(RunCoroutineWaitFrames(delayFrames, std::move(call))), nullptr, false);
}

int32_t CoroutineRoot::StartCoroutineWaitTime(float delayTime, Action call, bool unscaleTime) {
  return StartCoroutineEx(Boxed(RunCoroutineWaitTime(delayTime, std::move(call), unscaleTime)), nullptr, false);
}

int32_t CoroutineRoot::StartCoroutineWaitPredicate(std::function<bool()> predicate, Action call) {
  return StartCoroutineEx(Boxed(RunCoroutineWaitPredicate(std::move(predicate), std::move(call))), nullptr, false);
}

int32_t CoroutineRoot::StartCoroutineRepeat(float totalTime, float interval,
                                            std::function<void(float, float, bool)> call, bool unscaleTime) {
  return StartCoroutineEx(Boxed(RunCoroutineRepeat(totalTime, interval, std::move(call), unscaleTime)), nullptr,
                          false);
}

// Null once the routine has ended, because its removal takes the id out of the map.
CoroutineController* CoroutineRoot::GetCoroutineController(int32_t id) const {
  auto it = m_coroutineController.find(id);
  return it == m_coroutineController.end() ? nullptr : it->second;
}

bool CoroutineRoot::CoroutineStateEquals(int32_t id, CoroutineState state) const {
  if (id == NULL_ID) return false;
  const CoroutineController* c = GetCoroutineController(id);
  return c != nullptr && c->state() == state;
}

bool CoroutineRoot::StopCoroutine(int32_t& id, bool callEnd) {
  if (id == NULL_ID) return false;
  CoroutineController* c = GetCoroutineController(id);
  if (c == nullptr) return false;
  // For a running or paused routine this only marks the end: the controller stays registered until
  // its driver's next step runs the callbacks.
  c->Stop(callEnd);
  // Clears the caller's own variable, so a second stop through it returns false. When no
  // controller is found the id is left as it was.
  id = NULL_ID;
  return true;
}

void CoroutineRoot::RemoveCoroutineController(CoroutineController* controller) {
  if (controller == nullptr) return;
  // Only a registered controller goes back to the pool: a second removal of
  // the same controller would hand it to two routines.
  auto it = m_coroutineController.find(controller->id);
  if (it == m_coroutineController.end() || it->second != controller) return;
  // Unregistered before it is pooled, so that no id leads to a controller waiting for reuse.
  spareNodes_.push_back(m_coroutineController.extract(it));
  Recycle(controller);
}

// Drops the routine without its completion callback, which Recycle clears; the host's driver ends
// at its next step.
void CoroutineRoot::RemoveCoroutineController(int32_t id) {
  if (id == NULL_ID) return;
  CoroutineController* c = GetCoroutineController(id);
  if (c != nullptr) RemoveCoroutineController(c);
}

}  // namespace hybrid::ManagedAssets
