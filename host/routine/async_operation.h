// Asynchronous operations (scene loads, resource loads, asset sweeps) and
// custom waits that routines can wait on.
//
// An operation is finished by its owner on the main thread with Complete();
// completion callbacks run there, once, in the order they were added. Adding
// a callback to a finished operation runs it at once. AddCompleted answers a
// token for RemoveCompleted, so an owner that goes away before the operation
// ends takes its callback back; a callback removed while the operation is
// completing (by an earlier callback) does not run.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace host {

class AsyncOperation : public std::enable_shared_from_this<AsyncOperation> {
 public:
  AsyncOperation() = default;
  virtual ~AsyncOperation() = default;
  AsyncOperation(const AsyncOperation&) = delete;
  AsyncOperation& operator=(const AsyncOperation&) = delete;

  bool isDone() const { return done_; }
  float progress() const { return progress_; }
  int priority = 0;
  bool allowSceneActivation = true;

  // The token to remove the callback; 0 when it ran at once (the operation
  // was done) or is empty.
  int AddCompleted(std::function<void(AsyncOperation&)> callback);
  // Unknown tokens and 0 are ignored.
  void RemoveCompleted(int token);

  // Owner side.
  void SetProgress(float p) { progress_ = p; }
  void Complete();

 private:
  bool done_ = false;
  float progress_ = 0.0f;
  struct Callback {
    int token;
    std::function<void(AsyncOperation&)> fn;
  };
  std::vector<Callback> completed_;
  int nextToken_ = 1;
  bool completing_ = false;
};

// A wait that lasts while keepWaiting() answers true; asked once per frame.
class CustomYieldInstruction {
 public:
  virtual ~CustomYieldInstruction() = default;
  virtual bool keepWaiting() = 0;
};

// A custom wait over a predicate: waits until `done()` is true.
class WaitUntil final : public CustomYieldInstruction {
 public:
  explicit WaitUntil(std::function<bool()> done) : done_(std::move(done)) {}
  bool keepWaiting() override { return !done_(); }

 private:
  std::function<bool()> done_;
};

// Waits while `busy()` is true.
class WaitWhile final : public CustomYieldInstruction {
 public:
  explicit WaitWhile(std::function<bool()> busy) : busy_(std::move(busy)) {}
  bool keepWaiting() override { return busy_(); }

 private:
  std::function<bool()> busy_;
};

}  // namespace host
