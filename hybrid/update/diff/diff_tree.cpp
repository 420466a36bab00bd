/*
 * Lists the files of a folder, compares files by content and replaces files in one step. The
 * writers go through PendingFile: its constructor checks the target and registers a temporary
 * name, Write or WriteByPath fills that file, Rename puts it in place, and the destructor unlinks
 * what was not renamed. An exception before Rename therefore leaves the old target as it was. The
 * set of temporary names is shared between threads under one mutex, while the block buffers are
 * kept per thread.
 */
#include "hybrid/update/diff/diff_tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "hybrid/foundation/files/fd.h"
#include "hybrid/foundation/files/file_sync.h"

namespace hybrid::diff {

namespace fs = std::filesystem;

namespace {

// Size of the read buffers. The copy and compare loops take a read shorter than this as the end of
// the file, so buffer size and request size must stay equal.
constexpr std::size_t kBlock = 256 * 1024;

std::string Reason(int error) { return std::strerror(error); }

DiffError IoError(const std::string& what, int error) {
  return DiffError(DiffError::Kind::Io, what + ": " + Reason(error));
}

DiffError Refused(const std::string& what) { return DiffError(DiffError::Kind::Refused, what); }

// Purely lexical, so both paths must already be resolved. With root /out, /out/a/b gives "a/b" and
// passes, /out itself gives "." and /other gives "../other", which both fail. Whole components are
// compared, so a file named "..x" still counts as below.
bool IsBelow(const fs::path& root, const fs::path& path) {
  const fs::path rel = path.lexically_relative(root);
  if (rel.empty()) return false;
  const auto first = *rel.begin();
  return first != ".." && first != ".";
}

Fd OpenForReading(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw IoError("cannot read " + path, errno);
  return fd;
}

// Reads up to size bytes (fewer only at the end of the file).
std::size_t ReadFull(int fd, char* data, std::size_t size, const std::string& path) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0) {
      // A signal that arrives before any byte was transferred is no failure; the same read is
      // tried again.
      if (errno == EINTR) continue;
      throw IoError("cannot read " + path, errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// write() may take fewer bytes than asked, so the loop advances by what was taken until nothing is
// left. A size of 0 writes nothing.
void WriteFull(int fd, const char* data, std::size_t size, const std::string& path) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw IoError("cannot write " + path, errno);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

std::mutex& PendingLock() {
  static std::mutex lock;
  return lock;
}
// Touched only with PendingLock held, since writers on several threads add and remove names.
std::set<std::string>& Pending() {
  static std::set<std::string> files;
  return files;
}

using Filler = std::function<void(int, const std::string&)>;

// A temporary file beside target, known to RemovePendingFiles until it is
// renamed over target or removed.
class PendingFile {
 public:
  PendingFile(const fs::path& root, const fs::path& target) : m_target(target) {
    // Comes before the folders are made, so a refused target leaves no new folders outside the
    // root.
    CheckInside(root, target);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) throw IoError("cannot make the folder " + target.parent_path().string(), ec.value());
    // Shared by all PendingFile objects, so two writers of the same target in one process get
    // different names. For a.txt in process 4321 the first name is ".a.txt.tmp-4321-1".
    static std::atomic<unsigned> counter{0};
    std::string name = ".";
    name += target.filename().string();
    name += ".tmp-";
    name += std::to_string(::getpid());
    name += '-';
    name += std::to_string(++counter);
    // The same folder as the target keeps both names on one file system, which rename() needs.
    m_temp = (target.parent_path() / name).string();
    std::lock_guard guard(PendingLock());
    // Registered before the file exists, so there is no moment at which it is on disk but
    // unlisted.
    Pending().insert(m_temp);
  }
  ~PendingFile() {
    // After a successful Rename the temporary name is gone and nothing is left to unlink. The name
    // stays listed until the unlink has been tried.
    if (!m_done) ::unlink(m_temp.c_str());
    std::lock_guard guard(PendingLock());
    Pending().erase(m_temp);
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Writes the bytes through `fill`; flushed to the device when `flush`.
  void Write(const Filler& fill, bool flush) {
    // O_EXCL makes the open fail on an existing file or link of that name instead of writing into
    // it.
    Fd fd(::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.get() < 0) throw IoError("cannot write " + m_target.string(), errno);
    fill(fd.get(), m_target.string());
    if (flush && FileSync::SyncToDevice(fd.get()) != 0) throw IoError("cannot write " + m_target.string(), errno);
    // Closed by hand because close() can still report a write error, which must stop the rename.
    // The descriptor is released first so that it has one closer.
    if (::close(fd.release()) != 0) throw IoError("cannot write " + m_target.string(), errno);
  }
  // Lets `write` make the temporary file itself, then flushes it.
  void WriteByPath(const std::function<void(const std::string&)>& write) {
    write(m_temp);
    // The callback wrote through a descriptor of its own, so the finished file is opened again
    // just to flush it.
    Fd fd(::open(m_temp.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw IoError("cannot write " + m_target.string(), errno);
    if (FileSync::SyncToDevice(fd.get()) != 0) throw IoError("cannot write " + m_target.string(), errno);
  }
  void Rename() {
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) throw IoError("cannot write " + m_target.string(), errno);
    // Set only after rename() succeeded; on failure the destructor still removes the temporary
    // file.
    m_done = true;
  }

 private:
  fs::path m_target;
  std::string m_temp;
  bool m_done = false;
};

// Writes a temporary file beside target through `fill`, flushes it and
// renames it over target.
void ReplaceThrough(const fs::path& root, const fs::path& target, const Filler& fill) {
  PendingFile file(root, target);
  file.Write(fill, true);
  file.Rename();
}

// The filler holds references, so source and in must outlive it. It reads from the descriptor's
// current position and so serves for one copy only.
Filler CopyFrom(const std::string& source, const Fd& in) {
  return [&source, &in](int fd, const std::string& name) {
    thread_local std::unique_ptr<char[]> buf(new char[kBlock]);
    for (;;) {
      const std::size_t n = ReadFull(in.get(), buf.get(), kBlock, source);
      WriteFull(fd, buf.get(), n, name);
      // A source of exactly 256 KiB takes a second pass that reads and writes 0 bytes, then stops.
      if (n < kBlock) break;
    }
  };
}

}  // namespace

std::map<std::string, std::string> CollectTree(const fs::path& rootIn, const TreeFilter& skip) {
  std::error_code ec;
  // Resolved once here, because link targets are resolved too and IsBelow compares the two by
  // their components.
  const fs::path root = fs::canonical(rootIn, ec);
  if (ec) throw IoError("cannot read the folder " + rootIn.string(), ec.value());
  if (!fs::is_directory(root)) throw Refused(rootIn.string() + " is not a folder");

  std::map<std::string, std::string> files;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) throw IoError("cannot read the folder " + rootIn.string(), ec.value());
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) throw IoError("cannot read the folder " + rootIn.string(), ec.value());
    const fs::directory_entry& entry = *it;
    const std::string rel = entry.path().lexically_relative(root).generic_string();
    // Looks at the link itself. With the target's status, a link to a folder would pass as a
    // folder below and never reach the link checks.
    const fs::file_status status = entry.symlink_status(ec);
    if (ec) throw IoError("cannot read " + entry.path().string(), ec.value());

    if (fs::is_directory(status)) {
      // Skipping a folder prunes everything under it; the filter is not asked about its contents.
      if (skip(rel, std::string_view())) it.disable_recursion_pending();
      continue;
    }
    // Asked before the checks below, so a skipped file may have an unlistable name or be a
    // dangling link.
    if (skip(rel, entry.path().filename().string())) continue;

    // The relative path includes folder names, so a tab in a folder's name is refused at the first
    // kept file under it.
    if (rel.find_first_of("\t\r\n\\") != std::string::npos) {
      throw Refused(entry.path().string() +
                    ": a name with a tab, a line end or a backslash cannot be listed in an update list; rename it");
    }
    if (fs::is_symlink(status)) {
      const fs::path target = fs::canonical(entry.path(), ec);
      if (ec)
        throw Refused(entry.path().string() + " is a symbolic link that names nothing; remove it or copy the file");
      if (!IsBelow(root, target)) {
        throw Refused(entry.path().string() + " is a symbolic link to " + target.string() +
                      ", outside the build folder; copy the file into the build instead");
      }
      if (!fs::is_regular_file(target)) {
        throw Refused(entry.path().string() +
                      " is a symbolic link to a folder, which is not followed; copy the files instead");
      }
    } else if (!fs::is_regular_file(status)) {
      throw Refused(entry.path().string() + " is not a regular file");
    }
    // A link is listed under its own path, not its target's; opening that path later follows the
    // link.
    files.emplace(rel, entry.path().string());
  }
  return files;
}

