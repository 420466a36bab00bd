// The device flush of the file helpers: every flush of a written file (or of
// the folder that names it) before the file is relied on goes through
// SyncToDevice, so that a test can see when it happens.
#pragma once

namespace hybrid::FileSync {

// Flushes the data and metadata of an open file or folder to the device
// (fsync by default). Returns 0, or -1 with errno set.
int SyncToDevice(int fd);

// The function SyncToDevice calls; nullptr puts fsync back. Returns the one
// it replaces. For tests that record or fail the flushes; thread-safe.
using SyncFunction = int (*)(int fd);
SyncFunction SetSyncFunction(SyncFunction fn);

}  // namespace hybrid::FileSync
