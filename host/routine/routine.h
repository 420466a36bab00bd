// C++20 coroutine sugar for step sequences.
//
//   host::Routine Blink(Widget* w) {
//     while (true) {
//       w->Toggle();
//       co_yield host::WaitForSeconds(0.5);
//     }
//   }
//   component->StartCoroutine(Blink(w));
//
// `co_yield` takes anything a Yield converts from: nullptr (next frame),
// WaitForSeconds, WaitForSecondsRealtime, WaitForEndOfFrame, an async
// operation, a custom wait, a nested Routine (run to its end first) or a
// running routine's handle. An exception thrown by a step leaves the routine
// through MoveNext().
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <utility>

#include "host/routine/yield.h"

namespace host {

class Routine final : public IEnumerator {
 public:
  struct promise_type {
    Yield current;
    std::exception_ptr error;

    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    std::suspend_always yield_value(Yield y) {
      current = std::move(y);
      return {};
    }
    std::suspend_always yield_value(std::nullptr_t) {
      current.kind = Yield::Kind::NextFrame;
      current.async.reset();
      current.custom.reset();
      current.nested.reset();
      return {};
    }
    std::suspend_always yield_value(Routine&& nested) {
      current = Yield(std::shared_ptr<IEnumerator>(std::make_shared<Routine>(std::move(nested))));
      return {};
    }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };

  Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Routine& operator=(Routine&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() override {
    if (handle_) handle_.destroy();
  }

  bool MoveNext() override {
    if (!handle_ || handle_.done()) return false;
    handle_.resume();
    if (handle_.promise().error) {
      auto e = std::exchange(handle_.promise().error, nullptr);
      std::rethrow_exception(e);
    }
    return !handle_.done();
  }
  const Yield& Current() const override { return handle_.promise().current; }

 private:
  explicit Routine(std::coroutine_handle<promise_type> h) : handle_(h) {}
  std::coroutine_handle<promise_type> handle_;
};

}  // namespace host
