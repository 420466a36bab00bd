// FlushFileToDevice: forces a written file's data to the storage device
// (fsync) before the file is renamed into place, so that after a power loss
// a state file is either the old one or the whole new one, never an empty
// or partial file under its name. The atomic replace of XTFile calls it.
//
// A hook set for tests sees every call (the descriptor, the temporary file
// and the target) instead of the system's flush, so a test can observe that
// the flush happens, and happens before the rename. Without a hook the
// flush is FileSync::SyncToDevice, the one device flush of the file helpers.
// Any thread.
#pragma once

#include <functional>
#include <string>

namespace hybrid {

// 0, or the errno value of the failed flush.
int FlushFileToDevice(int fd, const std::string& tempPath, const std::string& targetPath);

// Returns 0 or an errno value; nullptr restores the system's flush.
using FileFlushHook = std::function<int(int fd, const std::string& tempPath, const std::string& targetPath)>;
void SetFileFlushHookForTests(FileFlushHook hook);

}  // namespace hybrid
