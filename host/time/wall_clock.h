// Wall-clock and local date reads for the whole process (log timestamps,
// elapsed-time clocks defined as wall clock, "?nocache=" stamps).
//
// Everything that needs the calendar time asks here, so a test can pin it to a
// chosen instant (for example just before midnight) and move it by hand.
// Thread-safe.
#pragma once

#include <chrono>
#include <optional>

namespace host {

struct LocalDateTime {
  int year, month, day, hour, minute, second, millisecond;
  int dayOfWeek;  // 0 = Sunday
  int dayOfYear;  // 1-based
};

class WallClock {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  static TimePoint Now();
  static LocalDateTime LocalNow() { return ToLocal(Now()); }
  static LocalDateTime ToLocal(TimePoint t);

  // Pins Now() to `t` (tests); Unpin() returns to the system clock.
  static void Pin(TimePoint t);
  static void Advance(std::chrono::milliseconds d);
  static void Unpin();
};

}  // namespace host
