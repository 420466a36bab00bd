#include "hybrid/update/batch/written_files_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unordered_set>

namespace hybrid {

namespace {

[[noreturn]] void Fail(const std::string& path, int err) {
  throw std::runtime_error("cannot flush " + path + ": " + std::strerror(err));
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Opens `path` for flushing; -1 with errno set when it cannot.
int OpenForSync(const std::string& path, bool folder) {
  int fd;
  do {
    fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void SyncOne(const std::string& path, bool folder) {
  const int fd = OpenForSync(path, folder);
  if (fd < 0) Fail(path, errno);
#if defined(__linux__)
  const int rc = ::syncfs(fd);
#else
  const int rc = ::fsync(fd);
#endif
  const int err = errno;
  ::close(fd);
  if (rc != 0) Fail(path, err);
}

}  // namespace

void WrittenFilesSync::Note(const std::string& path) { m_files.push_back(path); }

void WrittenFilesSync::Clear() { m_files.clear(); }

void WrittenFilesSync::Sync() {
  if (m_files.empty()) return;
  std::unordered_set<std::string> folders;
#if defined(__linux__)
  // One file system flush covers every file on it, the renames included.
  std::unordered_set<dev_t> devices;
  for (const std::string& file : m_files) {
    const std::string folder = FolderOf(file);
    if (!folders.insert(folder).second) continue;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) Fail(folder, errno);
    if (devices.insert(st.st_dev).second) SyncOne(folder, true);
  }
#else
  for (const std::string& file : m_files) {
    SyncOne(file, false);
    folders.insert(FolderOf(file));
  }
  for (const std::string& folder : folders) SyncOne(folder, true);
#endif
  m_files.clear();
}

}  // namespace hybrid
