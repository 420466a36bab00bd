// TimeStringSplit: dates as text in the player's language, from the
// start-up string table:
//
//   English:        string 10026 filled with (short month name, day, year)
//   any other:      string 10025 filled with (year, month, day)
//   month names:    string 10027 + (month - 1) for months 1..12
//
// The string store and the current language live with the static strings,
// which sit above the foundation; that store connects itself here with
// SetStringSource when it is made. Without a source the language is not
// English and every string is empty, as an unloaded table answers. A format
// with a malformed item throws std::invalid_argument (text_composite_format.h).
// Main thread (like the string store's loading); lookups themselves only read.
#pragma once

#include <functional>
#include <string>

namespace hybrid {

class TimeStringSplit {
 public:
  TimeStringSplit() = delete;

  // What the dates are made from: whether the current start-up language is
  // English, and the text of a start-up string id.
  struct StringSource {
    std::function<bool()> IsEnglish;
    std::function<std::string(int nID)> GetString;
  };
  static void SetStringSource(StringSource source);
  // Sets `source` only when none is set: the string store offers itself
  // this way, so a source chosen by the caller (a tool, a test) stays.
  static void SetDefaultStringSource(StringSource source);

  static std::string GetStringByDateTime_Base(int nYear, int nMonth, int nDay);
  // The short English month name; "Error." for a month outside 1..12.
  static std::string GetEnglishMonthShortString(int nMonth);
};

}  // namespace hybrid
