#include "hybrid/foundation/log/file_thread.h"

#include <pthread.h>
#include <unistd.h>

#include <vector>

#include "host/platform/log.h"
#include "hybrid/foundation/log/log_file.h"

namespace hybrid {

namespace {

// How long an idle worker waits for a text before it looks at its stop flags
// again; End() and process exit take at most this long.
constexpr int kIdleWaitMs = 50;

std::atomic<bool> g_instShutDown{false};
std::atomic<bool> g_forkedChild{false};

// A forked child has none of the parent's threads, and the queue's locks and
// condition variables may still count the parent's writer as a waiter (a
// notify would then wait for it forever). The child therefore writes its log
// lines synchronously and leaves the copied writer alone.
void OnForkChild() { g_forkedChild.store(true); }
const int g_forkHandler = ::pthread_atfork(nullptr, nullptr, &OnForkChild);

// The process-wide writer; at exit it marks itself shut down (so late log
// lines are written synchronously) before it drains and stops.
struct InstHolder {
  XFileThread m_inst;
  ~InstHolder() { g_instShutDown.store(true); }
};
}  // namespace

XFileThread& XFileThread::Inst() {
  static InstHolder holder;
  return holder.m_inst;
}

bool XFileThread::IsAvailable() { return !g_instShutDown.load() && !g_forkedChild.load(); }

XFileThread::XFileThread() {
  // Statics are destroyed in reverse order of construction. The exit drain in
  // the destructor may warn through the host log, so its registry must be
  // built first.
  host::Debug::RemoveHandler(0);
}

XFileThread::~XFileThread() {
  const bool copiedByFork = m_pidWorker != 0 && m_pidWorker != ::getpid();
  End();
  if (!copiedByFork) {
    DrainWaiting();
    return;
  }
  // The copied queue still counts the parent's writer as a waiter on its
  // condition variables, and destroying such a condition variable waits for
  // that waiter forever: the copy is parked, never destroyed.
  static std::vector<std::unique_ptr<ThreadQueue<std::string>>>* s_forkedQueues =
      new std::vector<std::unique_ptr<ThreadQueue<std::string>>>;
  s_forkedQueues->push_back(std::move(m_vData));
}

void XFileThread::Begin() {
  std::lock_guard lock(m_beginLock);
  if (work.joinable()) return;
  m_bQuit.store(false);
  m_bUpdate.store(true);
  work = std::thread(&XFileThread::Run, this);
  m_pidWorker = ::getpid();
}

void XFileThread::End() {
  std::thread stopped;
  {
    std::lock_guard lock(m_beginLock);
    if (!work.joinable()) return;
    if (m_pidWorker != ::getpid()) {
      // A forked child holds a copy of the parent's handle to a thread that
      // does not exist here: it can be neither joined nor detached, so the
      // handle is parked where it is never destroyed.
      static std::vector<std::thread>* s_forkedHandles = new std::vector<std::thread>;
      s_forkedHandles->push_back(std::move(work));
      return;
    }
    m_bQuit.store(true);
    stopped = std::move(work);
  }
  if (stopped.get_id() == std::this_thread::get_id())
    stopped.detach();
  else
    stopped.join();
}

void XFileThread::Push(std::string szLog) {
  if (!m_bUpdate.load(std::memory_order_relaxed)) Begin();
  if (m_vData->Push(std::move(szLog), 0))
    m_nAccepted.fetch_add(1, std::memory_order_relaxed);
  else
    m_nDropped.fetch_add(1, std::memory_order_relaxed);
}

void XFileThread::Stop() { m_bStop.store(true); }
void XFileThread::Resume() { m_bStop.store(false); }

bool XFileThread::WorkerHere() const {
  std::lock_guard lock(m_beginLock);
  return work.joinable() && m_pidWorker == ::getpid();
}

bool XFileThread::IsWorkerThread() const { return m_idWorker.load() == std::this_thread::get_id(); }

bool XFileThread::Flush(std::chrono::milliseconds limit) {
  if (!WorkerHere()) {
    DrainWaiting();
    return true;
  }
  if (IsWorkerThread()) return false;
  const std::uint64_t target = m_nAccepted.load();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (m_nWritten.load() < target) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

void XFileThread::DrainWaiting() {
  std::vector<std::string> batch;
  for (;;) {
    m_vData->PopAvailable(batch, kQueueCapacity);
    if (batch.empty()) return;
    try {
      XTFile::_LogMany(batch);
    } catch (...) {
    }
    m_nWritten.fetch_add(batch.size());
    batch.clear();
  }
}

void XFileThread::Run() {
  m_idWorker.store(std::this_thread::get_id());
  std::vector<std::string> batch;
  batch.reserve(kQueueCapacity);
  // Paused: set when a stop was seen before a wait began; a worker that is
  // already waiting when Stop() comes writes the one text it gets and then
  // pauses.
  bool paused = m_bStop.load();
  while (m_bUpdate.load() && !m_bQuit.load()) {
    if (paused) {
      if (m_bStop.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      paused = false;
    }
    auto first = m_vData->Pop(kIdleWaitMs);
    if (!first) continue;
    batch.push_back(std::move(*first));
    paused = m_bStop.load();
    // What else is waiting goes along in the same write, unless stopped.
    if (!paused) m_vData->PopAvailable(batch, kQueueCapacity - 1);
    try {
      XTFile::_LogMany(batch);
    } catch (...) {
      // The writer must outlive any failure of one batch; _LogMany reports
      // its own failures on the console.
    }
    m_nWritten.fetch_add(batch.size());
    batch.clear();
  }
  m_idWorker.store(std::thread::id());
}

}  // namespace hybrid
