/*
 * Turns a date into text by fetching a format, and for English a month name, from a replaceable
 * string source and filling in the values. The source is shared state behind a mutex; a date call
 * works on a copy of it.
 */
#include "hybrid/foundation/utils/time_string_split.h"

#include <mutex>

#include "hybrid/foundation/text_composite_format.h"

namespace hybrid {

namespace {

constexpr int kDateFormatId = 10025;
constexpr int kEnglishDateFormatId = 10026;
constexpr int kFirstMonthNameId = 10027;

struct State {
  std::mutex mutex;
  TimeStringSplit::StringSource source;
};

State& state() {
  static State* s = new State;  // never destroyed: usable during process exit
  return *s;
}

// Returning a copy means the callbacks run after the lock is released, so one that sets a new
// source does not deadlock.
TimeStringSplit::StringSource Source() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.source;
}

bool IsEnglish(const TimeStringSplit::StringSource& source) { return source.IsEnglish && source.IsEnglish(); }

std::string GetString(const TimeStringSplit::StringSource& source, int nID) {
  return source.GetString ? source.GetString(nID) : std::string();
}

}  // namespace

void TimeStringSplit::SetStringSource(StringSource source) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.source = std::move(source);
}

void TimeStringSplit::SetDefaultStringSource(StringSource source) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  // The test and the assignment share one lock, so two defaults cannot both win. A source with
  // either callback set counts as present.
  if (!s.source.GetString && !s.source.IsEnglish) s.source = std::move(source);
}

std::string TimeStringSplit::GetStringByDateTime_Base(int nYear, int nMonth, int nDay) {
  const StringSource source = Source();
  if (IsEnglish(source)) {
    const std::string format = GetString(source, kEnglishDateFormatId);
    return StringFormat(format, GetEnglishMonthShortString(nMonth), nDay, nYear);
  }
  const std::string format = GetString(source, kDateFormatId);
  return StringFormat(format, nYear, nMonth, nDay);
}

std::string TimeStringSplit::GetEnglishMonthShortString(int nMonth) {
  if (nMonth < 1 || nMonth > 12) return "Error.";
  // Month ids are consecutive: month 3 reads 10027 + 2 = 10029.
  return GetString(Source(), kFirstMonthNameId + (nMonth - 1));
}

}  // namespace hybrid
