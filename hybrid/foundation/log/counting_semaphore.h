// A counting semaphore with untimed, zero-wait and timed acquisition.
//
// Same contract as std::counting_semaphore (acquire, try_acquire,
// try_acquire_for, release). The count is an atomic, so taking or giving
// back a unit without waiting is one atomic operation; only a thread that
// has to wait takes the mutex and sleeps on the condition variable, and a
// release takes the mutex only when someone sleeps.
//
// Why not std::counting_semaphore: the libstdc++ 12 one can lose a wake-up
// when its counter goes 1 -> 0 -> 1 between a waiter's failed
// compare-and-swap and its futex wait (the waiter then sleeps with a positive
// count, and later releases do not wake it because the count is already
// positive). With several blocking producers and consumers on one queue that
// is a hang. Here a waiter announces itself (m_nWaiters) before it looks at
// the count, and a releaser looks at the waiters after it raised the count
// (both sequentially consistent), so one of the two always sees the other.
// Any thread; not copyable or movable.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace hybrid {

class CountingSemaphore {
 public:
  explicit CountingSemaphore(std::ptrdiff_t initial) : m_nCount(initial) {}
  CountingSemaphore(const CountingSemaphore&) = delete;
  CountingSemaphore& operator=(const CountingSemaphore&) = delete;

  bool try_acquire() {
    std::ptrdiff_t c = m_nCount.load(std::memory_order_relaxed);
    while (c > 0)
      if (m_nCount.compare_exchange_weak(c, c - 1, std::memory_order_acquire, std::memory_order_relaxed)) return true;
    return false;
  }

  // Takes as many units as are there, up to `most`, without waiting.
  std::ptrdiff_t try_acquire_up_to(std::ptrdiff_t most) {
    std::ptrdiff_t c = m_nCount.load(std::memory_order_relaxed);
    while (c > 0) {
      std::ptrdiff_t take = c < most ? c : most;
      if (m_nCount.compare_exchange_weak(c, c - take, std::memory_order_acquire, std::memory_order_relaxed))
        return take;
    }
    return 0;
  }

  void acquire() {
    if (try_acquire()) return;
    std::unique_lock lock(m_mutex);
    m_nWaiters.fetch_add(1);
    while (!TryAcquireSeqCst()) m_cv.wait(lock);
    m_nWaiters.fetch_sub(1);
  }

  template <class Rep, class Period>
  bool try_acquire_for(const std::chrono::duration<Rep, Period>& rel) {
    if (try_acquire()) return true;
    const auto deadline = std::chrono::steady_clock::now() + rel;
    std::unique_lock lock(m_mutex);
    m_nWaiters.fetch_add(1);
    bool ok;
    while (!(ok = TryAcquireSeqCst()))
      if (m_cv.wait_until(lock, deadline) == std::cv_status::timeout) {
        ok = TryAcquireSeqCst();
        break;
      }
    m_nWaiters.fetch_sub(1);
    return ok;
  }

  void release(std::ptrdiff_t update = 1) {
    m_nCount.fetch_add(update);
    if (m_nWaiters.load() == 0) return;
    // Taking the mutex orders this notification after a waiter that has
    // announced itself but not yet gone to sleep.
    std::lock_guard lock(m_mutex);
    if (update == 1)
      m_cv.notify_one();
    else
      m_cv.notify_all();
  }

 private:
  bool TryAcquireSeqCst() {
    std::ptrdiff_t c = m_nCount.load();
    while (c > 0)
      if (m_nCount.compare_exchange_weak(c, c - 1)) return true;
    return false;
  }

  std::atomic<std::ptrdiff_t> m_nCount;
  std::atomic<int> m_nWaiters{0};
  std::mutex m_mutex;
  std::condition_variable m_cv;
};

}  // namespace hybrid
