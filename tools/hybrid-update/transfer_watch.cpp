/*
 * Times running web requests against the limits and ends those that exceed one. The limits are
 * checked only inside Observe, so it has to be called repeatedly; m_seen carries each request's
 * start and last-byte times from one call to the next. Explain then puts the latest recorded
 * reason into an error text.
 */
#include "transfer_watch.h"

#include <cmath>
#include <cstdio>

#include "host/net/web_request.h"

namespace hybrid_update {

namespace {
constexpr const char* kAbortedText = "Request aborted";
}

std::string SecondsText(double seconds) {
  char text[32];
  // Whole values avoid %g, which would print 1000000 as 1e+06.
  if (std::fabs(seconds - std::round(seconds)) < 1e-9) {
    std::snprintf(text, sizeof text, "%.0f s", seconds);
  } else {
    std::snprintf(text, sizeof text, "%g s", seconds);
  }
  return text;
}

int TransferWatch::Observe(const std::vector<std::shared_ptr<host::WebRequest>>& running, double now) {
  // Built afresh on each call, so requests that are done, ended or no longer listed drop out.
  std::map<const host::WebRequest*, Seen> seen;
  int ended = 0;
  for (const auto& request : running) {
    if (!request || request->isDone()) continue;
    auto it = m_seen.find(request.get());
    Seen entry;
    // A new request can get the address of a freed one; comparing the locked weak_ptr keeps it
    // from inheriting the old one's times.
    if (it != m_seen.end() && it->second.request.lock() == request) {
      entry = it->second;
    } else {
      entry.request = request;
      entry.since = now;
      entry.lastByteAt = now;
    }
    const std::uint64_t bytes = request->downloadedBytes();
    if (bytes != entry.bytes) {
      entry.bytes = bytes;
      entry.lastByteAt = now;
    }
    std::string reason;
    if (request->responseCode() == 0) {
      if (now - entry.since > m_limits.connectSeconds)
        reason = "no answer from the server within " + SecondsText(m_limits.connectSeconds);
    } else if (bytes == 0) {
      // Counted from since, not from the answer: with a limit of 30, an answer after 8 s leaves 22
      // s for the first byte.
      if (now - entry.since > m_limits.firstByteSeconds)
        reason = "the server sent no data within " + SecondsText(m_limits.firstByteSeconds);
    } else if (m_applyStallLimit && now - entry.lastByteAt > m_limits.stallSeconds) {
      reason = "the transfer stalled: no data for " + SecondsText(m_limits.stallSeconds);
    }
    if (!reason.empty()) {
      m_lastReason = reason;
      ++m_aborted;
      ++ended;
      request->Abort();
      continue;
    }
    seen[request.get()] = entry;
  }
  m_seen = std::move(seen);
  return ended;
}

std::string TransferWatch::Explain(const std::string& error) const {
  if (m_lastReason.empty()) return error;
  // Text around the match is kept: "f.ab: Request aborted" becomes "f.ab: no answer from the
  // server within 10 s".
  const auto at = error.find(kAbortedText);
  if (at == std::string::npos) return error;
  std::string out = error;
  out.replace(at, std::char_traits<char>::length(kAbortedText), m_lastReason);
  return out;
}

}  // namespace hybrid_update
