#include "host/routine/async_operation.h"

#include <algorithm>

namespace host {

int AsyncOperation::AddCompleted(std::function<void(AsyncOperation&)> callback) {
  if (!callback) return 0;
  if (done_) {
    callback(*this);
    return 0;
  }
  int token = nextToken_++;
  completed_.push_back({token, std::move(callback)});
  return token;
}

void AsyncOperation::RemoveCompleted(int token) {
  if (token == 0) return;
  auto it = std::find_if(completed_.begin(), completed_.end(), [token](const Callback& c) { return c.token == token; });
  if (it == completed_.end()) return;
  if (completing_)
    it->fn = nullptr;  // the completing loop skips it
  else
    completed_.erase(it);
}

void AsyncOperation::Complete() {
  if (done_) return;
  done_ = true;
  progress_ = 1.0f;
  auto keepAlive = weak_from_this().lock();  // callbacks may drop the last owner
  // No callback joins the list from here on (a done operation runs new ones
  // at once), so walking it by index is safe while callbacks remove others.
  completing_ = true;
  struct Done {
    AsyncOperation& op;
    ~Done() {
      op.completed_.clear();  // a throwing callback ends the completion
      op.completing_ = false;
    }
  } done{*this};
  for (size_t i = 0; i < completed_.size(); ++i) {
    if (!completed_[i].fn) continue;
    auto fn = std::move(completed_[i].fn);
    completed_[i].fn = nullptr;
    fn(*this);
  }
}

}  // namespace host
