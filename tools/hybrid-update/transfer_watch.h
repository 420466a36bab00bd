// Ends the layer's web requests that wait too long on the server: no answer
// within the connect limit, no first body byte within the first-byte limit,
// and (when asked) no new byte within the stall limit. An ended request
// fails with "Request aborted", which the download units treat like any
// failed request (they retry it or report it); Explain() puts the reason in
// place of that text for the user. Main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "transfer_limits.h"

namespace host {
class WebRequest;
}

namespace hybrid_update {

class TransferWatch {
 public:
  TransferWatch(const TransferLimits& limits, bool applyStallLimit)
      : m_limits(limits), m_applyStallLimit(applyStallLimit) {}

  // Looks at the requests running now (`now` in seconds of engine real
  // time); a request first seen here counts from now. Returns how many it
  // ended.
  int Observe(const std::vector<std::shared_ptr<host::WebRequest>>& running, double now);

  // How many requests it has ended so far; the reason of the last one.
  int aborted() const { return m_aborted; }
  const std::string& lastReason() const { return m_lastReason; }

  // `error` with the layer's "Request aborted" replaced by the reason.
  std::string Explain(const std::string& error) const;

 private:
  struct Seen {
    std::weak_ptr<host::WebRequest> request;
    double since = 0;
    std::uint64_t bytes = 0;
    double lastByteAt = 0;
  };
  TransferLimits m_limits;
  bool m_applyStallLimit;
  std::map<const host::WebRequest*, Seen> m_seen;
  int m_aborted = 0;
  std::string m_lastReason;
};

// "2.5 s", "10 s".
std::string SecondsText(double seconds);

}  // namespace hybrid_update
