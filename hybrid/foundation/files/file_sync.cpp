/*
 * Device flushes go through one atomic function pointer, null meaning fsync.
 */
#include "hybrid/foundation/files/file_sync.h"

#include <unistd.h>

#include <atomic>

namespace hybrid::FileSync {

namespace {

std::atomic<SyncFunction> g_sync{nullptr};

}  // namespace

int SyncToDevice(int fd) {
  // Loaded once, so a concurrent reset cannot null it between test and call.
  const SyncFunction fn = g_sync.load(std::memory_order_acquire);
  return fn != nullptr ? fn(fd) : ::fsync(fd);
}

SyncFunction SetSyncFunction(SyncFunction fn) { return g_sync.exchange(fn, std::memory_order_acq_rel); }

}  // namespace hybrid::FileSync
