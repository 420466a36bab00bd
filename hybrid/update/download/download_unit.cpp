#include "hybrid/update/download/download_unit.h"

#include <cstdio>

namespace hybrid {

void IDownloadUnit::StartStallClock() { m_stall.Start(); }

bool IDownloadUnit::Stalled(std::uint64_t received) { return m_stall.Stalled(received, s_fStallSeconds); }

std::string IDownloadUnit::StallText() {
  char text[96];
  std::snprintf(text, sizeof text, "the server sent nothing for %g seconds", s_fStallSeconds);
  return text;
}

bool IDownloadUnit::IsCompleted() { return m_bDone || (!GetError().empty() && m_iRepeatCount >= m_iRepeatMax); }

}  // namespace hybrid
