/*
 * Keeps one shared record per request and changes it only under the log's mutex. Begin stores the
 * record and returns its handle, SetStatus and AddBytes update it, and Finish closes it, writes
 * the line and tells the callback. Snapshot and Count see unfinished records too.
 */
#include "devserver/request_log.h"

#include <cstdio>
#include <stdexcept>

#include "devserver/path_pattern.h"
#include "host/time/wall_clock.h"

namespace devserver {
namespace {

std::string TimeText() {
  const host::LocalDateTime t = host::WallClock::LocalNow();
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.millisecond);
  return buf;
}

}  // namespace

std::string LogField(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and turn
    // into "?".
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return out;
}

RequestLog::RequestLog(std::optional<std::filesystem::path> file, std::function<void(const RequestRecord&)> onFinished)
    : m_onFinished(std::move(onFinished)) {
  if (file) {
    m_file.open(*file, std::ios::binary | std::ios::app);
    if (!m_file) throw std::runtime_error("cannot open the request log " + file->string());
  }
}

std::shared_ptr<RequestLog::Handle> RequestLog::Begin(RequestRecord record) {
  auto h = std::make_shared<Handle>(std::move(record));
  std::lock_guard lock(m_mutex);
  m_records.push_back(h);
  return h;
}

void RequestLog::SetStatus(Handle& h, int status) {
  std::lock_guard lock(m_mutex);
  h.record.status = status;
}

void RequestLog::AddBytes(Handle& h, std::int64_t bytes) {
  std::lock_guard lock(m_mutex);
  // A negative count takes back bytes of a failed write.
  h.record.bytesSent += bytes;
}

void RequestLog::Finish(Handle& h) {
  RequestRecord copy;
  {
    std::lock_guard lock(m_mutex);
    // A second call does nothing, so a request gets one line and one callback.
    if (h.record.finished) return;
    h.record.finished = true;
    copy = h.record;
    if (m_file.is_open()) {
      m_file << TimeText() << '\t' << LogField(copy.method) << '\t' << LogField(copy.target) << '\t'
             << LogField(copy.range.value_or("-")) << '\t'
             << copy.status << '\t' << copy.bytesSent << '\n';
      m_file.flush();
    }
  }
  // Called with a copy after the lock is released, so the callback may use Snapshot or Count
  // without deadlocking.
  if (m_onFinished) m_onFinished(copy);
}

std::vector<RequestRecord> RequestLog::Snapshot() const {
  std::lock_guard lock(m_mutex);
  std::vector<RequestRecord> out;
  out.reserve(m_records.size());
  for (const auto& h : m_records) out.push_back(h->record);
  return out;
}

std::size_t RequestLog::Count(std::string_view pathPattern) const {
  const PathPattern pattern{std::string(pathPattern)};
  std::lock_guard lock(m_mutex);
  std::size_t n = 0;
  for (const auto& h : m_records) n += pattern.Matches(h->record.path) ? 1 : 0;
  return n;
}

void RequestLog::Clear() {
  std::lock_guard lock(m_mutex);
  // Drops only the log's references; a request still running can finish through its handle and
  // write its line.
  m_records.clear();
}

}  // namespace devserver
