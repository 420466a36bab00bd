/*
 * Builds the log's date texts from calendar fields and reads a date back from a text with numbered
 * markers, without checking that the numbers form a real date.
 */
#include "hybrid/foundation/text_date.h"

#include <cstdio>

#include "hybrid/foundation/text_number_parse.h"
#include "hybrid/foundation/text_utf16.h"

namespace hybrid {

std::string GeneralDateTimeText(const host::LocalDateTime& t) {
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", t.month, t.day, t.year, t.hour,
                              t.minute, t.second);
  return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::string DayFolderName(const host::LocalDateTime& t) { return DayFolderName(t.year, t.month, t.day); }

std::string DayFolderName(int year, int month, int day) {
  return std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day);
}

bool DateValueFromFormatString(std::string_view strSrc, int& nYear, int& nMonth, int& nDay) {
  nYear = nMonth = nDay = 0;
  // "2024{0}3{1}7{2}" has 15 units and just passes.
  if (Utf16Length(strSrc) <= 14) return false;
  const std::size_t m0 = strSrc.find("{0}");
  if (m0 == std::string_view::npos) return false;
  // Each search starts behind the previous marker, so the markers must come in this order. Text
  // after "{2}" is ignored.
  const std::size_t m1 = strSrc.find("{1}", m0 + 3);
  if (m1 == std::string_view::npos) return false;
  const std::size_t m2 = strSrc.find("{2}", m1 + 3);
  if (m2 == std::string_view::npos) return false;
  auto year = TryParseInt32(strSrc.substr(0, m0));
  auto month = TryParseInt32(strSrc.substr(m0 + 3, m1 - m0 - 3));
  auto day = TryParseInt32(strSrc.substr(m1 + 3, m2 - m1 - 3));
  // Parts that parse are handed out even when another part fails, so callers must go by the return
  // value.
  nYear = year.value_or(0);
  nMonth = month.value_or(0);
  nDay = day.value_or(0);
  return year && month && day;
}

}  // namespace hybrid
