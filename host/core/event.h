// A notification with add and remove by token (scene loaded, asset swept...).
//
// Handlers run in the order they were added. Invoke works over the handlers
// present when it starts: one added during an invocation first runs on the
// next, one removed during an invocation still runs in this one. An exception
// from a handler is logged as an engine exception and the others still run.
// Main thread only.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "host/platform/log.h"

namespace host {

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Returns a token for Remove; an empty handler is not added (token 0).
  int Add(Handler handler) {
    if (!handler) return 0;
    int token = next_++;
    handlers_.push_back({token, std::make_shared<Handler>(std::move(handler))});
    return token;
  }
  // Unknown tokens are ignored.
  void Remove(int token) {
    std::erase_if(handlers_, [token](const Slot& s) { return s.token == token; });
  }
  void Clear() { handlers_.clear(); }
  size_t size() const { return handlers_.size(); }

  void Invoke(const Args&... args) const {
    if (handlers_.empty()) return;
    std::vector<std::shared_ptr<Handler>> snapshot;
    snapshot.reserve(handlers_.size());
    for (const auto& s : handlers_) snapshot.push_back(s.fn);
    for (const auto& fn : snapshot) {
      try {
        (*fn)(args...);
      } catch (...) {
        Debug::LogException(std::current_exception());
      }
    }
  }

 private:
  struct Slot {
    int token;
    std::shared_ptr<Handler> fn;
  };
  std::vector<Slot> handlers_;
  int next_ = 1;
};

}  // namespace host
