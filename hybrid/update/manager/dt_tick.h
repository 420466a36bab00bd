// DTTick: an elapsed-time clock on the wall clock (host::WallClock, which
// tests pin). It notes the time when made or reset and answers the seconds
// passed since then.
#pragma once

#include <chrono>

#include "host/time/wall_clock.h"

namespace hybrid {

class DTTick {
 public:
  DTTick() : m_start(host::WallClock::Now()) {}
  void Reset() { m_start = host::WallClock::Now(); }
  double Seconds() const { return std::chrono::duration<double>(host::WallClock::Now() - m_start).count(); }

 private:
  host::WallClock::TimePoint m_start;
};

}  // namespace hybrid
