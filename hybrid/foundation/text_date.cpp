#include "hybrid/foundation/text_date.h"

#include <cstdio>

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

}  // namespace hybrid
