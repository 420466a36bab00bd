// The engine's web request service: one per engine (Engine::Service), made
// by the first request sent, destroyed with the engine.
//
// It owns the transfer worker (one thread, one libcurl multi handle) and,
// in every frame's network phase, hands what arrived to each running
// request in the order they were sent, with the frame's one "now"
// (Time::realtimeSinceStartup) for their time-outs.
//
// WaitForActivity() lets a frame driver sleep until the network has news
// instead of a fixed time: InstallIdleWaiter() makes the engine's frame
// pacing use it, and a program that steps frames back to back calls it
// between frames. A request that ended in a frame's network phase is news
// for that frame's wait too: whoever polls it learns of the end in this
// frame and acts (ends a download, starts the next) in the next one, which
// must come at once. Requests still running when the pump goes away end as
// "Request aborted" without callbacks.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace host {

class Engine;
class TransferWorker;
class WebRequest;

class WebRequestPump : public std::enable_shared_from_this<WebRequestPump> {
 public:
  explicit WebRequestPump(Engine& engine);
  ~WebRequestPump();
  WebRequestPump(const WebRequestPump&) = delete;
  WebRequestPump& operator=(const WebRequestPump&) = delete;

  static WebRequestPump& Of(Engine& engine);
  // The current engine's pump.
  static WebRequestPump& Current();

  // Sleeps until a transfer has something for the main thread (or at once
  // when it already has), at most `maxSeconds`. True when it has.
  bool WaitForActivity(double maxSeconds);
  // The engine paces frames with WaitForActivity instead of sleeping.
  void InstallIdleWaiter();

  // Requests sent and not yet finished.
  size_t activeCount() const;

  // Used by WebRequest.
  void Add(const std::shared_ptr<WebRequest>& request);
  TransferWorker& worker() { return *worker_; }

 private:
  void Pump();

  Engine& engine_;
  int hook_ = 0;
  bool idleWaiterInstalled_ = false;
  std::unique_ptr<TransferWorker> worker_;
  std::vector<std::weak_ptr<WebRequest>> requests_;
  std::vector<std::shared_ptr<WebRequest>> scratch_;
};

}  // namespace host
