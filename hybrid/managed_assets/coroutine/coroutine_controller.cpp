#include "hybrid/managed_assets/coroutine/coroutine_controller.h"

#include <exception>
#include <utility>

namespace hybrid::ManagedAssets {

namespace {
const host::Yield kNextFrame{};
}

class CoroutineController::Driver final : public host::IEnumerator {
 public:
  explicit Driver(CoroutineController* owner) : owner_(owner) {}

  void Begin(uint32_t run) {
    run_ = run;
    first_ = true;
    current_ = &kNextFrame;
  }
  void Orphan() { owner_ = nullptr; }

  bool MoveNext() override {
    CoroutineController* c = owner_;
    if (c == nullptr || c->run_ != run_) return false;
    if (first_) {
      first_ = false;
      if (c->state_ != CoroutineState::Ready || !c->_enumerator) return false;
      c->state_ = CoroutineState::Running;
      return Advance(c);
    }
    switch (c->state_) {
      case CoroutineState::Paused:
        current_ = &kNextFrame;
        return true;
      case CoroutineState::Finished:
        current_ = &kNextFrame;
        c->Call(c->callEndWithBrake);
        return false;
      default:
        return Advance(c);
    }
  }
  const host::Yield& Current() const override { return *current_; }

 private:
  bool Advance(CoroutineController* c) {
    if (c->_enumerator) {
      bool more = false;
      try {
        more = c->_enumerator->MoveNext();
      } catch (...) {
        // The host logs the failure and ends this routine; the controller
        // goes back to the pool without its completion callback, so its id
        // does not stay registered as running for the rest of the run.
        current_ = &kNextFrame;
        c->state_ = CoroutineState::Finished;
        c->_callBack = nullptr;
        c->Call(false);
        throw;
      }
      if (more) {
        current_ = &c->_enumerator->Current();
        return true;
      }
    }
    current_ = &kNextFrame;
    c->state_ = CoroutineState::Finished;
    c->Call(true);
    return false;
  }

  CoroutineController* owner_;
  uint32_t run_ = 0;
  bool first_ = true;
  const host::Yield* current_ = &kNextFrame;
};

CoroutineController::CoroutineController(Enumerator enumerator, CallBack callBack)
    : _enumerator(std::move(enumerator)), _callBack(std::move(callBack)) {}

CoroutineController::~CoroutineController() {
  if (driver_) driver_->Orphan();
}

void CoroutineController::Reset(Enumerator enumerator, CallBack callBack) {
  _enumerator = std::move(enumerator);
  _callBack = std::move(callBack);
  state_ = CoroutineState::Ready;
  callEndWithBrake = false;
  onceCall = true;
  ++run_;
}

void CoroutineController::Clear() {
  _enumerator = nullptr;
  _callBack = nullptr;
  _doneCall = nullptr;
  state_ = CoroutineState::Ready;
  callEndWithBrake = false;
  onceCall = true;
  ++run_;
}

void CoroutineController::Call(bool runCallBack) {
  if (runCallBack && _callBack) {
    if (onceCall) {
      CallBack call = std::move(_callBack);
      _callBack = nullptr;
      call();
    } else {
      // A copy: the callback may reset this controller while it runs.
      CallBack call = _callBack;
      call();
    }
  }
  if (_doneCall) {
    DoneCall done = std::move(_doneCall);
    _doneCall = nullptr;
    done(this);
  }
}

std::shared_ptr<host::IEnumerator> CoroutineController::Start() {
  // The host may still hold the driver of this controller's previous run
  // (its completion callback started this one): that driver is left to end,
  // and this run gets a driver of its own.
  if (!driver_ || driver_.use_count() > 1) {
    if (driver_) driver_->Orphan();
    driver_ = std::make_shared<Driver>(this);
  }
  driver_->Begin(run_);
  return driver_;
}

void CoroutineController::Stop(bool callEnd) {
  callEndWithBrake = callEnd;
  if (state_ == CoroutineState::Running || state_ == CoroutineState::Paused) state_ = CoroutineState::Finished;
}

void CoroutineController::Pause() {
  if (state_ == CoroutineState::Running) state_ = CoroutineState::Paused;
}

void CoroutineController::Resume() {
  if (state_ == CoroutineState::Paused) state_ = CoroutineState::Running;
}

CoroutineState CoroutineController::TickOnce() {
  if (state_ != CoroutineState::Finished) {
    state_ = CoroutineState::Running;
    bool more = false;
    if (_enumerator) {
      try {
        more = _enumerator->MoveNext();
      } catch (...) {
        state_ = CoroutineState::Finished;
        _callBack = nullptr;
        Call(false);
        throw;
      }
    }
    if (!more) state_ = CoroutineState::Finished;
  }
  if (state_ != CoroutineState::Finished) return state_;
  // The answer is the state of this step: the done-callback may recycle the
  // controller while Call runs.
  Call(true);
  return CoroutineState::Finished;
}

}  // namespace hybrid::ManagedAssets
