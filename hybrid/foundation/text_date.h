// Date and time texts of the layer's log files and folders.
//
// The log's "local date and time" is the invariant culture's general form
// down to seconds, "MM/dd/yyyy HH:mm:ss" (7 March 2024, 14:05:09 gives
// "03/07/2024 14:05:09"): fixed width, month before day, 24-hour clock. The
// day folder name is year "-" month "-" day in plain decimal without padding
// ("2024-3-7"). The time is handed in by the caller (normally
// host::WallClock::LocalNow(), which tests can pin). Pure functions; any
// thread.
//
// Also the reading of the date texts the server files and tables carry:
// year "{0}" month "{1}" day "{2}" (the opening date of a server,
// TCFE::GetDateValueFromFormatString).
#pragma once

#include <string>
#include <string_view>

#include "host/time/wall_clock.h"

namespace hybrid {

// "MM/dd/yyyy HH:mm:ss".
std::string GeneralDateTimeText(const host::LocalDateTime& t);

// "yyyy-M-d", e.g. "2024-3-7".
std::string DayFolderName(const host::LocalDateTime& t);
std::string DayFolderName(int year, int month, int day);

// Year before "{0}", month between "{0}" and "{1}", day between "{1}" and
// "{2}", each a decimal integer (0 when it does not parse; all three start
// at 0). False for a text of 14 UTF-16 units or fewer, a missing marker, or
// any part that does not parse.
bool DateValueFromFormatString(std::string_view strSrc, int& nYear, int& nMonth, int& nDay);

}  // namespace hybrid
