// What a routine waits on between its steps, and the step-sequence interface.
//
// A step sequence (IEnumerator) is stepped by MoveNext(); after a step that
// returned true, Current() says what to wait for before the next step:
// nothing (the next frame), seconds of scaled or real time, the end of the
// frame, an async operation, a custom wait, a nested sequence (run to its end
// first) or another running routine.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "host/routine/async_operation.h"

namespace host {

class IEnumerator;

// Handle of a running routine; stays valid (and answers "not running") after
// the routine ends or is stopped.
struct Coroutine {
  uint32_t slot = 0;
  uint32_t generation = 0;  // 0 = no routine
  explicit operator bool() const { return generation != 0; }
  bool operator==(const Coroutine&) const = default;
};

struct Yield {
  enum class Kind : uint8_t { NextFrame, Seconds, RealSeconds, EndOfFrame, Async, Custom, Nested, Routine };
  Kind kind = Kind::NextFrame;
  double seconds = 0;
  std::shared_ptr<AsyncOperation> async;
  std::shared_ptr<CustomYieldInstruction> custom;
  std::shared_ptr<IEnumerator> nested;
  Coroutine routine;

  Yield() = default;
  Yield(std::nullptr_t) {}  // NOLINT: `co_yield nullptr` waits one frame
  Yield(std::shared_ptr<AsyncOperation> op) : kind(Kind::Async), async(std::move(op)) {}  // NOLINT
  Yield(std::shared_ptr<CustomYieldInstruction> c) : kind(Kind::Custom), custom(std::move(c)) {}  // NOLINT
  Yield(std::shared_ptr<IEnumerator> e) : kind(Kind::Nested), nested(std::move(e)) {}  // NOLINT
  Yield(Coroutine c) : kind(Kind::Routine), routine(c) {}  // NOLINT
  template <class Op>
    requires(std::is_base_of_v<AsyncOperation, Op> && !std::is_same_v<Op, AsyncOperation>)
  Yield(std::shared_ptr<Op> op) : Yield(std::static_pointer_cast<AsyncOperation>(std::move(op))) {}  // NOLINT
  template <class W>
    requires(std::is_base_of_v<CustomYieldInstruction, W> && !std::is_same_v<W, CustomYieldInstruction>)
  Yield(std::shared_ptr<W> w) : Yield(std::static_pointer_cast<CustomYieldInstruction>(std::move(w))) {}  // NOLINT
};

inline Yield WaitForSeconds(double seconds) {
  Yield y;
  y.kind = Yield::Kind::Seconds;
  y.seconds = seconds;
  return y;
}
inline Yield WaitForSecondsRealtime(double seconds) {
  Yield y;
  y.kind = Yield::Kind::RealSeconds;
  y.seconds = seconds;
  return y;
}
inline Yield WaitForEndOfFrame() {
  Yield y;
  y.kind = Yield::Kind::EndOfFrame;
  return y;
}

class IEnumerator {
 public:
  virtual ~IEnumerator() = default;
  // Runs one step; false when the sequence has ended.
  virtual bool MoveNext() = 0;
  // The wait after the last step.
  virtual const Yield& Current() const = 0;
};

}  // namespace host
