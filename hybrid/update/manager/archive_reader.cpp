/*
 * Unpacks a zip archive through libzip, one entry for each call of Next(), into a target folder.
 * Open() resets all state and has to succeed first; the caller then repeats Next() until it
 * returns End or Failed, and reads the last name and path after a File step. Refused entries are
 * logged and skipped, while a read or write error closes the archive and stays in m_error.
 */
#include "hybrid/update/manager/archive_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/update/batch/update_path.h"

namespace hybrid {

namespace {

std::string Slashed(std::string_view text) {
  std::string s(text);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// write() may take fewer bytes than asked, so the rest is offered again, and a call interrupted by
// a signal is repeated. On failure errno is left for the caller's message.
bool WriteAllBytes(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A regular file at `path`, created or emptied; a symbolic link or anything
// else that is not a regular file in its place is removed first.
int CreateFileForWrite(const std::string& path) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      struct stat st {};
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
      ::close(fd);
      // Something that opens but is not a regular file is not written to. errno is set by hand
      // because a successful fstat() sets none and Next() builds its message from it.
      errno = EISDIR;
      return -1;
    }
    // O_NOFOLLOW makes open() fail with ELOOP on a symbolic link. Unlinking removes the link and
    // not its target, and the second attempt creates a real file.
    if (errno != ELOOP || attempt > 0) return -1;
    ::unlink(path.c_str());
  }
  return -1;
}

}  // namespace

std::optional<std::string> ArchiveEntryRefusal(std::string_view name) {
  // Folder entries end in '/', so "ui/" is checked as "ui"; a name made only of slashes becomes
  // empty and is refused.
  std::string path = Slashed(name);
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) return "an empty name";
  return UpdatePathRefusal(path);
}

ArchiveReader::~ArchiveReader() { Close(); }

void ArchiveReader::Close() {
  if (m_zip != nullptr) zip_discard(m_zip);
  m_zip = nullptr;
}

bool ArchiveReader::Open(const std::string& archivePath, const std::string& targetFolder) {
  Close();
  m_archive = archivePath;
  m_target = Slashed(targetFolder);
  if (!m_target.empty() && m_target.back() != '/') m_target += '/';
  m_nNext = 0;
  m_nEntries = 0;
  m_nRefused = 0;
  m_lastFolder.clear();
  m_error.clear();
  int code = 0;
  m_zip = zip_open(archivePath.c_str(), ZIP_RDONLY, &code);
  if (m_zip == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    m_error = "the archive " + archivePath + " cannot be opened: " + zip_error_strerror(&error);
    // Frees the text zip_error_strerror() returned, so m_error has to be built before it.
    zip_error_fini(&error);
    return false;
  }
  m_nEntries = zip_get_num_entries(m_zip, 0);
  return true;
}

std::int64_t ArchiveReader::TotalUncompressedSize() const {
  if (m_zip == nullptr) return 0;
  std::int64_t total = 0;
  for (std::int64_t i = 0; i < m_nEntries; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    // Entries whose size the archive does not state add nothing to the total.
    if (zip_stat_index(m_zip, static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0)
      total += static_cast<std::int64_t>(st.size);
  }
  return total;
}

ArchiveReader::Step ArchiveReader::Fail(std::string why) {
  m_error = std::move(why);
  Close();
  return Step::Failed;
}

ArchiveReader::Step ArchiveReader::Next(std::span<std::uint8_t> buffer, std::int64_t& bytesRead) {
  // Fail() closes the archive but keeps its message, so a further call after an error answers
  // Failed again and not End.
  if (m_zip == nullptr) return m_error.empty() ? Step::End : Step::Failed;
  if (m_nNext >= m_nEntries) return Step::End;
  // Advanced before any return, so a refused entry is not met again.
  const auto index = static_cast<zip_uint64_t>(m_nNext++);
  const char* rawName = zip_get_name(m_zip, index, ZIP_FL_ENC_GUESS);
  if (rawName == nullptr) return Fail("entry " + std::to_string(index) + " of " + m_archive + " has no readable name");
  const std::string name = Slashed(rawName);
  if (const auto why = ArchiveEntryRefusal(name)) {
    ++m_nRefused;
    TCFC::TERRO("Unpack: refused the entry \"" + name + "\" of " + m_archive + ": " + *why);
    return Step::Folder;
  }
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  // Archives made on Unix keep the file mode in the upper 16 bits: 0xA1FF0000 shifted by 16 is
  // octal 120777, a symbolic link.
  if (zip_file_get_external_attributes(m_zip, index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX &&
      S_ISLNK(attributes >> 16)) {
    ++m_nRefused;
    TCFC::TERRO("Unpack: refused the entry \"" + name + "\" of " + m_archive + ": a symbolic link is not created");
    return Step::Folder;
  }

  // "ui/a.ab" splits into "ui" and "a.ab"; "ui/" leaves an empty file name, so only the folder is
  // made.
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash);
  const std::string fileName = slash == std::string::npos ? name : name.substr(slash + 1);
  // Neighbouring entries often share a folder, and remembering the last one saves a create call
  // for each file.
  if (!folder.empty() && folder != m_lastFolder) {
    std::error_code ec;
    std::filesystem::create_directories(m_target + folder, ec);
    if (ec) return Fail("the folder " + m_target + folder + " cannot be created: " + ec.message());
    m_lastFolder = folder;
  }
  if (fileName.empty()) return Step::Folder;

  m_lastName = name;
  m_lastPath = m_target + name;
  zip_file_t* entry = zip_fopen_index(m_zip, index, 0);
  if (entry == nullptr) return Fail("the entry " + name + " of " + m_archive + " cannot be read: " + zip_strerror(m_zip));
  const int fd = CreateFileForWrite(m_lastPath);
  if (fd < 0) {
    // Taken before zip_fclose(), which may change errno.
    const std::string why = std::strerror(errno);
    zip_fclose(entry);
    return Fail("the file " + m_lastPath + " cannot be written: " + why);
  }
  std::string failure;
  for (;;) {
    // A negative result also covers a CRC-32 mismatch, which libzip finds when it reaches the end
    // of the data.
    const zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
    if (n < 0) {
      failure = "the entry " + name + " of " + m_archive + " is damaged: " + zip_file_strerror(entry);
      break;
    }
    if (n == 0) break;
    if (!WriteAllBytes(fd, buffer.data(), static_cast<std::size_t>(n))) {
      failure = "the file " + m_lastPath + " cannot be written: " + std::strerror(errno);
      break;
    }
    bytesRead += n;
  }
  zip_fclose(entry);
  // close() can report a write error that write() did not, but an earlier failure keeps its own
  // message.
  if (::close(fd) != 0 && failure.empty()) failure = "the file " + m_lastPath + " cannot be written: " + std::strerror(errno);
  if (!failure.empty()) {
    ::unlink(m_lastPath.c_str());
    return Fail(std::move(failure));
  }
  return Step::File;
}

}  // namespace hybrid
