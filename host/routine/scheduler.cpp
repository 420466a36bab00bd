#include "host/routine/scheduler.h"

#include <algorithm>

#include "host/core/component.h"
#include "host/platform/log.h"

namespace host {

namespace {
// Seconds waits end at the first frame whose time reaches the deadline; the
// tolerance absorbs the rounding of frame deltas (30 frames of 1/30 s make 1 s).
constexpr double kDeadlineTolerance = 1e-5;
}  // namespace

RoutineScheduler::~RoutineScheduler() {
  for (auto& s : slots_) s.stack.clear();
}

Coroutine RoutineScheduler::Start(Component* owner, std::shared_ptr<IEnumerator> routine, double now, double realNow,
                                  int frame) {
  if (!routine) return {};
  uint32_t i;
  if (!free_.empty()) {
    i = free_.back();
    free_.pop_back();
  } else {
    i = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& s = slots_[i];
  s.live = true;
  s.stopped = false;
  s.executing = 0;
  s.owner = owner;
  s.wait = Yield();
  s.stack.clear();
  s.stack.push_back(std::move(routine));
  if (owner) {
    s.ownerIndex = static_cast<uint32_t>(owner->routines_.size());
    owner->routines_.push_back(i);
  }
  ++running_;
  Coroutine handle{i, s.generation};
  Advance(i, now, realNow, frame);
  return handle;
}

bool RoutineScheduler::IsRunning(Coroutine c) const {
  if (!c || c.slot >= slots_.size()) return false;
  const Slot& s = slots_[c.slot];
  return s.live && !s.stopped && s.generation == c.generation;
}

void RoutineScheduler::DetachOwner(Slot& s, uint32_t i) {
  if (s.owner) {
    // The slot knows its place in the owner's list, so a component running
    // many routines detaches each in constant time; the moved last entry
    // takes over the place.
    auto& list = s.owner->routines_;
    size_t at = s.ownerIndex;
    if (at >= list.size() || list[at] != i) at = static_cast<size_t>(std::find(list.begin(), list.end(), i) - list.begin());
    if (at < list.size()) {
      list[at] = list.back();
      list.pop_back();
      if (at < list.size() && slots_[list[at]].owner == s.owner) slots_[list[at]].ownerIndex = static_cast<uint32_t>(at);
    }
    s.owner = nullptr;
  }
}

void RoutineScheduler::ReleaseStack(Slot& s) {
  // Moving out first: releasing a sequence may run code that touches slots.
  auto stack = std::move(s.stack);
  s.stack.clear();
  s.wait = Yield();
  stack.clear();
  // The emptied buffer goes back to the slot, so the next routine in it
  // allocates nothing (unless the release already gave the slot a new one).
  if (s.stack.capacity() == 0) s.stack = std::move(stack);
}

void RoutineScheduler::Stop(Coroutine c) {
  if (!IsRunning(c)) return;
  Slot& s = slots_[c.slot];
  s.stopped = true;
  DetachOwner(s, c.slot);
  --running_;
  // A slot stays in its wait list until the list reaches it; the sequence
  // itself can go now unless it is executing (a routine stopping itself).
  if (s.executing == 0) ReleaseStack(s);
}

void RoutineScheduler::StopAllOf(Component* owner) {
  while (!owner->routines_.empty()) {
    uint32_t i = owner->routines_.back();
    Stop({i, slots_[i].generation});
    // Stop detaches a running routine; anything else listed is stale.
    if (!owner->routines_.empty() && owner->routines_.back() == i) owner->routines_.pop_back();
  }
}

void RoutineScheduler::Free(uint32_t i) {
  Slot& s = slots_[i];
  s.live = false;
  if (++s.generation == 0) s.generation = 1;
  free_.push_back(i);
}

bool RoutineScheduler::Ready(const Slot& s, double now, double realNow, int frame) const {
  switch (s.wait.kind) {
    case Yield::Kind::Seconds: return now + kDeadlineTolerance >= s.deadline;
    case Yield::Kind::RealSeconds: return realNow + kDeadlineTolerance >= s.deadline;
    case Yield::Kind::Async: return !s.wait.async || s.wait.async->isDone();
    case Yield::Kind::Custom: {
      // Held here: keepWaiting may stop this routine, which drops the wait;
      // it may also throw (the caller ends the routine).
      auto custom = s.wait.custom;
      return !custom || !custom->keepWaiting();
    }
    case Yield::Kind::Routine: return !IsRunning(s.wait.routine);
    default: return true;
  }
}

void RoutineScheduler::Advance(uint32_t i, double now, double realNow, int frame) {
  Slot& s = slots_[i];
  ++s.executing;
  s.lastFrame = frame;
  bool waiting = false;
  while (!s.stopped && !s.stack.empty()) {
    IEnumerator* top = s.stack.back().get();
    bool more = false;
    try {
      more = top->MoveNext();
    } catch (...) {
      Debug::LogException(std::current_exception());
      if (!s.stopped) {
        s.stopped = true;
        DetachOwner(s, i);
        --running_;
      }
      break;
    }
    if (s.stopped) break;
    if (!more) {
      s.stack.pop_back();  // a finished nested sequence hands back to its parent at once
      continue;
    }
    const Yield& y = top->Current();
    if (y.kind == Yield::Kind::Nested && y.nested) {
      auto nested = y.nested;
      s.stack.push_back(std::move(nested));
      continue;
    }
    s.wait = y;
    if (y.kind == Yield::Kind::Seconds) s.deadline = now + y.seconds;
    if (y.kind == Yield::Kind::RealSeconds) s.deadline = realNow + y.seconds;
    waiting = true;
    break;
  }
  --s.executing;
  if (waiting && !s.stopped) {
    if (s.wait.kind == Yield::Kind::EndOfFrame)
      (inEofPhase_ ? nextEndOfFrame_ : endOfFrame_).push_back(i);
    else
      (inWaitPhase_ ? nextWaiting_ : waiting_).push_back(i);
    return;
  }
  if (!s.stopped) {  // ran to its end
    s.stopped = true;
    DetachOwner(s, i);
    --running_;
  }
  ReleaseStack(s);
  Free(i);
}

void RoutineScheduler::ResumeWaiting(double now, double realNow, int frame) {
  inWaitPhase_ = true;
  for (size_t k = 0; k < waiting_.size(); ++k) {
    uint32_t i = waiting_[k];
    Slot& s = slots_[i];
    if (s.stopped) {
      Free(i);
      continue;
    }
    bool ready = false;
    try {
      ready = s.lastFrame != frame && Ready(s, now, realNow, frame);
    } catch (...) {
      // A custom wait that throws ends its routine, like a step that throws.
      Debug::LogException(std::current_exception());
      Stop({i, s.generation});
      Free(i);
      continue;
    }
    if (ready)
      Advance(i, now, realNow, frame);
    else
      nextWaiting_.push_back(i);
  }
  waiting_.clear();
  std::swap(waiting_, nextWaiting_);
  inWaitPhase_ = false;
}

void RoutineScheduler::ResumeEndOfFrame(double now, double realNow, int frame) {
  inEofPhase_ = true;
  for (size_t k = 0; k < endOfFrame_.size(); ++k) {
    uint32_t i = endOfFrame_[k];
    if (slots_[i].stopped)
      Free(i);
    else
      Advance(i, now, realNow, frame);
  }
  endOfFrame_.clear();
  std::swap(endOfFrame_, nextEndOfFrame_);
  inEofPhase_ = false;
}

}  // namespace host
