#include "host/routine/async_operation.h"

namespace host {

void AsyncOperation::AddCompleted(std::function<void(AsyncOperation&)> callback) {
  if (!callback) return;
  if (done_) {
    callback(*this);
    return;
  }
  completed_.push_back(std::move(callback));
}

void AsyncOperation::Complete() {
  if (done_) return;
  done_ = true;
  progress_ = 1.0f;
  auto callbacks = std::move(completed_);
  completed_.clear();
  auto keepAlive = weak_from_this().lock();  // callbacks may drop the last owner
  for (auto& cb : callbacks) cb(*this);
}

}  // namespace host
