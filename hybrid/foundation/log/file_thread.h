// XFileThread: the background writer that takes log lines off the calling
// threads.
//
// A plain lazy singleton (Inst()). Push() starts the worker on first use and
// offers the text to a ThreadQueue of 1024 without waiting: when 1024 texts
// are already waiting the new one is dropped without a message (GetDropCount
// counts them). The worker takes every text that is waiting and writes them
// with XTFile::_LogMany, in queue order, each with its own time of writing.
//
// Stop()/Resume() pause and resume the worker: after Stop() it writes at most
// the one text it takes next (the one a waiting worker is waiting for), or
// the batch it is writing at that moment, and then pauses. End() stops the worker and forgets it; the update flag
// stays set, so later texts wait in the queue and are dropped once 1024 wait.
// Flush() waits until everything queued so far is written (or writes it on
// the calling thread when no worker runs). At process exit the worker is
// stopped and what is still queued is written. A forked child writes its
// lines synchronously (it has no copy of the worker thread).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "hybrid/foundation/log/thread_queue.h"

namespace hybrid {

class XFileThread {
 public:
  static constexpr int kQueueCapacity = 1024;

  static XFileThread& Inst();
  // False once the process-wide writer has been torn down at exit, and in a
  // forked child; callers then write synchronously instead of using Inst().
  static bool IsAvailable();

  XFileThread();
  ~XFileThread();
  XFileThread(const XFileThread&) = delete;
  XFileThread& operator=(const XFileThread&) = delete;

  void Begin();
  void End();
  void Push(std::string szLog);
  void Stop();
  void Resume();
  bool GetUpdateState() const { return m_bUpdate.load(); }

  // Waits up to `limit` until every text accepted before the call is written;
  // false on time-out (a paused worker). Without a worker, writes the waiting
  // texts on the calling thread.
  bool Flush(std::chrono::milliseconds limit = std::chrono::seconds(10));

  // Writes every waiting text on the calling thread (process exit, the
  // unhandled-exception path when the worker does not answer).
  void DrainWaiting();

  // Texts dropped because the queue was full, since the start of the process.
  std::uint64_t GetDropCount() const { return m_nDropped.load(); }
  int GetQueueSize() const { return m_vData->GetSize(); }
  // True on the worker thread.
  bool IsWorkerThread() const;

 private:
  void Run();
  // The worker exists and runs in this process (not in the parent of a
  // forked child, where only its handle was copied).
  bool WorkerHere() const;

  mutable std::mutex m_beginLock;  // Begin/End only; never taken by Push once running
  std::thread work;
  int m_pidWorker = 0;  // process that started `work`
  std::atomic<std::thread::id> m_idWorker{};
  // Held by pointer: a forked child must not destroy it (see the destructor).
  std::unique_ptr<ThreadQueue<std::string>> m_vData = std::make_unique<ThreadQueue<std::string>>(kQueueCapacity);
  std::atomic<bool> m_bUpdate{false};
  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bQuit{false};
  std::atomic<std::uint64_t> m_nAccepted{0};
  std::atomic<std::uint64_t> m_nWritten{0};
  std::atomic<std::uint64_t> m_nDropped{0};
};

}  // namespace hybrid
