/*
 * Sends each flush to the installed hook or, without one, to FileSync::SyncToDevice; a mutex
 * guards the hook, which both functions share.
 */
#include "hybrid/foundation/files/file_flush.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "hybrid/foundation/files/file_sync.h"

namespace hybrid {

namespace {

struct HookState {
  std::mutex mutex;
  FileFlushHook hook;
};

HookState& State() {
  static HookState* s = new HookState;  // never destroyed: usable during process exit
  return *s;
}

}  // namespace

int FlushFileToDevice(int fd, const std::string& tempPath, const std::string& targetPath) {
  FileFlushHook hook;
  {
    std::lock_guard lock(State().mutex);
    // Copied so that the hook runs with the mutex released; a hook calling
    // SetFileFlushHookForTests would otherwise deadlock.
    hook = State().hook;
  }
  if (hook) return hook(fd, tempPath, targetPath);
  return FileSync::SyncToDevice(fd) == 0 ? 0 : errno;
}

void SetFileFlushHookForTests(FileFlushHook hook) {
  std::lock_guard lock(State().mutex);
  State().hook = std::move(hook);
}

}  // namespace hybrid
