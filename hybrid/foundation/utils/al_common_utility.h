// ALCommonUtility: small static helpers shared by the update system and the
// game code: server number conversions, flags, GB2312 byte texts, display
// width, digests, size and time texts, time stamps and folder copy.
//
// ALCommonUtility is a namespace so that other parts of the layer add their
// own helpers to it in their own headers (the version comparison
// VersionMax, shared by the server version files and the update system, is
// in version_max.h beside this one). The positions and scene queries are in
// al_scene_utility.h, the JSON helpers in al_json.h.
//
// Text is UTF-8; display width counts UTF-16 code units (1 below U+0100, 2
// for any other unit). Pure functions unless noted; `Random()` and the
// folder copy are main-thread helpers.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/time/wall_clock.h"

namespace hybrid {

// The shared random generator: the managed runtime's Random operations over
// a Mersenne twister seeded once from the system's entropy source. Not
// thread-safe (like the runtime's Random); main thread only.
class ALRandom {
 public:
  ALRandom();
  ALRandom(const ALRandom&) = delete;
  ALRandom& operator=(const ALRandom&) = delete;

  // 0 <= result < 2147483647.
  int Next();
  // 0 <= result < maxValue (0 when maxValue is 0); maxValue < 0 throws
  // std::out_of_range.
  int Next(int maxValue);
  // minValue <= result < maxValue (minValue when they are equal);
  // minValue > maxValue throws std::out_of_range.
  int Next(int minValue, int maxValue);
  // 0.0 <= result < 1.0.
  double NextDouble();
  void NextBytes(std::span<std::uint8_t> buffer);

 private:
  std::mt19937_64 m_engine;
};

namespace ALCommonUtility {

// i x 0.01.
float SvrIntToCliFloat(int i);
// f x 100 truncated toward zero (NaN gives 0; values beyond the int range
// give its nearest end).
int CliFloatToSvrInt(float f);

// The bytes up to the first zero byte (or all of them) decoded as GB2312
// (the runtime's code page 936, text_gb2312.h); unreadable bytes become "?".
std::string SvrBytesToCliString(std::span<const std::uint8_t> data);
// The GB2312 bytes of str; characters GB2312 lacks become "?".
std::vector<std::uint8_t> CliStringToSvrBytes(std::string_view str);

// A new array of nLength bytes holding the source bytes from nOffset on, as
// many as fit and as the source has (the rest stays zero). nLength < 0
// throws std::invalid_argument; nOffset < 0 or beyond the source's end
// throws std::out_of_range.
std::vector<std::uint8_t> GetBytesByLength(std::span<const std::uint8_t> bytes, int nOffset, int nLength);

// The one shared random generator, made at static initialisation.
ALRandom& Random();

// Set / clear the bits b in a.
inline void SetFlag(std::uint32_t& a, std::uint32_t b) { a |= b; }
inline void DelFlag(std::uint32_t& a, std::uint32_t b) { a &= ~b; }
// True when any bit of b is set in a (TCFC::HasFlag needs all of them).
inline bool HasFlag(std::uint32_t a, std::uint32_t b) { return (a & b) != 0; }

// highPart shifted left 16 bits, or the low 16 bits of lowPart.
inline int MakeLong(int lowPart, int highPart) {
  return static_cast<int>((static_cast<std::uint32_t>(highPart) << 16) | (static_cast<std::uint32_t>(lowPart) & 0xFFFFu));
}
// The low 16 bits / bits 16 to 31 of v, as signed 16-bit values.
inline std::int16_t GetLow(int v) { return static_cast<std::int16_t>(static_cast<std::uint32_t>(v) & 0xFFFFu); }
inline std::int16_t GetHigh(int v) {
  return static_cast<std::int16_t>((static_cast<std::uint32_t>(v) >> 16) & 0xFFFFu);
}

// The length in milliseconds of a time span of `ticks` 100-nanosecond ticks.
double CalcTimeMillSecond(std::int64_t ticks);

// byValue is a weekday 1 (Monday) .. 7 (Sunday); dayOfWeek is 0 (Sunday) ..
// 6 (Saturday), renumbered the same way (Sunday becomes 7). The sign of
// byValue minus it (-1, 0, 1). A byValue outside 1..7 logs
// "ALCommonUtility.CompareWeekValue.else " and gives 0.
int CompareWeekValue(int dayOfWeek, int byValue);

// SHA-1 of the ASCII bytes of s (one "?" for every character outside ASCII),
// 40 lower-case hexadecimal digits; on a digest failure an error log line
// and nullopt.
std::optional<std::string> GetSHA1String(std::string_view s);
// MD5 of the ASCII bytes of s, 32 upper-case hexadecimal digits.
std::string GetMD5String(std::string_view s);

// Display width of s: 1 for every UTF-16 unit below U+0100, 2 for any other.
int CalculateByteCount(std::string_view s);
int GetStringLeng(std::string_view s);
// The longest prefix of s whose display width does not exceed n; a wide
// character is never split (a surrogate pair stays whole); empty for n <= 0.
std::string CalculateByteSubstring(std::string_view s, int n);
// Whether s has (c is) a UTF-16 unit at or above U+0100.
bool IsIncludeCN(std::string_view s);
bool IsIncludeCN(char16_t c);

// Size text: above 1048576 bytes the MiB with one decimal and "MB" ("MB/s"
// with bSpeed), above 1024 the KiB with one decimal and "KB" ("KB/s"),
// otherwise the whole number and "B" ("B/s"). 0 with bSpeed gives "".
std::string ShowLength(std::int64_t iLength, bool bSpeed);

// Whole hours h, minutes m and seconds s of fTime seconds (truncated), each
// at least two digits: "h:mm:ss" when h > 0, else "mm:ss" when m > 0, else
// "ss" alone ("59", "01:01", "01:01:01").
std::string SecondConvertString(float fTime);
// The same parts: "mm:ss" when h is 0, else "hh:mm:ss".
std::string SecondConvertStringTwo(float fTime);

// The local date and time of a Unix time stamp in seconds: the text with
// seven zeros appended, read as 100-nanosecond ticks, added to 1970-01-01
// converted to local time (with the zone offset of that day). A text that
// does not read as a whole number throws std::invalid_argument; one too
// large, or a date outside the years 1 to 9999, throws std::out_of_range.
host::LocalDateTime GetTime(std::string_view szTimeStamp);
// Whole seconds (truncated) from 1970-01-01 in local time to dtTime.
std::int64_t GetTimeStamp(const host::LocalDateTime& dtTime);

// Creates szTo when missing, then copies every sub-folder of szFrom
// recursively and every file into it, overwriting existing files. Paths are
// continued with "/". A missing source or a failed copy throws
// std::filesystem::filesystem_error (what is copied so far stays).
void CopyFolder(const std::string& szFrom, const std::string& szTo);

}  // namespace ALCommonUtility
}  // namespace hybrid
