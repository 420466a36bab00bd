#include "hybrid/update/download/download_unit.h"

#include <cstdio>

#include "host/core/engine.h"

namespace hybrid {

namespace {

// The frame's real time; 0 outside an engine.
double StallClockNow() {
  host::Engine* engine = host::Engine::CurrentOrNull();
  return engine ? engine->time().realtimeSinceStartup : 0.0;
}

}  // namespace

void IDownloadUnit::StartStallClock() {
  m_fProgressTime = StallClockNow();
  m_nProgressBytes = 0;
}

bool IDownloadUnit::Stalled(std::uint64_t received) {
  const double now = StallClockNow();
  if (received != m_nProgressBytes) {
    m_nProgressBytes = received;
    m_fProgressTime = now;
    return false;
  }
  // Frame times are sums of frame steps: only clearly more than the limit.
  return s_fStallSeconds > 0 && now - m_fProgressTime > s_fStallSeconds + 1e-6;
}

std::string IDownloadUnit::StallText() {
  char text[96];
  std::snprintf(text, sizeof text, "the server sent nothing for %g seconds", s_fStallSeconds);
  return text;
}

bool IDownloadUnit::IsCompleted() { return m_bDone || (!GetError().empty() && m_iRepeatCount >= m_iRepeatMax); }

}  // namespace hybrid
