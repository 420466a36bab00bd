/*
 * Collects paths on the owner's thread and flushes them to the storage device on a background one.
 * Start() moves the noted list into an asynchronous task that shares no member with the object, so
 * Note() can go on filling a new list meanwhile. The task either flushes whole file systems or
 * spreads the files over several threads and then flushes their folders. Its result stays in
 * m_flush until Collect() or Wait() takes it, and only then can the next flush start.
 */
#include "hybrid/update/batch/written_files_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_set>

namespace hybrid {

namespace {

// The mutex is created on first use and never destroyed, so it stays usable while static objects
// are torn down at exit.
std::mutex& FlushCallMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

WrittenFilesSync::FlushCall& FlushCallOverride() {
  static auto* call = new WrittenFilesSync::FlushCall;
  return *call;
}

using FlushKind = WrittenFilesSync::FlushKind;

int SystemFlush(int fd, const std::string&, FlushKind kind) {
#if defined(__linux__)
  int rc;
  switch (kind) {
    case FlushKind::File: rc = ::fdatasync(fd); break;
    case FlushKind::Folder: rc = ::fsync(fd); break;
    case FlushKind::FileSystem: rc = ::syncfs(fd); break;
    default: rc = ::fsync(fd); break;
  }
#else
  // sync() returns nothing, so a file system flush counts as successful here.
  const int rc = kind == FlushKind::FileSystem ? (::sync(), 0) : ::fsync(fd);
#endif
  return rc == 0 ? 0 : errno;
}

// "a/b.txt" gives "a", "/b.txt" gives "/", and a bare "b.txt" gives ".", so the result can always
// be opened as a folder path.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string Failure(const std::string& path, int err) { return "cannot flush " + path + ": " + std::strerror(err); }

// Opens and flushes one file, folder or the file system of a folder; the
// error text on failure.
std::optional<std::string> FlushOne(const WrittenFilesSync::FlushCall& call, const std::string& path,
                                    FlushKind kind) {
  int fd;
  do {
    // O_DIRECTORY makes the open fail when a folder path names something else. An open interrupted
    // by a signal is tried again rather than reported.
    fd = ::open(path.c_str(), (kind == FlushKind::File ? O_RDONLY : O_RDONLY | O_DIRECTORY) | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Failure(path, errno);
  const int err = call(fd, path, kind);
  ::close(fd);
  if (err != 0) return Failure(path, err);
  return std::nullopt;
}

// The folders of `paths`, each once, in the order first met.
template <typename Files>
std::vector<std::string> FoldersOf(const Files& files) {
  std::vector<std::string> folders;
  std::unordered_set<std::string> seen;
  for (const auto& file : files) {
    std::string folder = FolderOf(file.path);
    if (seen.insert(folder).second) folders.push_back(std::move(folder));
  }
  return folders;
}

// One folder of each file system that holds one of `folders`.
std::optional<std::string> OneFolderPerFileSystem(const std::vector<std::string>& folders,
                                                  std::vector<std::string>& out) {
  std::unordered_set<dev_t> devices;
  for (const std::string& folder : folders) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return Failure(folder, errno);
    // Two folders with the same st_dev lie on one file system, so only the first of them is kept.
    if (devices.insert(st.st_dev).second) out.push_back(folder);
  }
  return std::nullopt;
}

}  // namespace

WrittenFilesSync::~WrittenFilesSync() {
  if (m_flush.valid()) m_flush.wait();
}

void WrittenFilesSync::SetFlushCallForTests(FlushCall call) {
  std::lock_guard lock(FlushCallMutex());
  FlushCallOverride() = std::move(call);
}

void WrittenFilesSync::Note(const std::string& path, std::string record) {
  m_files.push_back({path, std::move(record)});
}

bool WrittenFilesSync::Start() {
  // m_flush stays valid after the task has ended, until its result is taken. A finished but
  // uncollected flush therefore still blocks a new one, which keeps its records from being lost.
  if (m_flush.valid() || m_files.empty()) return false;
  FlushCall call;
  {
    std::lock_guard lock(FlushCallMutex());
    // The task gets its own copy, so replacing the call later does not touch a flush already
    // started.
    call = FlushCallOverride();
  }
  if (!call) call = SystemFlush;
  m_flush = std::async(std::launch::async, [files = std::move(m_files), call = std::move(call),
                                            wholeFrom = m_fileSystemFlushFiles] {
    Result result;
    const std::vector<std::string> folders = FoldersOf(files);
    // A threshold of 0 turns this branch off. With 1000, a list of 999 files goes file by file and
    // one of 1000 takes whole file systems.
    if (wholeFrom > 0 && files.size() >= wholeFrom) {
      std::vector<std::string> fileSystems;
      if ((result.error = OneFolderPerFileSystem(folders, fileSystems))) return result;
      for (const std::string& folder : fileSystems)
        if ((result.error = FlushOne(call, folder, FlushKind::FileSystem))) return result;
    } else {
      // Several flushes at once: the device and the file system's journal
      // take them together, where one after another each waits for its own
      // commit.
      const std::size_t workers = std::min<std::size_t>(kFlushThreads, files.size());
      // The threads share this index: each next++ hands out a different file, so none is flushed
      // twice.
      std::atomic<std::size_t> next{0};
      std::mutex errorMutex;
      auto flushSome = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++) {
          if (std::optional<std::string> error = FlushOne(call, files[i].path, FlushKind::File)) {
            std::lock_guard lock(errorMutex);
            if (!result.error) result.error = std::move(error);
            // Moving the index to the end stops the other threads from taking more files; flushes
            // they have already begun still finish.
            next = files.size();
            return;
          }
        }
      };
      {
        std::vector<std::thread> threads;
        // Counting starts at 1 because the task's own thread is a worker too: 20 files give 8
        // workers, 7 of them new threads.
        for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(flushSome);
        flushSome();
        // After the joins no thread writes result.error any more, so it can be read below without
        // the mutex.
        for (std::thread& thread : threads) thread.join();
      }
      if (result.error) return result;
      // The renames that put the files in place live in their folders.
      for (const std::string& folder : folders)
        if ((result.error = FlushOne(call, folder, FlushKind::Folder))) return result;
    }
    // Reached only when every flush has succeeded, so one failed file keeps back the records of
    // the whole list.
    for (const Noted& file : files)
      if (!file.record.empty()) result.records.push_back(file.record);
    return result;
  });
  m_files.clear();
  return true;
}

std::optional<WrittenFilesSync::Result> WrittenFilesSync::Collect() {
  // A zero wait only asks whether the task has ended. get() then empties m_flush, which lets
  // Start() run again.
  if (!m_flush.valid() || m_flush.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return std::nullopt;
  return m_flush.get();
}

std::optional<WrittenFilesSync::Result> WrittenFilesSync::Wait() {
  if (!m_flush.valid()) return std::nullopt;
  return m_flush.get();
}

void WrittenFilesSync::Sync() {
  // A flush under way first; its files count as noted again on failure.
  if (std::optional<Result> earlier = Wait(); earlier && earlier->error) throw std::runtime_error(*earlier->error);
  if (m_files.empty()) return;
  // Start() moves the list away, so this copy is what allows the files to be noted again if the
  // flush fails.
  const std::vector<Noted> files = m_files;
  Start();
  const std::optional<Result> result = Wait();
  if (result && result->error) {
    m_files = files;
    throw std::runtime_error(*result->error);
  }
}

}  // namespace hybrid
