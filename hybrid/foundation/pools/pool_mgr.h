// The registry of recyclable-object pools, one pool per element type.
//
// PoolMgr::Inst() is made on first use and lives until Destroy(). Get<T>()
// acquires from T's pool, creating the pool with 10 ready instances on first
// use. The registry is mutex-guarded so pools can be reached from several
// threads; Destroy() must not race with other uses.
#pragma once

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "hybrid/foundation/pools/concurrent_pool.h"

namespace hybrid {

namespace detail {
// Readable, namespace-qualified name of a type ("hybrid::PerfSample").
std::string FullTypeName(const std::type_info& type);
}  // namespace detail

class PoolMgr {
 public:
  static constexpr int conDefaultCap = 10;

  static PoolMgr& Inst();
  // Drops the registry and its pools; the next Inst() starts afresh.
  static void Destroy();

  PoolMgr() = default;
  PoolMgr(const PoolMgr&) = delete;
  PoolMgr& operator=(const PoolMgr&) = delete;

  template <class T>
  std::shared_ptr<T> Get() {
    return GetPool<T>().Acquire();
  }

  // T's registered pool, else a new one named after the type with 10
  // instances.
  template <class T>
  ObjectPool::ConcurrentPool<T>& GetPool() {
    {
      std::lock_guard lock(m_mutex);
      if (auto* pool = FindLocked<T>()) return *pool;
    }
    auto made = MakePool<T>("", conDefaultCap);
    std::lock_guard lock(m_mutex);
    if (auto* pool = FindLocked<T>()) return *pool;  // another thread was first
    return RegisterLocked<T>(std::move(made));
  }

  // A new pool named `strTag` (the full type name when empty) with `nCap`
  // ready instances, registered under T. A type registered twice is an
  // std::invalid_argument.
  template <class T>
  ObjectPool::ConcurrentPool<T>& InitPool(const std::string& strTag, int nCap) {
    auto made = MakePool<T>(strTag, nCap);
    std::lock_guard lock(m_mutex);
    if (FindLocked<T>()) throw std::invalid_argument("a pool is already registered for " + detail::FullTypeName(typeid(T)));
    return RegisterLocked<T>(std::move(made));
  }

  // Kept for callers of the warm-up hooks; they do nothing.
  void InitPool() {}
  void FInitPool() {}

  // One log line per pool: "[<type>] New FreeCount:<slots> UseCount:<in use>".
  void LogOut() const;

 private:
  struct Entry {
    std::string typeName;
    std::unique_ptr<ObjectPool::IRecycler> pool;
  };

  template <class T>
  static std::unique_ptr<ObjectPool::ConcurrentPool<T>> MakePool(const std::string& strTag, int nCap) {
    std::string name = strTag.empty() ? detail::FullTypeName(typeid(T)) : strTag;
    return std::make_unique<ObjectPool::ConcurrentPool<T>>(std::move(name), nullptr, nCap);
  }
  template <class T>
  ObjectPool::ConcurrentPool<T>* FindLocked() {
    auto it = m_mDic.find(std::type_index(typeid(T)));
    return it == m_mDic.end() ? nullptr : static_cast<ObjectPool::ConcurrentPool<T>*>(it->second.pool.get());
  }
  template <class T>
  ObjectPool::ConcurrentPool<T>& RegisterLocked(std::unique_ptr<ObjectPool::ConcurrentPool<T>> pool) {
    auto& ref = *pool;
    std::type_index key(typeid(T));
    m_mDic.emplace(key, Entry{detail::FullTypeName(typeid(T)), std::move(pool)});
    m_order.push_back(key);
    return ref;
  }

  mutable std::mutex m_mutex;
  std::unordered_map<std::type_index, Entry> m_mDic;
  std::vector<std::type_index> m_order;  // registration order, for LogOut
};

}  // namespace hybrid
