// The engine's routine scheduler.
//
// Rules (docs/ARCHITECTURE.md):
// - Start runs the first step inside the call; a sequence that ends there
//   never enters a wait list.
// - A routine waits on what its last step's Current() names: the next frame,
//   seconds of scaled time (never ends while timeScale is 0) or real time,
//   the end of the frame, an async operation (until isDone), a custom wait
//   (until keepWaiting is false), another routine (until it ends) or a nested
//   sequence, which is stepped at once and run to its end before the outer
//   sequence continues, in the same frame.
// - A routine is resumed at most once per wait phase and never in the frame
//   phase in which it last stepped, except end-of-frame waits, which resume
//   in the same frame.
// - Stopping is allowed from anywhere, including from the routine itself;
//   the sequence is released once it is not executing.
// - An exception from a step, or from the keepWaiting of the custom wait it
//   waits on, is logged as an engine exception and ends that routine only.
// Steady-state stepping allocates nothing: slots, wait lists and nested
// stacks keep their capacity.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "host/routine/yield.h"

namespace host {

class Component;

class RoutineScheduler {
 public:
  RoutineScheduler() = default;
  RoutineScheduler(const RoutineScheduler&) = delete;
  RoutineScheduler& operator=(const RoutineScheduler&) = delete;
  ~RoutineScheduler();

  // `owner` may be null for routines owned by the engine itself.
  Coroutine Start(Component* owner, std::shared_ptr<IEnumerator> routine, double now, double realNow, int frame);
  void Stop(Coroutine c);
  void StopAllOf(Component* owner);
  bool IsRunning(Coroutine c) const;
  size_t RunningCount() const { return running_; }

  // Frame phases.
  void ResumeWaiting(double now, double realNow, int frame);
  void ResumeEndOfFrame(double now, double realNow, int frame);

 private:
  struct Slot {
    uint32_t generation = 1;
    bool live = false;
    bool stopped = false;
    int executing = 0;
    int lastFrame = -1;
    double deadline = 0;
    Component* owner = nullptr;
    uint32_t ownerIndex = 0;  // the place of this slot in owner->routines_
    Yield wait;
    std::vector<std::shared_ptr<IEnumerator>> stack;
  };

  // Steps slot `i` until it waits or ends; files it into the wait list that
  // belongs to the current phase.
  void Advance(uint32_t i, double now, double realNow, int frame);
  bool Ready(const Slot& s, double now, double realNow, int frame) const;
  void DetachOwner(Slot& s, uint32_t i);
  void Free(uint32_t i);
  void ReleaseStack(Slot& s);

  std::deque<Slot> slots_;  // stable addresses while steps start routines
  std::vector<uint32_t> free_;
  std::vector<uint32_t> waiting_;
  std::vector<uint32_t> nextWaiting_;
  std::vector<uint32_t> endOfFrame_;
  std::vector<uint32_t> nextEndOfFrame_;
  bool inWaitPhase_ = false;
  bool inEofPhase_ = false;
  size_t running_ = 0;
};

}  // namespace host
