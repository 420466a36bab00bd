/*
 * Appends log entries and tool reports to UTF-16 little-endian text files. A normal log call
 * either queues its text for the background writer or writes it at once, and both ways meet in one
 * routine that stamps the entries, groups them by day folder and appends each group in a single
 * pass. Every append opens and closes the file itself, so no descriptor is shared between threads,
 * and the cached time stamp is kept per thread. Failed log writes end as console warnings, while
 * failed reports throw.
 */
#include "hybrid/foundation/log/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "host/platform/log.h"
#include "host/time/wall_clock.h"
#include "hybrid/foundation/log/file_thread.h"
#include "hybrid/foundation/log/log_settings.h"
#include "hybrid/foundation/text_date.h"
#include "hybrid/foundation/text_utf16.h"

namespace hybrid::XTFile {

namespace {

// A brace list adds no terminating zero, so sizeof is exactly the two bytes to write.
constexpr char kBom[] = {'\xFF', '\xFE'};

void AppendUtf16LE(std::string& out, std::string_view text) {
  const std::u16string units = Utf8ToUtf16(text);
  // On a little-endian host the units already lie in file order and are copied as a block.
  // Otherwise the low byte goes first, so "A" (0x0041) becomes 41 00.
  if constexpr (std::endian::native == std::endian::little) {
    out.append(reinterpret_cast<const char*>(units.data()), units.size() * 2);
  } else {
    for (char16_t u : units) {
      out.push_back(static_cast<char>(u & 0xFF));
      out.push_back(static_cast<char>(u >> 8));
    }
  }
}

// The parts of an entry that depend only on the second of writing: the day
// folder and the UTF-16 form of "--<date and time>\r\n". Kept per thread so
// a burst of entries formats the local time once per second.
struct SecondStamp {
  // A value no clock reading has, so the first entry on each thread formats its stamp.
  std::int64_t second = INT64_MIN;
  std::string folder;
  std::string tailUtf16;
};

// The reference points at the thread's own stamp, and a later call in another second overwrites
// it. Callers copy what they need to keep.
const SecondStamp& StampFor(host::WallClock::TimePoint now) {
  thread_local SecondStamp stamp;
  auto second = std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
  if (second != stamp.second) {
    host::LocalDateTime local = host::WallClock::ToLocal(now);
    stamp.second = second;
    stamp.folder = DayFolderName(local);
    stamp.tailUtf16.clear();
    AppendUtf16LE(stamp.tailUtf16, "--" + GeneralDateTimeText(local) + "\r\n");
  }
  return stamp;
}

// write may take only part of the data: if it accepts 4 of 10 bytes, the loop goes on with the
// remaining 6. After a false return, part of the data may already be in the file.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Appends UTF-16 LE bytes to `path`, putting the byte-order mark first when
// the file is new or empty; creates the folder part when it is missing.
bool AppendUtf16(const std::string& path, const std::string& bytes) {
  // Opening is tried first, so the folder is created only when it is really missing. O_APPEND
  // makes each write land at the current end of the file, even with several writers.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 && errno == ENOENT) {
    std::error_code ec;
    // The error is ignored because the second open shows whether the folder is there.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  }
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && st.st_size == 0) ok = WriteAll(fd, kBom, sizeof kBom);
  if (ok) ok = WriteAll(fd, bytes.data(), bytes.size());
  // Some file systems report a failed write only at close, so its result counts as well.
  if (::close(fd) != 0) ok = false;
  return ok;
}

void WriteEntries(const std::string& logPath, std::span<const std::string> entries) {
  std::string folder;
  std::string body;
  std::size_t count = 0;
  // Writes the collected group and starts a new one; a failed append warns once per entry lost.
  // Path and folder are joined without a separator, so one of them has to bring it.
  auto flush = [&] {
    if (count == 0) return;
    if (!AppendUtf16(logPath + folder + "/Log.txt", body))
      for (std::size_t i = 0; i < count; ++i) host::Debug::LogWarning("Log Write failed");
    body.clear();
    count = 0;
  };
  for (const std::string& entry : entries) {
    // The stamp shows when the entry is written, not when it was logged; a queued text may be
    // older.
    const SecondStamp& stamp = StampFor(host::WallClock::Now());
    // Must come before the entry is added. If a and b are stamped just before midnight and c just
    // after, a and b go to the old day's file and c starts the next group.
    if (count > 0 && stamp.folder != folder) flush();
    if (count == 0) folder = stamp.folder;
    AppendUtf16LE(body, entry);
    body += stamp.tailUtf16;
    ++count;
  }
  flush();
}

// Either slash counts as a separator already present, and an empty folder gives the bare name.
std::string JoinFolder(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += name;
  return path;
}

// Reports carry no time stamp. A folder that cannot be created shows up as the failed append,
// which throws.
void AppendReport(std::string_view strPath, std::string_view strTxtName, std::string_view strLog) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(std::string(strPath)), ec);
  std::string bytes;
  AppendUtf16LE(bytes, strLog);
  AppendUtf16LE(bytes, "\r\n");
  std::string path = JoinFolder(strPath, strTxtName);
  if (!AppendUtf16(path, bytes)) throw std::runtime_error("cannot append to " + path);
}

}  // namespace

void Log(std::string_view szLog, bool bForce) {
  std::string text(szLog);
  // The stack is taken here, on the calling thread, because the background writer's stack would
  // not show who logged.
  if (bForce) text += "Stack==>>" + host::Debug::StackTrace(1);
  // The writer is unavailable during process exit and in a forked child; the text is then written
  // directly.
  if (s_bIsThread.load(std::memory_order_relaxed) && XFileThread::IsAvailable())
    XFileThread::Inst().Push(std::move(text));
  else
    _Log(text);
}

void _Log(std::string_view szLog) {
  std::string entry(szLog);
  WriteEntries(LogSettings::LogPath(), std::span<const std::string>(&entry, 1));
}

// The background writer comes in here with a whole batch, so the log path is looked up once for
// all its entries.
void _LogMany(std::span<const std::string> entries) { WriteEntries(LogSettings::LogPath(), entries); }

// Writes on the calling thread, whatever the threading switch says.
void Log_GMTool(std::string_view szLog) {
  std::string entry(szLog);
  WriteEntries(LogSettings::GMToolLogPath(), std::span<const std::string>(&entry, 1));
}

// This and the three functions below do the same append; only the caller's folder and file name
// decide where a report goes.
void LogFindMaterialExist(std::string_view strPath, std::string_view strTxtName, std::string_view strLog) {
  AppendReport(strPath, strTxtName, strLog);
}
void LogFindShaderReference(std::string_view strPath, std::string_view strTxtName, std::string_view strLog) {
  AppendReport(strPath, strTxtName, strLog);
}
void LogFindMaterialTextureReference(std::string_view strPath, std::string_view strTxtName, std::string_view strLog) {
  AppendReport(strPath, strTxtName, strLog);
}
void LogFindEffectMaterialReference(std::string_view strPath, std::string_view strTxtName, std::string_view strLog) {
  AppendReport(strPath, strTxtName, strLog);
}

}  // namespace hybrid::XTFile
