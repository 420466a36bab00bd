// ThreadQueue<T>: the bounded blocking queue that hands items from one thread
// to another (the background log writer is fed through one).
//
// Any number of producer and consumer threads may share a queue. Two counting
// semaphores carry the waiting: m_hReadyPush counts free places (it starts at
// the capacity), m_hReadyPop counts queued items (it starts at 0). Producers
// block or time out while the queue is full, consumers while it is empty; the
// lock is held only for the enqueue or dequeue itself, so a waiting producer
// never blocks a consumer. Items come out in the order they were pushed.
//
// Waits are in milliseconds: negative waits without limit, 0 does not wait,
// a positive value waits up to that long. A failed consistency check inside
// the lock (impossible while every item goes through Push and Pop) raises a
// CheckError after the lock is released.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "hybrid/foundation/log/counting_semaphore.h"
#include "hybrid/foundation/log/tck.h"

namespace hybrid {

template <class T>
class ThreadQueue {
 public:
  explicit ThreadQueue(int nMaxSize)
      : m_nMaxSize(nMaxSize > 0 ? nMaxSize : 0), m_hReadyPush(m_nMaxSize), m_hReadyPop(0) {}
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  // Queues `model` once a place is free within nBlockMS; false (and nothing
  // queued) when the wait fails.
  bool Push(T model, int nBlockMS) {
    if (!Wait(m_hReadyPush, nBlockMS)) return false;
    bool fits;
    {
      std::lock_guard lock(lockObj);
      fits = static_cast<int>(m_dqMsg.size()) < m_nMaxSize;
      if (fits) {
        m_dqMsg.push_back(std::move(model));
        m_nSize.store(static_cast<int>(m_dqMsg.size()), std::memory_order_relaxed);
      }
    }
    TCK::CHECK(fits, "ThreadQueue.Push: queue already full");
    m_hReadyPop.release();
    return true;
  }

  // The first queued item once one is there within nBlockMS; nullopt (the
  // null of the original) when the wait fails.
  std::optional<T> Pop(int nBlockMS) {
    if (!Wait(m_hReadyPop, nBlockMS)) return std::nullopt;
    std::optional<T> item;
    {
      std::lock_guard lock(lockObj);
      if (!m_dqMsg.empty()) {
        item.emplace(std::move(m_dqMsg.front()));
        m_dqMsg.pop_front();
        m_nSize.store(static_cast<int>(m_dqMsg.size()), std::memory_order_relaxed);
      }
    }
    TCK::CHECK(item.has_value(), "ThreadQueue.Pop: queue empty");
    m_hReadyPush.release();
    return item;
  }

  // Moves every queued item, up to `most`, to the end of `out` without
  // waiting, under one hold of the lock; returns how many. (The background
  // log writer takes a batch this way after a Pop.)
  int PopAvailable(std::vector<T>& out, int most) {
    const auto n = static_cast<int>(m_hReadyPop.try_acquire_up_to(most));
    if (n == 0) return 0;
    bool ok;
    {
      std::lock_guard lock(lockObj);
      ok = static_cast<int>(m_dqMsg.size()) >= n;
      for (int i = 0; ok && i < n; ++i) {
        out.push_back(std::move(m_dqMsg.front()));
        m_dqMsg.pop_front();
      }
      m_nSize.store(static_cast<int>(m_dqMsg.size()), std::memory_order_relaxed);
    }
    TCK::CHECK(ok, "ThreadQueue.PopAvailable: fewer items than counted");
    m_hReadyPush.release(n);
    return n;
  }

  // The number of queued items, read without taking the lock (a snapshot).
  int GetSize() const { return m_nSize.load(std::memory_order_relaxed); }
  int GetMaxSize() const { return m_nMaxSize; }

 private:
  static bool Wait(CountingSemaphore& s, int nBlockMS) {
    if (nBlockMS < 0) {
      s.acquire();
      return true;
    }
    if (nBlockMS == 0) return s.try_acquire();
    return s.try_acquire_for(std::chrono::milliseconds(nBlockMS));
  }

  const int m_nMaxSize;
  CountingSemaphore m_hReadyPush;
  CountingSemaphore m_hReadyPop;
  std::mutex lockObj;
  std::deque<T> m_dqMsg;
  std::atomic<int> m_nSize{0};
};

}  // namespace hybrid
