#include "hybrid/foundation/files/xtfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "host/platform/log.h"
#include "hybrid/foundation/files/file_flush.h"
#include "hybrid/foundation/files/file_roots.h"
#include "hybrid/foundation/files/md5.h"
#include "hybrid/foundation/text_encoding.h"

namespace hybrid::XTFile {

namespace fs = std::filesystem;

namespace {

constexpr char kBom[] = {'\xFF', '\xFE'};

[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(err));
}

// An open file descriptor that closes itself.
class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  int release() { return std::exchange(m_fd, -1); }

 private:
  int m_fd;
};

void WriteAll(int fd, const void* data, std::size_t size, const std::string& path) {
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write", path, errno);
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Opens for reading: -1 with errno ENOENT when missing (when allowed),
// raises otherwise.
int OpenForRead(const std::string& path, bool missingIsNull) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (missingIsNull && (errno == ENOENT || errno == ENOTDIR)) return -1;
    Fail("cannot open", path, errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    if (missingIsNull) return -1;
    Fail("cannot open", path, EISDIR);
  }
  return fd;
}

Bytes ReadAll(int fd, const std::string& path) {
  Bytes out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot read", path, errno);
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

void CreateFolderPart(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return;
  fs::create_directories(fs::path(path.substr(0, slash)));
}

// Writes `parts` into a temporary file beside `path`, flushes it to disk and
// renames it over `path`; on failure the temporary file is removed and the
// old file stays as it was.
void ReplaceAtomically(const std::string& path, std::initializer_list<std::span<const std::uint8_t>> parts) {
  static std::atomic<unsigned> s_counter{0};
  std::string temp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(s_counter.fetch_add(1));
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (fd.get() < 0) Fail("cannot create", path, errno);
  try {
    for (auto part : parts) WriteAll(fd.get(), part.data(), part.size(), path);
    if (const int err = FlushFileToDevice(fd.get(), temp, path); err != 0) Fail("cannot flush", path, err);
    if (::close(fd.release()) != 0) Fail("cannot write", path, errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) Fail("cannot replace", path, errno);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
}
}  // namespace

std::optional<Bytes> ReadCfgFile(std::string_view strFile) {
  std::string path(strFile);
  Fd fd(OpenForRead(path, false));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) Fail("cannot read", path, errno);
  Bytes buffer(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < buffer.size()) {
    ssize_t n = ::read(fd.get(), buffer.data() + got, buffer.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot read", path, errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != buffer.size()) {
    host::Debug::LogWarning(path + " read failed");
    return std::nullopt;
  }
  return buffer;
}

std::optional<std::string> ReadFileText(std::string_view strPath, bool bRelativeRoot) {
  std::string path = FileRoots::Resolve(strPath, bRelativeRoot);
  Fd fd(OpenForRead(path, true));
  if (fd.get() < 0) {
    host::Debug::LogWarning("ReadFileText File Not Exist:" + path);
    return std::nullopt;
  }
  Bytes bytes = ReadAll(fd.get(), path);
  return DecodeTextWithByteOrderMark(bytes);
}

void WriteFileTxt(std::string_view strPath, std::string_view strText, bool bRelativeRoot, bool bAppend) {
  std::string path = FileRoots::Resolve(strPath, bRelativeRoot);
  CreateFolderPart(path);
  Bytes body = EncodeText(strText, TextEncoding::Utf16LE);
  if (!bAppend) {
    ReplaceAtomically(path, {ByteOrderMarkOf(TextEncoding::Utf16LE), body});
    return;
  }
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (fd.get() < 0) Fail("cannot open", path, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) Fail("cannot write", path, errno);
  if (st.st_size == 0) WriteAll(fd.get(), kBom, sizeof kBom, path);
  WriteAll(fd.get(), body.data(), body.size(), path);
  if (::close(fd.release()) != 0) Fail("cannot write", path, errno);
}

std::optional<Bytes> ReadFileBin(std::string_view strPath, bool bRelativeRoot) {
  std::string path = FileRoots::Resolve(strPath, bRelativeRoot);
  Fd fd(OpenForRead(path, true));
  if (fd.get() < 0) return std::nullopt;
  return ReadAll(fd.get(), path);
}

void WriteFileBin(std::string_view strPath, std::span<const std::uint8_t> buff, bool bRelativeRoot) {
  std::string path = FileRoots::Resolve(strPath, bRelativeRoot);
  CreateFolderPart(path);
  ReplaceAtomically(path, {buff});
}

std::optional<std::string> GetMD5(std::string_view strPath) {
  std::string path(strPath);
  Fd fd(OpenForRead(path, true));
  if (fd.get() < 0) return std::nullopt;
  Md5 md5;
  std::uint8_t buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot read", path, errno);
    }
    if (n == 0) break;
    md5.Update(buf, static_cast<std::size_t>(n));
  }
  return md5.FinishHex();
}

void DeleteFile(std::string_view strPath) {
  fs::path p{std::string(strPath)};
  std::error_code ec;
  auto status = fs::symlink_status(p, ec);
  if (ec || !fs::exists(status)) return;
  if (fs::is_directory(status))
    throw fs::filesystem_error("DeleteFile: is a directory", p, std::make_error_code(std::errc::is_a_directory));
  fs::remove(p);
}

bool ExistFile(std::string_view strPath) {
  std::error_code ec;
  auto status = fs::status(fs::path(std::string(strPath)), ec);
  return !ec && fs::exists(status) && !fs::is_directory(status);
}

bool ExistDirectory(std::string_view strPath) {
  std::error_code ec;
  return fs::is_directory(fs::path(std::string(strPath)), ec);
}

void CreateDirectory(const fs::path& info) {
  std::error_code ec;
  if (fs::is_directory(info, ec)) return;
  fs::create_directories(info);
}
void CreateDirectory(std::string_view strPath) { CreateDirectory(fs::path(std::string(strPath))); }
void CreateDirectory(const std::string& strPath) { CreateDirectory(fs::path(strPath)); }
void CreateDirectory(const char* strPath) { CreateDirectory(fs::path(strPath)); }

void DeleteDirectory(std::string_view strPath, bool bRecursive) {
  fs::path p{std::string(strPath)};
  if (!ExistDirectory(strPath)) return;
  if (bRecursive)
    fs::remove_all(p);
  else
    fs::remove(p);
}

}  // namespace hybrid::XTFile
