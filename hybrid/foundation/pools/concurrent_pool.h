// A pool of recyclable objects that return themselves when disposed.
//
// Free instances sit in a slot list that only grows: the first m_nCursor
// slots are filled, emptied slots are reused by the next return. Acquire pops
// the instance below the cursor (or makes a new one) and calls its
// OnAcquire(); Release calls Recycle() and pushes it back. Every instance the
// pool makes is bound to the pool's releaser, so RecyclableObject::Dispose()
// returns it here; once the pool is gone, returns are ignored and the object
// simply dies with its last owner. An instance comes back once per Acquire,
// however it is given back (Release, Dispose, both, or either twice): the
// pool keeps the instances it has handed out and ignores a return of any
// other (already returned, or never handed out).
//
// Safe to use from several threads: the slot list and counters are guarded by
// one mutex; the element's constructor, OnAcquire and Recycle run outside it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/pools/recyclable.h"

namespace hybrid::ObjectPool {

template <class T>
class ConcurrentPool final : public IRecycler {
  static_assert(std::is_base_of_v<IRecyclable, T>, "pooled types implement IRecyclable");

 public:
  using ConstructorFunc = std::function<std::shared_ptr<T>(ConcurrentPool<T>& pool)>;

  // Stores name and constructor (a default-constructing one when empty),
  // binds the releaser, then makes `initialCapacity` free instances.
  explicit ConcurrentPool(std::string name, ConstructorFunc constructor = nullptr, int initialCapacity = 0)
      : m_name(std::move(name)), m_constructor(std::move(constructor)), m_core(std::make_shared<Core>()) {
    if (!m_constructor) m_constructor = [](ConcurrentPool<T>&) { return std::make_shared<T>(); };
    std::weak_ptr<Core> weak = m_core;
    m_releaser = [weak](const std::shared_ptr<IRecyclable>& instance) {
      if (auto core = weak.lock()) core->Release(std::dynamic_pointer_cast<T>(instance));
    };
    for (int i = 0; i < initialCapacity; ++i) m_core->Push(CreateInstance());
  }
  ConcurrentPool(std::string name, int initialCapacity) : ConcurrentPool(std::move(name), nullptr, initialCapacity) {}

  ~ConcurrentPool() override { Dispose(); }
  // The instances are bound to this pool's releaser.
  ConcurrentPool(const ConcurrentPool&) = delete;
  ConcurrentPool& operator=(const ConcurrentPool&) = delete;

  // A new instance bound to this pool (not counted anywhere yet).
  std::shared_ptr<T> CreateInstance() {
    std::shared_ptr<T> instance = m_constructor(*this);
    if (instance) instance->Bind(m_releaser);
    return instance;
  }

  std::shared_ptr<T> Acquire() {
    std::shared_ptr<T> instance = m_core->TakeForUse();
    if (!instance) {
      instance = CreateInstance();
      if (instance)
        m_core->MarkOut(instance);
      else
        m_core->CancelTake();
    }
    if (instance) instance->OnAcquire();
    return instance;
  }

  // Recycles the instance and keeps it for the next Acquire. Null and an
  // instance that is not out of this pool are ignored.
  void Release(const std::shared_ptr<T>& instance) { m_core->Release(instance); }

  std::shared_ptr<IRecyclable> AcquireRecyclable() override { return Acquire(); }
  // An instance of another type is an std::invalid_argument.
  void Release(const std::shared_ptr<IRecyclable>& instance) override {
    if (!instance) return;
    auto typed = std::dynamic_pointer_cast<T>(instance);
    if (!typed) throw std::invalid_argument("instance does not belong to pool " + m_name);
    Release(typed);
  }

  // In use plus slots.
  int Count() const override {
    std::lock_guard lock(m_core->mutex);
    return m_core->inUse + static_cast<int>(m_core->instances.size());
  }
  // Number of slots, filled or empty.
  int AvailableCount() const override {
    std::lock_guard lock(m_core->mutex);
    return static_cast<int>(m_core->instances.size());
  }
  int InUseCount() const override {
    std::lock_guard lock(m_core->mutex);
    return m_core->inUse;
  }
  bool IsEmpty() const { return AvailableCount() == 0; }
  // Filled slots from the start.
  int m_nCursor() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->cursor;
  }
  // A copy of the slot list (emptied slots are null).
  std::vector<std::shared_ptr<T>> Instances() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->instances;
  }

  // Drops every slot, unbinding the free instances. Instances in use stay
  // bound and come back here when released.
  void Dispose() {
    std::vector<std::shared_ptr<T>> dropped;
    {
      std::lock_guard lock(m_core->mutex);
      dropped.swap(m_core->instances);
      m_core->cursor = 0;
    }
    while (!dropped.empty()) {
      if (dropped.back()) dropped.back()->Bind(nullptr);
      dropped.pop_back();
    }
  }

  const std::string& Name() const { return m_name; }
  std::string ToString() const { return m_name; }
  const ConstructorFunc& Constructor() const { return m_constructor; }
  const ReleaseInstanceDelegate& Releaser() const { return m_releaser; }

 private:
  // The state the releaser reaches; it outlives the pool only while a release
  // is running.
  struct Core {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<T>> instances;  // slot list
    int cursor = 0;
    int inUse = 0;
    // The instances handed out and not yet returned, by identity (a weak
    // reference keeps an identity from being reused while it is listed).
    // Entries of instances their users dropped without returning them are
    // pruned as the list grows.
    std::set<std::weak_ptr<T>, std::owner_less<std::weak_ptr<T>>> out;
    std::size_t pruneAt = 64;

    // Caller holds the lock.
    void MarkOutLocked(const std::shared_ptr<T>& instance) {
      out.insert(instance);
      if (out.size() < pruneAt) return;
      std::erase_if(out, [](const std::weak_ptr<T>& w) { return w.expired(); });
      pruneAt = std::max<std::size_t>(64, 2 * out.size());
    }

    // Caller holds the lock.
    void PushLocked(std::shared_ptr<T> instance) {
      if (cursor < static_cast<int>(instances.size())) {
        TCK::CHECK(instances[cursor] == nullptr, "pool slot at the cursor is not empty");
        instances[cursor] = std::move(instance);
      } else {
        instances.push_back(std::move(instance));
      }
      ++cursor;
    }
    void Push(std::shared_ptr<T> instance) {
      std::lock_guard lock(mutex);
      PushLocked(std::move(instance));
    }
    std::shared_ptr<T> TakeForUse() {
      std::lock_guard lock(mutex);
      ++inUse;
      if (cursor <= 0) return nullptr;
      --cursor;
      std::shared_ptr<T> instance = std::move(instances[cursor]);
      MarkOutLocked(instance);
      return instance;
    }
    // An instance made on demand for an Acquire.
    void MarkOut(const std::shared_ptr<T>& instance) {
      std::lock_guard lock(mutex);
      MarkOutLocked(instance);
    }
    // Counts an Acquire that found no instance at all.
    void CancelTake() {
      std::lock_guard lock(mutex);
      --inUse;
    }
    void Release(const std::shared_ptr<T>& instance) {
      if (!instance) return;
      {
        std::lock_guard lock(mutex);
        if (out.erase(instance) == 0) return;  // not out of this pool: already back
      }
      instance->Recycle();
      std::lock_guard lock(mutex);
      PushLocked(instance);
      --inUse;
    }
  };

  std::string m_name;
  ConstructorFunc m_constructor;
  ReleaseInstanceDelegate m_releaser;
  std::shared_ptr<Core> m_core;
};

}  // namespace hybrid::ObjectPool
