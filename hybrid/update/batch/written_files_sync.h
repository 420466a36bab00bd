// WrittenFilesSync: makes the files an update batch has written durable
// without holding the main thread, and says when they are.
//
// The downloads write each file and rename it into place without waiting
// for the storage device; Note() remembers every such file with the record
// the batch keeps for it (its history line). Start() hands all noted files
// to a worker thread, and Collect() gives back, on the main thread, the
// records of the files that are now on the device, or the error that
// stopped the flush (those files are then not on record). Only one flush
// runs at a time; files noted meanwhile wait for the next.
//
// How a flush reaches the device depends on how many files it holds:
//   - fewer than FlushFileSystemsFrom() says (by default any number): each
//     file's data (fdatasync, up to
//     kFlushThreads files at once), then each of their folders once (the
//     renames). Only those files, so unrelated dirty data does not slow a
//     small flush down.
//   - at least that many: one flush of each file system that
//     holds them (syncfs: all of its dirty data and one journal commit,
//     which carries the renames too). Thousands of per-file flushes cost a
//     journal commit each, and every commit holds up the writes of the
//     downloads still running; one syncfs writes the same data once.
//     The kernel reports a write-back error of the file system to syncfs
//     as it does to fdatasync.
//
// Wait() blocks until the flush under way has ended (the batch's clean-up);
// Sync() flushes everything noted and waits, raising std::runtime_error with
// the path and the system's reason on failure (the files stay noted then).
// The destructor waits for a flush under way. Main thread (one owner); the
// flush call is replaceable for tests (SetFlushCallForTests).
#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace hybrid {

class WrittenFilesSync {
 public:
  // What a finished flush reports.
  struct Result {
    std::vector<std::string> records;   // of the files now on the device (empty records left out)
    std::optional<std::string> error;   // set when the flush failed: no record then
  };
  // What one flush call makes durable.
  enum class FlushKind {
    File,        // the data of the file open on `fd`
    Folder,      // the folder open on `fd` (its entries: renames)
    FileSystem,  // the whole file system that holds the folder open on `fd`
  };
  // Flushes an open descriptor; returns 0 or an errno value.
  using FlushCall = std::function<int(int fd, const std::string& path, FlushKind kind)>;

  WrittenFilesSync() = default;
  ~WrittenFilesSync();
  WrittenFilesSync(const WrittenFilesSync&) = delete;
  WrittenFilesSync& operator=(const WrittenFilesSync&) = delete;

  // `path`: a file that was written and put in place; `record` comes back
  // from Collect() once it is on the device.
  void Note(const std::string& path, std::string record = {});
  // Files noted and not yet reported back.
  bool Pending() const { return !m_files.empty() || m_flush.valid(); }
  bool InFlight() const { return m_flush.valid(); }
  // Starts a flush of every noted file unless one is under way or nothing
  // is noted; true when one was started.
  bool Start();
  // The result of the flush under way once it has ended; nullopt while it
  // runs or when none runs.
  std::optional<Result> Collect();
  // Blocks until the flush under way ends; nullopt when none runs.
  std::optional<Result> Wait();
  void Sync();
  // Forgets the noted files without flushing them.
  void Clear() { m_files.clear(); }
  // A flush of at least `files` files flushes their file systems whole
  // (see above); 0 restores the default, file by file.
  void FlushFileSystemsFrom(std::size_t files) { m_fileSystemFlushFiles = files; }

  // Files flushed at the same time by one flush.
  static constexpr std::size_t kFlushThreads = 8;

  // Replaces the flush call of every later flush (nullptr: the system's).
  static void SetFlushCallForTests(FlushCall call);

 private:
  struct Noted {
    std::string path;
    std::string record;
  };
  std::vector<Noted> m_files;
  std::future<Result> m_flush;
  std::size_t m_fileSystemFlushFiles = 0;
};

}  // namespace hybrid
