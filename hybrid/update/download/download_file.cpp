#include "hybrid/update/download/download_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace hybrid {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const char* what, const std::string& path, int err) {
  throw std::runtime_error(std::string(what) + " " + path + ": " + std::strerror(err));
}

}  // namespace

DownloadFile::DownloadFile(DownloadFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_path(std::move(other.m_path)),
      m_position(other.m_position),
      m_dirtyFrom(other.m_dirtyFrom),
      m_dirtyTo(other.m_dirtyTo) {}

DownloadFile& DownloadFile::operator=(DownloadFile&& other) noexcept {
  if (this != &other) {
    Close();
    m_fd = std::exchange(other.m_fd, -1);
    m_path = std::move(other.m_path);
    m_position = other.m_position;
    m_dirtyFrom = other.m_dirtyFrom;
    m_dirtyTo = other.m_dirtyTo;
  }
  return *this;
}

void DownloadFile::Open(const std::string& path, bool truncate) {
  Close();
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK;  // a pipe must not block the frame
  if (truncate) flags |= O_TRUNC;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) Fail("cannot open", path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    Fail("cannot open", path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    Fail("cannot open", path, EINVAL);  // a device or a pipe is no download target
  }
  m_fd = fd;
  m_path = path;
  m_position = 0;
  m_dirtyFrom = m_dirtyTo = 0;
}

std::int64_t DownloadFile::Size() const {
  struct stat st {};
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0) Fail("cannot read the size of", m_path, m_fd < 0 ? EBADF : errno);
  return static_cast<std::int64_t>(st.st_size);
}

void DownloadFile::Seek(std::int64_t offset) {
  if (m_fd < 0) Fail("cannot seek", m_path, EBADF);
  if (offset < 0) Fail("cannot seek", m_path, EINVAL);
  m_position = offset;
}

void DownloadFile::Write(const std::uint8_t* data, std::size_t length) {
  if (m_fd < 0) Fail("cannot write", m_path, EBADF);
  if (length == 0) return;
  if (m_dirtyTo == m_dirtyFrom) {
    m_dirtyFrom = m_dirtyTo = m_position;
  } else {
    m_dirtyFrom = std::min(m_dirtyFrom, m_position);
  }
  while (length > 0) {
    const ssize_t n = ::pwrite(m_fd, data, length, static_cast<off_t>(m_position));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write", m_path, errno);
    }
    if (n == 0) Fail("cannot write", m_path, ENOSPC);
    data += n;
    length -= static_cast<std::size_t>(n);
    m_position += n;
  }
  m_dirtyTo = std::max(m_dirtyTo, m_position);
  if (m_dirtyTo - m_dirtyFrom >= kWritebackBytes) StartWriteback();
}

void DownloadFile::StartWriteback() {
#if defined(__linux__)
  // Only starts the write-out; errors show at the next Sync().
  ::sync_file_range(m_fd, static_cast<off_t>(m_dirtyFrom), static_cast<off_t>(m_dirtyTo - m_dirtyFrom),
                    SYNC_FILE_RANGE_WRITE);
#endif
  m_dirtyFrom = m_dirtyTo = m_position;
}

void DownloadFile::TruncateTo(std::int64_t length) {
  if (Size() <= length) return;
  if (::ftruncate(m_fd, static_cast<off_t>(length)) != 0) Fail("cannot truncate", m_path, errno);
}

void DownloadFile::Sync() {
  if (m_fd < 0) Fail("cannot flush", m_path, EBADF);
  if (::fsync(m_fd) != 0) Fail("cannot flush", m_path, errno);
  m_dirtyFrom = m_dirtyTo = m_position;
}

void DownloadFile::Close() {
  if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
}

std::vector<fs::path> CreateParentFolders(const fs::path& file) {
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path p = file.parent_path(); !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  std::vector<fs::path> created;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (fs::create_directory(*it, ec)) {
      created.push_back(*it);
    } else if (ec) {
      RemoveFoldersIfEmpty(created);
      throw fs::filesystem_error("cannot create the folder", *it, ec);
    }
  }
  return created;
}

void RemoveFoldersIfEmpty(const std::vector<fs::path>& created) {
  std::error_code ec;
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    if (fs::is_directory(*it, ec) && fs::is_empty(*it, ec)) fs::remove(*it, ec);
  }
}

}  // namespace hybrid
