// A counting semaphore with untimed, zero-wait and timed acquisition.
//
// Same contract as std::counting_semaphore (acquire, try_acquire,
// try_acquire_for, release), built on a mutex and a condition variable. The
// libstdc++ 12 std::counting_semaphore can lose a wake-up when its counter
// goes 1 -> 0 -> 1 between a waiter's failed compare-and-swap and its futex
// wait (the waiter then sleeps with a positive count, and later releases do
// not notify because the count is already positive). With several blocking
// producers and consumers on one queue that is a hang, so the bounded queue
// uses this one. Any thread; not copyable or movable.
#pragma once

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

  void acquire() {
    std::unique_lock lock(m_mutex);
    ++m_nWaiters;
    m_cv.wait(lock, [&] { return m_nCount > 0; });
    --m_nWaiters;
    --m_nCount;
  }

  bool try_acquire() {
    std::lock_guard lock(m_mutex);
    if (m_nCount <= 0) return false;
    --m_nCount;
    return true;
  }

  template <class Rep, class Period>
  bool try_acquire_for(const std::chrono::duration<Rep, Period>& rel) {
    std::unique_lock lock(m_mutex);
    ++m_nWaiters;
    bool ok = m_cv.wait_for(lock, rel, [&] { return m_nCount > 0; });
    --m_nWaiters;
    if (ok) --m_nCount;
    return ok;
  }

  void release(std::ptrdiff_t update = 1) {
    bool wake;
    {
      std::lock_guard lock(m_mutex);
      m_nCount += update;
      wake = m_nWaiters > 0;
    }
    if (!wake) return;
    if (update == 1)
      m_cv.notify_one();
    else
      m_cv.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::ptrdiff_t m_nCount;
  int m_nWaiters = 0;
};

}  // namespace hybrid