std::int64_t FileLength(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) throw IoError("cannot read " + path, ec.value());
  return static_cast<std::int64_t>(size);
}

bool SameContent(const std::string& fileA, const std::string& fileB) {
  if (FileLength(fileA) != FileLength(fileB)) return false;
  Fd a = OpenForReading(fileA);
  Fd b = OpenForReading(fileB);
  // One pair of buffers per thread: most files of a build are small, and
  // clearing fresh buffers for each would cost more than reading them.
  thread_local std::unique_ptr<char[]> bufA(new char[kBlock]);
  thread_local std::unique_ptr<char[]> bufB(new char[kBlock]);
  for (;;) {
    const std::size_t na = ReadFull(a.get(), bufA.get(), kBlock, fileA);
    const std::size_t nb = ReadFull(b.get(), bufB.get(), kBlock, fileB);
    // The counts can differ despite equal lengths when a file changes during the comparison.
    if (na != nb || std::memcmp(bufA.get(), bufB.get(), na) != 0) return false;
    // Two equal files of 600 KiB compare as blocks of 256, 256 and 88 KiB, and the short third
    // block ends the loop.
    if (na < kBlock) return true;
  }
}

std::vector<char> DifferingPairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
  // One char per pair rather than vector<bool>, whose packed bits could not be written from
  // several threads at once.
  std::vector<char> differs(pairs.size(), 0);
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureLock;
  auto work = [&] {
    // The shared counter hands each index to one thread, so results need no lock and slow pairs do
    // not hold up the others.
    for (std::size_t i = next++; i < pairs.size(); i = next++) {
      try {
        differs[i] = !SameContent(pairs[i].first, pairs[i].second);
      } catch (...) {
        std::lock_guard guard(failureLock);
        if (!failure) failure = std::current_exception();
        // Pushes the counter past the end so that no new pairs are taken; comparisons already
        // running still finish. Catching here is required, as an exception leaving a std::thread
        // ends the process.
        next = pairs.size();
      }
    }
  };
  // One thread per 16 pairs, at most 8. On 8 processors, 40 pairs give 2 threads and 1000 pairs
  // give 8; 10 pairs give 0, and the caller does all the work. The clamp also covers
  // hardware_concurrency() returning 0.
  const std::size_t threads =
      std::min<std::size_t>(pairs.size() / 16, std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8));
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread works too.
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  return differs;
}

