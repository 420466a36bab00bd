#include "hybrid/foundation/files/xtfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "host/platform/log.h"
#include "hybrid/foundation/files/fd.h"
#include "hybrid/foundation/files/file_flush.h"
#include "hybrid/foundation/files/file_roots.h"
#include "hybrid/foundation/files/file_sync.h"
#include "hybrid/foundation/files/md5.h"
#include "hybrid/foundation/text_encoding.h"

namespace hybrid::XTFile {

namespace fs = std::filesystem;

namespace {

constexpr char kBom[] = {'\xFF', '\xFE'};

[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(err));
}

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

// The file a write of `path` lands in: `path` itself, or for a symbolic
// link the file it finally points to (the link is kept).
std::string FollowLinks(std::string path) {
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    for (;;) {
      const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
      if (n < 0) Fail("cannot resolve", path, errno);
      if (static_cast<std::size_t>(n) < link.size()) {
        link.resize(static_cast<std::size_t>(n));
        break;
      }
      link.resize(link.size() * 2);
    }
    if (link.empty()) return path;
    if (link.front() != '/') {
      const std::size_t slash = path.rfind('/');
      if (slash != std::string::npos) link = path.substr(0, slash + 1) + link;
    }
    path = std::move(link);
  }
  Fail("cannot resolve", path, ELOOP);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Temporary files of a replace sit beside the target as "<target>.tmp.<n>",
// n below kTempSlots. A writer holds an exclusive lock (flock) on its
// temporary file from creation until it is renamed, so an unlocked one is
// what a run that ended while writing left behind, and is removed.
constexpr int kTempSlots = 16;

std::string TempSlot(const std::string& target, int n) { return target + ".tmp." + std::to_string(n); }

// The open file is still the one named `path`.
bool IsNamed(int fd, const std::string& path) {
  struct stat open {}, named {};
  return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// Removes a leftover temporary file that no writer holds. True when the name
// is free now; false when a running writer holds it (or it cannot be
// examined).
bool ClearLeftover(const std::string& temp) {
  Fd fd(::open(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) return errno == ENOENT;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
  if (IsNamed(fd.get(), temp)) ::unlink(temp.c_str());
  return true;  // closing releases the lock
}

// Creates and locks a temporary file for `target`: the first slot that is
// free or holds only a leftover. `temp` receives its name.
Fd CreateTemp(const std::string& target, std::string& temp, int& slot) {
  for (slot = 0; slot < kTempSlots; ++slot) {
    temp = TempSlot(target, slot);
    for (int attempt = 0; attempt < 3; ++attempt) {
      Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
      if (fd.get() >= 0) {
        // Another writer may take the new file for a leftover before the
        // lock is held; then the name is no longer ours.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && IsNamed(fd.get(), temp)) return fd;
        break;
      }
      if (errno != EEXIST) Fail("cannot create", target, errno);
      if (!ClearLeftover(temp)) break;  // in use: the next slot
    }
  }
  Fail("cannot create", target, EEXIST);
}

// Writes `parts` into a temporary file beside `path` (beside the file it
// points to, for a symbolic link), flushes it to the device and renames it
// over the file, which keeps its permission bits; then flushes the folder so
// that the new name is on the device too. On failure the temporary file is
// removed and the old file stays as it was. Leftover temporary files of the
// same target are removed on the way.
void ReplaceAtomically(const std::string& path, std::initializer_list<std::span<const std::uint8_t>> parts) {
  const std::string target = FollowLinks(path);
  std::string temp;
  int slot = 0;
  Fd fd = CreateTemp(target, temp, slot);
  try {
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd.get(), old.st_mode & 07777) != 0)
      Fail("cannot write", path, errno);
    for (auto part : parts) WriteAll(fd.get(), part.data(), part.size(), path);
    if (const int err = FlushFileToDevice(fd.get(), temp, path); err != 0) Fail("cannot flush", path, err);
    // Renamed while still locked, so that no other writer takes it for a
    // leftover.
    if (::rename(temp.c_str(), target.c_str()) != 0) Fail("cannot replace", path, errno);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  ::close(fd.release());
  for (int n = slot + 1; n < kTempSlots; ++n) ClearLeftover(TempSlot(target, n));
  Fd folder(::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) Fail("cannot flush the folder of", path, errno);
  // File systems that cannot flush a folder say so with EINVAL.
  if (FileSync::SyncToDevice(folder.get()) != 0 && errno != EINVAL) Fail("cannot flush the folder of", path, errno);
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
