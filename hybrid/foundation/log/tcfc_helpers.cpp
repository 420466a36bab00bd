/*
 * Implements the text, date and smoothing helpers. The float and double smoothing functions share
 * templates that compute one step and then snap to the target, and the vector forms apply the same
 * step with one factor for all components. Width counting and cutting work on UTF-16 units
 * converted from UTF-8, so their results agree. The colour and vector parsers go through Numbers,
 * which accepts a text completely or not at all.
 */
#include "hybrid/foundation/log/tcfc_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <vector>

#include "host/core/engine.h"
#include "hybrid/foundation/files/md5.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/text_number_parse.h"
#include "hybrid/foundation/text_split.h"
#include "hybrid/foundation/text_utf16.h"

namespace hybrid::TCFC {

namespace {

// The host's duration of the last frame; 0 outside a running frame loop.
float FrameDeltaTime() { return host::Engine::CurrentOrNull() ? host::Time::deltaTime() : 0.0f; }

// Only exactly -1 selects the frame time; other values, 0 included, are used as given.
template <class F>
F Delta(F fDelta) {
  return fDelta == F(-1) ? static_cast<F>(FrameDeltaTime()) : fDelta;
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m indexes the table unchecked, so it must be 1 to 12.
int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// From 0 to 10 with speed 5 and a delta of 0.1 the factor is 0.5 and the result 5. The cap at 1
// stops a long frame from overshooting.
template <class F>
F ExpStep(F current, F target, F speed, F fDelta) {
  return current + (target - current) * std::min(F(1), Delta(fDelta) * speed);
}

// Each step covers only a fraction of the remaining distance, so without the snap the value could
// creep toward the target for a long time.
template <class F>
F Exp(F current, F target, F speed, F fErro, F fDelta) {
  F r = ExpStep(current, target, speed, fDelta);
  return std::abs(target - r) < fErro ? target : r;
}

// With speed 4 and a delta of 0.5 the step is 2: from 0 toward 10 gives 2, while from 9 the
// remaining 1 is within the step and gives 10.
template <class F>
F Line(F current, F target, F speed, F fErro, F fDelta) {
  F step = speed * Delta(fDelta);
  F diff = target - current;
  F r = std::abs(diff) <= step ? target : current + (diff > 0 ? step : -step);
  return std::abs(target - r) < fErro ? target : r;
}

host::Vector3 VecStep(const host::Vector3& c, const host::Vector3& t, float speed, float fDelta) {
  float k = std::min(1.0f, Delta(fDelta) * speed);
  return c + (t - c) * k;
}

// Exactly n comma-separated numbers, or nothing.
std::optional<std::vector<float>> Numbers(std::string_view s, std::size_t n) {
  std::vector<std::string> parts = Split(s, U',');
  if (parts.size() != n) return std::nullopt;
  std::vector<float> values;
  for (const std::string& part : parts) {
    auto v = TryParseFloat(part);
    if (!v) return std::nullopt;
    values.push_back(*v);
  }
  return values;
}

}  // namespace

std::string getMD5Str(std::string_view str) {
  return Md5::HexOf({reinterpret_cast<const std::uint8_t*>(str.data()), str.size()});
}

// A character outside the basic plane is two surrogates of 2 each, matching the width 4 used by
// CalculateByteSubstring.
int CalculateByteCount(std::string_view str) {
  int count = 0;
  for (char16_t u : Utf8ToUtf16(str)) count += u < 256 ? 1 : 2;
  return count;
}

// Steps by whole units, so a zero high byte followed by a zero low byte of the next unit is not
// taken for the terminator. The bytes 41 00 00 00 give 2.
int CalculateByteCount(std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    if (bytes[i] == 0 && bytes[i + 1] == 0) return static_cast<int>(i);
  return static_cast<int>(bytes.size());
}

int CalculateByteCount(std::span<const std::uint8_t> bytes, int begin, int length) {
  // A begin outside the buffer returns length unsearched; a negative length becomes 0.
  if (begin < 0 || length <= 0 || static_cast<std::size_t>(begin) >= bytes.size()) return std::max(length, 0);
  // Limits the search to the buffer, but not the fallback: with 10 bytes, begin 6 and length 8,
  // finding no terminator still returns 8.
  std::size_t end = std::min(bytes.size(), static_cast<std::size_t>(begin) + static_cast<std::size_t>(length));
  for (std::size_t i = static_cast<std::size_t>(begin); i + 1 < end; i += 2)
    if (bytes[i] == 0 && bytes[i + 1] == 0) return static_cast<int>(i) - begin;
  return length;
}

std::string CalculateByteSubstring(std::string_view strTarget, int nCutBytes) {
  if (nCutBytes <= 0) return std::string();
  std::u16string units = Utf8ToUtf16(strTarget);
  int width = 0;
  std::size_t cut = 0;
  while (cut < units.size()) {
    char16_t u = units[cut];
    bool pair = u >= 0xD800 && u <= 0xDBFF && cut + 1 < units.size() && units[cut + 1] >= 0xDC00 &&
                units[cut + 1] <= 0xDFFF;
    int w = pair ? 4 : (u < 256 ? 1 : 2);
    // Stops at the first character that does not fit, even if a later one would. "a" plus a CJK
    // character cut to 2 gives "a", since 1 + 2 exceeds 2.
    if (width + w > nCutBytes) break;
    width += w;
    cut += pair ? 2 : 1;
  }
  return Utf16ToUtf8(std::u16string_view(units).substr(0, cut));
}

void TimeTurnMonth(int& y, int& m, bool bNext) {
  TCK::CHECK(y > 0, "TimeTurnMonth year");
  TCK::CHECK(m >= 1 && m <= 12, "TimeTurnMonth month");
  if (bNext) {
    if (++m > 12) {
      m = 1;
      ++y;
    }
  } else if (--m < 1) {
    m = 12;
    --y;
  }
}

// The month is settled before its length is read: one day back from 1 March 2024 first sets month
// 2, then day 29.
void TimeTurnDay(int& y, int& m, int& d, bool bNext) {
  TCK::CHECK(y > 0, "TimeTurnDay year");
  TCK::CHECK(m >= 1 && m <= 12, "TimeTurnDay month");
  TCK::CHECK(d >= 1 && d <= DaysInMonth(y, m), "TimeTurnDay day");
  if (bNext) {
    if (++d > DaysInMonth(y, m)) {
      d = 1;
      if (++m > 12) {
        m = 1;
        ++y;
      }
    }
  } else if (--d < 1) {
    if (--m < 1) {
      m = 12;
      --y;
    }
    d = DaysInMonth(y, m);
  }
}

// The zero padding gives IDToMonth its fixed two digits and keeps IDs in date order: 202409 is
// below 202410.
int MonthToID(int y, int m) {
  TCK::CHECK(y > 0, "MonthToID year");
  TCK::CHECK(m >= 1 && m <= 12, "MonthToID month");
  char month[16];
  std::snprintf(month, sizeof month, "%02d", m);
  std::string text = std::to_string(y) + month;
  return ParseInt32(text);
}

// 103 splits into "1" and "03", month 3 of year 1. The outputs are written only after all checks
// pass.
bool IDToMonth(int id, int& y, int& m) {
  std::string text = std::to_string(id);
  if (text.size() < 2) return false;
  auto year = TryParseInt32(std::string_view(text).substr(0, text.size() - 2));
  auto month = TryParseInt32(std::string_view(text).substr(text.size() - 2));
  if (!year || !month) return false;
  // Only a real month of a year after 0, as the other date helpers take.
  if (*year <= 0 || *month < 1 || *month > 12) return false;
  y = *year;
  m = *month;
  return true;
}

float FloatUpdate(float current, float target, float speed, float fErro, float fDelta) {
  return Exp(current, target, speed, fErro, fDelta);
}
double FPUpdate(double current, double target, double speed, double fErro, double fDelta) {
  return Exp(current, target, speed, fErro, fDelta);
}
float FloatUpdateLine(float current, float target, float speed, float fErro, float fDelta) {
  return Line(current, target, speed, fErro, fDelta);
}
double FPUpdateLine(double current, double target, double speed, double fErro, double fDelta) {
  return Line(current, target, speed, fErro, fDelta);
}

host::Vector3 Vector3Update(const host::Vector3& current, const host::Vector3& target, float speed, float fErro,
                            float fDelta) {
  host::Vector3 r = VecStep(current, target, speed, fDelta);
  return host::Vector3::Distance(r, target) < fErro ? target : r;
}

// With fErro 0.1 this snaps within 0.01 of the target, where Vector3Update snaps within 0.1.
host::Vector3 TSVector3Update(const host::Vector3& current, const host::Vector3& target, float speed, float fErro,
                              float fDelta) {
  host::Vector3 r = VecStep(current, target, speed, fDelta);
  return host::Vector3::Distance(r, target) < fErro * fErro ? target : r;
}

// Resumes after each match, so "aa" occurs twice in "aaaa". An empty sub must leave early because
// the search position would never advance.
int GetSubstringCount(std::string_view str, std::string_view sub) {
  if (sub.empty()) return 0;
  int count = 0;
  for (std::size_t at = str.find(sub); at != std::string_view::npos; at = str.find(sub, at + sub.size())) ++count;
  return count;
}

// Components are taken in order without clamping, so "255,0,0,255" keeps 255.
host::Color StrToColor(std::string_view str) {
  auto v = Numbers(str, 4);
  if (!v) return {0, 0, 0, 1};
  return {(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
}

host::Vector3 StrToVector3(std::string_view str) {
  auto v = Numbers(str, 3);
  if (!v) return {};
  return {(*v)[0], (*v)[1], (*v)[2]};
}

host::Vector2 StrToVector2(std::string_view str) {
  auto v = Numbers(str, 2);
  if (!v) return {};
  return {(*v)[0], (*v)[1]};
}

}  // namespace hybrid::TCFC
