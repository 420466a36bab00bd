// WeakReference<T>: the asset system's weak reference, which also remembers
// the identity hash of the object it was pointed at.
//
// For engine objects (host::Object and derived) the reference is the host's
// WeakRef: a destroyed or released object is "collected" and the target reads
// null; the hash is the instance id. For other classes it is a std::weak_ptr
// and the hash is derived from the object's address. The hash stays after
// the target is collected; it is the smallest 32-bit value when the reference
// was pointed at nothing. Equality with an object means the target is still
// alive and is that object (same identity hash).
//
// References are pooled: Allocate/DeAllocate go through the global allocator
// of the type, and a returned reference no longer points anywhere.
// Not thread-safe; main thread.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

#include "host/core/object.h"
#include "hybrid/foundation/pools/common_allocator.h"

namespace hybrid {

template <class T>
class WeakReference {
  static constexpr bool kEngineObject = std::is_base_of_v<host::Object, T>;

 public:
  static constexpr int kNoTargetHash = INT_MIN;

  WeakReference() = default;
  explicit WeakReference(const std::shared_ptr<T>& target) { SetTarget(target); }

  // The identity hash of an object (its instance id for engine objects).
  static int HashOf(const T* target) {
    if (target == nullptr) return kNoTargetHash;
    if constexpr (kEngineObject) {
      return target->GetInstanceID();
    } else {
      auto h = static_cast<std::uint64_t>(std::hash<const void*>{}(target));
      return static_cast<int>(static_cast<std::uint32_t>(h ^ (h >> 32)));
    }
  }

  // The live target, or null once collected.
  std::shared_ptr<T> Target() const {
    if constexpr (kEngineObject) return ref_.Get();
    else return ref_.lock();
  }
  bool TryGetTarget(std::shared_ptr<T>& target) const {
    target = Target();
    return target != nullptr;
  }
  bool IsAlive() const { return Target() != nullptr; }

  void SetTarget(const std::shared_ptr<T>& target) {
    if constexpr (kEngineObject) ref_.Set(target);
    else ref_ = target;
    hashCode_ = HashOf(target.get());
  }

  // The hash of the object last pointed at, kept after it is collected.
  int HashCode() const { return hashCode_; }

  bool Equals(const T* other) const {
    if (other == nullptr || HashOf(other) != hashCode_) return false;
    auto live = Target();
    return live != nullptr && live.get() == other;
  }
  bool Equals(const std::shared_ptr<T>& other) const { return Equals(other.get()); }

  // A pooled reference pointed at `target`.
  static std::shared_ptr<WeakReference> Allocate(const std::shared_ptr<T>& target = nullptr) {
    auto ref = GlobalAllocator<WeakReference>::Allocate();
    ref->SetTarget(target);
    return ref;
  }
  // Clears the reference and gives it back to its pool. Null is ignored.
  static void DeAllocate(std::shared_ptr<WeakReference> ref) {
    if (!ref) return;
    ref->SetTarget(nullptr);
    GlobalAllocator<WeakReference>::DeAllocate(std::move(ref));
  }

 private:
  std::conditional_t<kEngineObject, host::WeakRef<T>, std::weak_ptr<T>> ref_;
  int hashCode_ = kNoTargetHash;
};

}  // namespace hybrid
