// The development server's record of every request it answered, for tests
// to count and for an optional log file.
//
// A request is recorded when its answer is decided (before the first byte
// goes out), so a client that has seen the headers can count it; its byte
// count grows as the body is handed to the connection (bytes of a failed
// write are taken back), so it is complete once the client has the body.
// Shortly after the answer has ended (the client may already be done) the
// record is marked finished and, with a log file, one line is appended:
//   "<local time>\t<method>\t<target>\t<range or ->\t<status>\t<bytes>\n"
// Thread-safe; a record's handle stays valid after Clear().
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devserver {

struct RequestRecord {
  std::string method;              // "GET", "HEAD", "POST", ...
  std::string path;                // decoded path without the query
  std::string target;              // the request target as sent (with the query)
  std::optional<std::string> range;  // the "Range" header, when sent
  int status = 0;
  std::int64_t bytesSent = 0;      // body bytes
  bool finished = false;           // the answer has ended (completely or not)
};

class RequestLog {
 public:
  class Handle;

  // `file`: append a line per finished request (created when missing).
  // `onFinished`: called with each finished record (any thread).
  explicit RequestLog(std::optional<std::filesystem::path> file = std::nullopt,
                      std::function<void(const RequestRecord&)> onFinished = nullptr);
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  std::shared_ptr<Handle> Begin(RequestRecord record);
  void SetStatus(Handle& h, int status);
  void AddBytes(Handle& h, std::int64_t bytes);
  void Finish(Handle& h);

  std::vector<RequestRecord> Snapshot() const;
  std::size_t Count(std::string_view pathPattern) const;
  void Clear();

 private:
  mutable std::mutex m_mutex;
  std::vector<std::shared_ptr<Handle>> m_records;
  std::ofstream m_file;
  std::function<void(const RequestRecord&)> m_onFinished;
};

// Outside text made safe for one log field or line: control characters
// (tabs, line ends) become "?".
std::string LogField(std::string_view text);

class RequestLog::Handle {
 public:
  explicit Handle(RequestRecord r) : record(std::move(r)) {}

 private:
  friend class RequestLog;
  RequestRecord record;
};

}  // namespace devserver