void CheckInside(const fs::path& rootIn, const fs::path& target) {
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(fs::absolute(rootIn), ec);
  if (ec) throw IoError("cannot read the folder " + rootIn.string(), ec.value());
  // Only the parent is resolved, not the last name, since rename() replaces a link there instead
  // of following it. If /out/a links to /etc, target /out/a/x resolves to /etc/x and is refused
  // for root /out.
  const fs::path folder = fs::weakly_canonical(fs::absolute(target).parent_path(), ec);
  if (ec) throw IoError("cannot read the folder " + target.parent_path().string(), ec.value());
  const fs::path resolved = (folder / target.filename()).lexically_normal();
  if (!IsBelow(root, resolved)) {
    throw Refused(target.string() + " would be written outside the output folder " + rootIn.string() +
                  " (through a symbolic link or \"..\"); choose another output folder");
  }
}

void WriteFileReplacing(const fs::path& root, const fs::path& target, std::string_view bytes) {
  ReplaceThrough(root, target,
                 [bytes](int fd, const std::string& name) { WriteFull(fd, bytes.data(), bytes.size(), name); });
}

void WriteFileThrough(const fs::path& root, const fs::path& target,
                      const std::function<void(const std::string&)>& write) {
  PendingFile file(root, target);
  file.WriteByPath(write);
  file.Rename();
}

void CopyFileReplacing(const fs::path& root, const fs::path& target, const std::string& source) {
  // Opened before anything is created, so an unreadable source leaves no folder or temporary file.
  Fd in = OpenForReading(source);
  ReplaceThrough(root, target, CopyFrom(source, in));
}

void CopyFilesReplacing(const fs::path& root, const std::vector<std::pair<fs::path, std::string>>& copies) {
  if (copies.empty()) return;
  std::vector<std::unique_ptr<PendingFile>> files;
  files.reserve(copies.size());
  for (const auto& [target, source] : copies) {
    Fd in = OpenForReading(source);
    files.push_back(std::make_unique<PendingFile>(root, target));
    files.back()->Write(CopyFrom(source, in), false);
  }
  // One flush of the whole file system instead of one per file (each of
  // which waits for its own journal commit), before any copy takes its name.
  Fd folder(::open(fs::path(root).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) throw IoError("cannot write into " + root.string(), errno);
  if (::syncfs(folder.get()) != 0) throw IoError("cannot write into " + root.string(), errno);
  // If one rename fails, the targets before it keep their new contents, and the destructors remove
  // the remaining temporary files.
  for (auto& file : files) file->Rename();
}

void RemovePendingFiles() {
  std::lock_guard guard(PendingLock());
  // A writer whose file is removed here fails in its later Rename, so its target keeps its old
  // contents.
  for (const std::string& file : Pending()) ::unlink(file.c_str());
  Pending().clear();
}

}  // namespace hybrid::diff
