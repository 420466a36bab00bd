// CoroutineController: the state of one routine started through
// CoroutineRoot (id, step sequence, completion callbacks) and the driver
// sequence that the host's routine scheduler steps on its behalf.
//
// The driver yields the caller's own waits unchanged, so the host honours
// them (seconds, async operations, nested sequences). Pause makes the driver
// wait one frame at a time without advancing the caller's sequence; Stop
// marks the routine finished, and the driver's next step ends it, running the
// completion callback only when Stop asked for it. Controllers are pooled by
// CoroutineRoot and reused; a controller's driver object is reused with it
// whenever the host no longer holds the previous run's driver.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "host/routine/yield.h"

namespace hybrid::ManagedAssets {

enum class CoroutineState : int32_t { Ready = 0, Running = 1, Paused = 2, Finished = 3 };

class CoroutineController {
 public:
  using Enumerator = std::shared_ptr<host::IEnumerator>;
  using CallBack = std::function<void()>;
  using DoneCall = std::function<void(CoroutineController*)>;

  CoroutineController() = default;
  CoroutineController(Enumerator enumerator, CallBack callBack);
  CoroutineController(const CoroutineController&) = delete;
  CoroutineController& operator=(const CoroutineController&) = delete;
  ~CoroutineController();

  int32_t id = -1;                // the routine id; kept through recycling
  bool callEndWithBrake = false;  // whether a stopped routine still runs its callback
  bool onceCall = true;           // the completion callback runs at most once

  bool isDone() const { return state_ == CoroutineState::Finished; }
  bool isRunning() const { return state_ == CoroutineState::Running; }
  bool isPaused() const { return state_ == CoroutineState::Paused; }
  // The setters set that state, whatever value is passed.
  void isDone(bool) { state_ = CoroutineState::Finished; }
  void isRunning(bool) { state_ = CoroutineState::Running; }
  void isPaused(bool) { state_ = CoroutineState::Paused; }
  CoroutineState state() const { return state_; }
  void state(CoroutineState s) { state_ = s; }

  const Enumerator& enumerator() const { return _enumerator; }

  // State Ready, the sequence and completion callback given, callEndWithBrake
  // false, onceCall true; the done-callback and the id are left as they are.
  void Reset(Enumerator enumerator, CallBack callBack);
  void SetDoneCall(DoneCall doneCall) { _doneCall = std::move(doneCall); }
  // State Ready, sequence and all callbacks empty, callEndWithBrake false,
  // onceCall true; the id is kept.
  void Clear();
  // The completion callback (when runCallBack), then the done-callback with
  // this controller; each is taken out before it is invoked.
  void Call(bool runCallBack);

  // The driver sequence for the host's routine scheduler.
  std::shared_ptr<host::IEnumerator> Start();
  void Stop(bool callEnd);
  void Pause();
  void Resume();
  void ReStart() { state_ = CoroutineState::Ready; }
  // One step outside the host's scheduler; answers the state after it.
  CoroutineState TickOnce();

 private:
  class Driver;

  Enumerator _enumerator;
  CallBack _callBack;
  DoneCall _doneCall;
  CoroutineState state_ = CoroutineState::Ready;
  // Counts the runs of this controller: a driver of an earlier run that the
  // host still holds ends without touching the current one.
  uint32_t run_ = 0;
  std::shared_ptr<Driver> driver_;
};

}  // namespace hybrid::ManagedAssets
