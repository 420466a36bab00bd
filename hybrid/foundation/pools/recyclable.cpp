#include "hybrid/foundation/pools/recyclable.h"

namespace hybrid::ObjectPool {

bool RecyclableObject::TryRelease() {
  if (!m_release) return false;
  // The exchange makes a second disposal (even from another thread) a no-op
  // instead of returning the object to its pool twice.
  if (!m_objectAcquired.exchange(false)) return false;
  ReleaseInstanceDelegate releaser = m_release;  // the pool may rebind while releasing
  releaser(shared_from_this());
  return true;
}

void RecyclableObject::Dispose() {
  if (TryRelease()) return;
  Dispose(true);
}

}  // namespace hybrid::ObjectPool
