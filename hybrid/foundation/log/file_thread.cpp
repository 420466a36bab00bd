#include "hybrid/foundation/log/file_thread.h"

#include <vector>

#include "host/platform/log.h"
#include "hybrid/foundation/log/log_file.h"

namespace hybrid {

namespace {

// How long an idle worker waits for a text before it looks at its stop flags
// again; End() and process exit take at most this long.
constexpr int kIdleWaitMs = 50;

}  // namespace

XFileThread& XFileThread::Inst() {
  static XFileThread m_inst;
  return m_inst;
}

XFileThread::XFileThread() {
  // Statics are destroyed in reverse order of construction. The exit drain in
  // the destructor may warn through the host log, so its registry must be
  // built first.
  host::Debug::RemoveHandler(0);
}

XFileThread::~XFileThread() {
  End();
  DrainWaiting();
}

void XFileThread::Begin() {
  std::lock_guard lock(m_beginLock);
  if (work.joinable()) return;
  m_bQuit.store(false);
  m_bUpdate.store(true);
  work = std::thread(&XFileThread::Run, this);
}

void XFileThread::End() {
  std::thread stopped;
  {
    std::lock_guard lock(m_beginLock);
    if (!work.joinable()) return;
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
  if (m_vData.Push(std::move(szLog), 0))
    m_nAccepted.fetch_add(1, std::memory_order_relaxed);
  else
    m_nDropped.fetch_add(1, std::memory_order_relaxed);
}

void XFileThread::Stop() { m_bStop.store(true); }
void XFileThread::Resume() { m_bStop.store(false); }

bool XFileThread::IsWorkerThread() const { return m_idWorker.load() == std::this_thread::get_id(); }

bool XFileThread::Flush(std::chrono::milliseconds limit) {
  bool running;
  {
    std::lock_guard lock(m_beginLock);
    running = work.joinable();
  }
  if (!running) {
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
    m_vData.PopAvailable(batch, kQueueCapacity);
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
  while (m_bUpdate.load() && !m_bQuit.load()) {
    if (m_bStop.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    auto first = m_vData.Pop(kIdleWaitMs);
    if (!first) continue;
    batch.push_back(std::move(*first));
    m_vData.PopAvailable(batch, kQueueCapacity - 1);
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
