#include "host/net/web_request_pump.h"

#include <exception>

#include "host/core/engine.h"
#include "host/net/transfer_worker.h"
#include "host/net/web_request.h"
#include "host/platform/log.h"

namespace host {

WebRequestPump::WebRequestPump(Engine& engine) : engine_(engine), worker_(std::make_unique<TransferWorker>()) {
  hook_ = engine_.AddHook(FramePhase::Network, [this] { Pump(); });
}

WebRequestPump::~WebRequestPump() {
  engine_.RemoveHook(hook_);
  if (idleWaiterInstalled_) engine_.SetIdleWaiter(nullptr);
  for (auto& weak : requests_)
    if (auto r = weak.lock()) r->OnPumpGone();
  requests_.clear();
  worker_.reset();  // cancels what still runs, joins the thread
}

WebRequestPump& WebRequestPump::Of(Engine& engine) { return engine.Service<WebRequestPump>(); }

WebRequestPump& WebRequestPump::Current() { return Of(Engine::Current()); }

bool WebRequestPump::WaitForActivity(double maxSeconds) { return worker_->WaitForActivity(maxSeconds); }

void WebRequestPump::InstallIdleWaiter() {
  engine_.SetIdleWaiter([this](double seconds) { WaitForActivity(seconds); });
  idleWaiterInstalled_ = true;
}

size_t WebRequestPump::activeCount() const {
  size_t n = 0;
  for (auto& weak : requests_)
    if (auto r = weak.lock(); r && !r->isDone()) ++n;
  return n;
}

void WebRequestPump::Add(const std::shared_ptr<WebRequest>& request) { requests_.push_back(request); }

void WebRequestPump::Pump() {
  // Activity from here on belongs to the next frame.
  worker_->ClearActivity();
  const double now = engine_.time().realtimeSinceStartup;
  scratch_.clear();
  for (auto& weak : requests_)
    if (auto r = weak.lock()) scratch_.push_back(std::move(r));
  bool ended = false;
  for (auto& r : scratch_) {
    if (r->isDone()) continue;
    try {
      r->Pump(now);
    } catch (...) {
      Debug::LogException(std::current_exception());
      if (!r->isDone()) r->End(WebRequest::Result::DataProcessingError, "Download handler failed");
    }
    ended = ended || r->isDone();
  }
  // Pollers (download units) see the end in this frame's Update and act on
  // it, starting the next request, only in the next frame: that frame must
  // not wait for network news that nothing is going to send.
  if (ended) worker_->SignalActivity();
  // Requests sent by callbacks during this pass stay for the next frame.
  std::erase_if(requests_, [](const std::weak_ptr<WebRequest>& weak) {
    auto r = weak.lock();
    return !r || r->isDone();
  });
  scratch_.clear();  // may free requests (and cancel their transfers) here
}

}  // namespace host
