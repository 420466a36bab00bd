// WhileAlive: ties a completion callback to the component or scene object
// that asked for the load, so a destroyed owner never receives a late
// callback.
//
//   ResourceLoadManager::Instance()->LoadAsync(path, host::Texture2D::StaticType(),
//       WhileAlive(*this, ResourcePool::Loaded([this](const auto& tex) { m_tex = tex; })));
//
// The owner is held weakly; the callback runs only while it is alive (a
// destroyed object is not alive even while still referenced). Main thread.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "host/core/object.h"

namespace hybrid::ManagedAssets {

template <class... Args>
std::function<void(Args...)> WhileAlive(host::Object& owner, std::function<void(Args...)> callback) {
  if (!callback) return {};
  host::WeakRef<host::Object> weak(owner.shared_from_this());
  return [weak, callback = std::move(callback)](Args... args) {
    if (weak.IsAlive()) callback(std::forward<Args>(args)...);
  };
}

}  // namespace hybrid::ManagedAssets
