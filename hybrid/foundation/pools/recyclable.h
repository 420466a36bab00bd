// Recyclable objects: the contract between pooled objects and their pools.
//
// A pool binds a releaser to every instance it creates; acquiring an instance
// calls OnAcquire, giving it back calls Recycle. RecyclableObject is the usual
// base: disposing an acquired, pooled instance hands it back to its pool
// (once, however often it is disposed); disposing anything else runs the
// virtual Dispose(true). Instances live in std::shared_ptr (the releaser gets
// the object itself), so a RecyclableObject must be owned by a shared_ptr
// before it is disposed into a pool.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace hybrid::ObjectPool {

class IRecyclable;

// Takes the object to give back to its pool.
using ReleaseInstanceDelegate = std::function<void(const std::shared_ptr<IRecyclable>& instance)>;

class IRecyclable {
 public:
  virtual ~IRecyclable() = default;
  // Called when the object goes back to its pool: forget per-use state.
  virtual void Recycle() = 0;
  // The pool's releaser; an empty one unbinds.
  virtual void Bind(ReleaseInstanceDelegate releaser) = 0;
  // Called when the pool hands the object out.
  virtual void OnAcquire() = 0;
};

// A pool of recyclable objects seen without its element type.
class IRecycler {
 public:
  virtual ~IRecycler() = default;
  // The typed pools offer Acquire() returning their element type.
  virtual std::shared_ptr<IRecyclable> AcquireRecyclable() = 0;
  virtual void Release(const std::shared_ptr<IRecyclable>& instance) = 0;
  virtual int Count() const = 0;
  virtual int AvailableCount() const = 0;
  virtual int InUseCount() const = 0;
};

class RecyclableObject : public IRecyclable, public std::enable_shared_from_this<RecyclableObject> {
 public:
  RecyclableObject() = default;
  ~RecyclableObject() override = default;
  // A pooled identity: copies would share the pool binding.
  RecyclableObject(const RecyclableObject&) = delete;
  RecyclableObject& operator=(const RecyclableObject&) = delete;

  void Bind(ReleaseInstanceDelegate releaser) override { m_release = std::move(releaser); }
  void OnAcquire() override { m_objectAcquired.store(true); }

  // The releaser bound by the pool; empty when not pooled.
  const ReleaseInstanceDelegate& Release() const { return m_release; }
  bool ObjectAcquired() const { return m_objectAcquired.load(); }
  bool IsPooled() const { return static_cast<bool>(m_release); }

  // Acquired and pooled: back to the pool. Otherwise Dispose(true).
  // A class overriding Dispose(bool) brings this one back into scope with
  // `using RecyclableObject::Dispose;`.
  void Dispose();
  // Only the first branch of Dispose(): true when the object went back to
  // its pool.
  bool TryRelease();

 protected:
  // Releases what the object holds when it is disposed outside a pool.
  // Nothing by default. (Resources that must go when the object is dropped
  // without disposal belong in the derived destructor.)
  virtual void Dispose(bool disposing) {}

 private:
  ReleaseInstanceDelegate m_release;
  std::atomic<bool> m_objectAcquired{false};
};

}  // namespace hybrid::ObjectPool
