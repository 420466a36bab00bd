/*
 * Delivers completion callbacks for loaders. AssetLoaderBase::Call runs them at once when the
 * loader is done; otherwise WrapCall starts a coroutine that polls the loader and runs them when
 * it ends.
 */
#include "hybrid/managed_assets/bundle/asset_loader_base.h"

#include <algorithm>
#include <utility>

#include "hybrid/managed_assets/coroutine/coroutine_root.h"

namespace hybrid::ManagedAssets {

namespace {
const host::Yield kNextFrame{};
}

WrapCall::~WrapCall() {
  // The routine's callback captures this object, so it must be stopped first. Peek does not create
  // a root during shutdown.
  if (CoroutineRoot* root = CoroutineRoot::Peek()) root->StopCoroutine(_loadedCallEnumerator, false);
}

void WrapCall::PushCall(Callback act) {
  if (!act) return;
  call_.emplace_back(nextToken_++, std::move(act));
}

void WrapCall::SetCall(Callback act) {
  call_.clear();
  PushCall(std::move(act));
}

void WrapCall::RemoveCall(size_t token) {
  std::erase_if(call_, [token](const auto& c) { return c.first == token; });
}

void WrapCall::WrappedCall() {
  CoroutineRoot* root = CoroutineRoot::Instance();
  // -1 means no routine was started. While one runs, a further call adds nothing, since that
  // routine will run the callbacks registered by then.
  if (_loadedCallEnumerator == -1) {
    // The loader is held by its owner; the routine polls it through a handle
    // that keeps it alive while the poll runs.
    std::shared_ptr<AssetLoaderBase> loader = self_->shared_from_this();
    _loadedCallEnumerator = root->StartCoroutineEx(loader, [this] { Call(); }, true);
  } else if (root->IsCoroutineDone(_loadedCallEnumerator)) {
    Call();
  }
}

void WrapCall::Call() {
  // Moving the list out makes a callback run once; one added meanwhile waits for the next Call.
  std::vector<std::pair<size_t, Callback>> calls = std::move(call_);
  call_.clear();
  for (auto& [token, fn] : calls) fn(*self_);
}

void WrapCall::Clear() {
  if (CoroutineRoot* root = CoroutineRoot::Peek()) root->StopCoroutine(_loadedCallEnumerator, false);
  // Lets the next WrappedCall start a new routine.
  _loadedCallEnumerator = -1;
  call_.clear();
}

AssetLoaderBase::AssetLoaderBase(bool useCallBack) {
  if (useCallBack) completed_ = std::make_unique<WrapCall>(this);
}

AssetLoaderBase::~AssetLoaderBase() = default;

void AssetLoaderBase::Call() {
  if (!completed_) return;
  if (isDone())
    completed_->Call();
  else
    completed_->WrappedCall();
}

const host::Yield& AssetLoaderBase::Current() const { return kNextFrame; }

}  // namespace hybrid::ManagedAssets
