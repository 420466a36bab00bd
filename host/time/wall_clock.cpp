/*
 * Answers the calendar time from the system clock or, while one is set, from a process-wide pinned
 * instant that stands still until moved and is guarded by one mutex.
 */
#include "host/time/wall_clock.h"

#include <ctime>
#include <mutex>

namespace host {

namespace {
std::mutex g_mutex;
std::optional<WallClock::TimePoint> g_pinned;
}  // namespace

WallClock::TimePoint WallClock::Now() {
  std::lock_guard lock(g_mutex);
  return g_pinned ? *g_pinned : std::chrono::system_clock::now();
}

LocalDateTime WallClock::ToLocal(TimePoint t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  if (ms < 0) ms += 1000;
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
          static_cast<int>(ms), tm.tm_wday, tm.tm_yday + 1};
}

void WallClock::Pin(TimePoint t) {
  std::lock_guard lock(g_mutex);
  g_pinned = t;
}

// With nothing pinned this starts from the present and leaves the clock pinned. It reads the
// system clock directly because Now() would lock the non-recursive mutex a second time.
void WallClock::Advance(std::chrono::milliseconds d) {
  std::lock_guard lock(g_mutex);
  g_pinned = (g_pinned ? *g_pinned : std::chrono::system_clock::now()) + d;
}

void WallClock::Unpin() {
  std::lock_guard lock(g_mutex);
  g_pinned.reset();
}

}  // namespace host
