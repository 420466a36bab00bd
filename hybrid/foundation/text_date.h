// Date and time texts of the layer's log files and folders.
//
// The log's "local date and time" is the invariant culture's general form
// down to seconds, "MM/dd/yyyy HH:mm:ss" (7 March 2024, 14:05:09 gives
// "03/07/2024 14:05:09"): fixed width, month before day, 24-hour clock. The
// day folder name is year "-" month "-" day in plain decimal without padding
// ("2024-3-7"). The time is handed in by the caller (normally
// host::WallClock::LocalNow(), which tests can pin). Pure functions; any
// thread.
#pragma once

#include <string>

#include "host/time/wall_clock.h"

namespace hybrid {

// "MM/dd/yyyy HH:mm:ss".
std::string GeneralDateTimeText(const host::LocalDateTime& t);

// "yyyy-M-d", e.g. "2024-3-7".
std::string DayFolderName(const host::LocalDateTime& t);
std::string DayFolderName(int year, int month, int day);

}  // namespace hybrid
