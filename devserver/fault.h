// Fault-injection switches of the development server, per path pattern.
//
// A rule names a path pattern (see path_pattern.h) and any of these switches:
//
//   key        value    effect on a matching response
//   stall      N        after N body bytes, stop sending ...
//   stall_for  S        ... for S seconds (without it: until ReleaseStalls()
//                       or Stop())
//   reset      N        after N body bytes, reset the connection (TCP RST)
//   close      N        after N body bytes, close the connection in order:
//                       a body cut short under its full Content-Length
//   extra      N        after the whole body, N more bytes than announced
//   chunked    1|0      no Content-Length: chunked transfer
//   rate       B        send at most B body bytes per second
//   fail       N        answer the first N matching requests with `status`
//   status     CODE     the status of those failures (default 503)
//   delay      S        wait S seconds before the first byte (the headers)
//   times      K        the switches other than fail apply to the first K
//                       matching requests that are not failed (0 = all)
//
// The text form is "pattern:key=value,key=value" (the pattern ends at the
// last ":"), for example "*.zip:stall=4096,stall_for=0.3" or
// "/ab_ad/VersionList.txt:fail=2,status=500". Seconds may have decimals.
//
// `FaultTable` holds the rules of a running server and hands each request
// its `FaultPlan`. Rules are consulted in the order they were added: the
// first matching rule with failures left fails the request (and uses one
// failure up; a failed request gets its status at once and no other
// switch); otherwise every matching rule with uses left contributes the
// switches it sets that no earlier rule set. Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/path_pattern.h"

namespace devserver {

struct FaultRule {
  std::string pattern;
  std::optional<std::int64_t> stallAfterBytes;
  std::optional<double> stallSeconds;  // none: until released or stopped
  std::optional<std::int64_t> resetAfterBytes;
  std::optional<std::int64_t> closeAfterBytes;
  std::int64_t extraBytes = 0;
  bool omitContentLength = false;
  std::int64_t bytesPerSecond = 0;  // 0: unlimited
  int failFirst = 0;
  int failStatus = 503;
  double firstByteDelaySeconds = 0;
  int times = 0;  // 0: every matching request

  // Parses the text form; throws std::invalid_argument naming the bad part.
  static FaultRule Parse(std::string_view text);
  // The text form again (the command-line spelling).
  std::string ToString() const;
};

// What one response suffers; empty means a normal answer.
struct FaultPlan {
  std::optional<int> failStatus;
  std::optional<std::int64_t> stallAfterBytes;
  std::optional<double> stallSeconds;
  std::optional<std::int64_t> resetAfterBytes;
  std::optional<std::int64_t> closeAfterBytes;
  std::int64_t extraBytes = 0;
  bool omitContentLength = false;
  std::int64_t bytesPerSecond = 0;
  double firstByteDelaySeconds = 0;
};

class FaultTable {
 public:
  // Returns the rule's id for Remove.
  int Add(FaultRule rule);
  void Remove(int id);
  void Clear();

  // The plan of one request; uses up failures and `times` of the rules.
  FaultPlan PlanFor(std::string_view path);

 private:
  struct Entry {
    int id;
    FaultRule rule;
    PathPattern pattern;
    int failsLeft;
    int uses = 0;
  };
  std::mutex m_mutex;
  std::vector<Entry> m_entries;
  int m_nextId = 1;
};

}  // namespace devserver
