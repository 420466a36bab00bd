/*
 * Collects helpers for random numbers, number and byte conversions, digests, display texts, time
 * stamps and folder copy. The time functions share one scale, 100 ns ticks since 0001-01-01:
 * ToTicks and FromTicks convert to and from it, and LocalEpochTicks places the Unix epoch on it.
 * GetTime and GetTimeStamp use that same base, so they undo each other for whole seconds. The only
 * state kept between calls is the generator behind Random().
 */
#include "hybrid/foundation/utils/al_common_utility.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>

#include "hybrid/foundation/files/md5.h"
#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/log/tcfc_helpers.h"
#include "hybrid/foundation/text_encoding.h"
#include "hybrid/foundation/text_gb2312.h"
#include "hybrid/foundation/text_number_format.h"
#include "hybrid/foundation/text_number_parse.h"
#include "hybrid/foundation/text_unicode.h"

namespace hybrid {

// ---- ALRandom ---------------------------------------------------------------

ALRandom::ALRandom() {
  std::random_device device;
  // The seed sequence spreads four draws over the engine's large state; a single 32-bit draw would
  // allow at most 2^32 different starts.
  std::seed_seq seed{device(), device(), device(), device()};
  m_engine.seed(seed);
}

int ALRandom::Next() { return Next(0, std::numeric_limits<int>::max()); }

int ALRandom::Next(int maxValue) {
  if (maxValue < 0) throw std::out_of_range("'maxValue' must be greater than zero.");
  return Next(0, maxValue);
}

int ALRandom::Next(int minValue, int maxValue) {
  if (minValue > maxValue) throw std::out_of_range("'minValue' cannot be greater than maxValue.");
  // Must return before the distribution is made: its upper bound would be minValue - 1, below the
  // lower one, which the library does not allow.
  if (minValue == maxValue) return minValue;
  // The distribution includes both ends, so one is taken off to keep maxValue out: Next(0, 6)
  // draws 0 to 5.
  std::uniform_int_distribution<std::int64_t> dist(minValue, static_cast<std::int64_t>(maxValue) - 1);
  return static_cast<int>(dist(m_engine));
}

double ALRandom::NextDouble() { return std::uniform_real_distribution<double>(0.0, 1.0)(m_engine); }

void ALRandom::NextBytes(std::span<std::uint8_t> buffer) {
  // Draws as int because the standard distribution does not support 8-bit types.
  std::uniform_int_distribution<int> dist(0, 255);
  for (auto& b : buffer) b = static_cast<std::uint8_t>(dist(m_engine));
}

namespace ALCommonUtility {

namespace {


// The runtime's ASCII encoding: one "?" for every character outside ASCII.
Bytes AsciiBytes(std::string_view s) { return EncodeText(s, TextEncoding::Ascii); }

// Casting a NaN or an out-of-range double to int is undefined in C++, so those cases are settled
// before the cast. NaN needs its own test since it fails both comparisons. Otherwise the fraction
// is dropped: 12.9 gives 12 and -12.9 gives -12.
int TruncateToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

std::string TwoDigits(int v) { return ToInvariantString(v, "D2"); }

// ---- Naive local date-time arithmetic (ticks of 100 ns since 0001-01-01) ----

constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kTicksPerDay = kTicksPerSecond * 86'400;
// This is 3,652,059 days of kTicksPerDay, less one tick.
constexpr std::int64_t kMaxTicks = 3'155'378'975'999'999'999;  // 9999-12-31 23:59:59.9999999

// Counts days from 0001-01-01, which is day 0; 1970-01-01 is day 719,162. The origin is subtracted
// because sys_days itself counts from 1970.
std::int64_t DaysFromCivil(int y, int m, int d) {
  using namespace std::chrono;
  const sys_days date{year{y} / month{static_cast<unsigned>(m)} / std::chrono::day{static_cast<unsigned>(d)}};
  const sys_days origin{year{1} / January / 1};
  return (date - origin).count();
}

std::int64_t ToTicks(const host::LocalDateTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * kTicksPerDay +
         (static_cast<std::int64_t>(t.hour) * 3600 + t.minute * 60 + t.second) * kTicksPerSecond +
         static_cast<std::int64_t>(t.millisecond) * 10'000;
}

// Splits ticks into date and time parts, the reverse of ToTicks. Ticks must lie in 0 to kMaxTicks,
// since division truncates toward zero and a negative count would give negative time parts;
// GetTime checks this first. Anything finer than a millisecond is dropped.
host::LocalDateTime FromTicks(std::int64_t ticks) {
  using namespace std::chrono;
  const std::int64_t days = ticks / kTicksPerDay;
  std::int64_t rest = ticks % kTicksPerDay;
  const sys_days origin{year{1} / January / 1};
  const sys_days day = origin + std::chrono::days{days};
  const year_month_day ymd{day};
  host::LocalDateTime t{};
  t.year = static_cast<int>(ymd.year());
  t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  t.hour = static_cast<int>(rest / (3600 * kTicksPerSecond));
  rest %= 3600 * kTicksPerSecond;
  t.minute = static_cast<int>(rest / (60 * kTicksPerSecond));
  rest %= 60 * kTicksPerSecond;
  t.second = static_cast<int>(rest / kTicksPerSecond);
  t.millisecond = static_cast<int>(rest % kTicksPerSecond / 10'000);
  // c_encoding numbers Sunday as 0, the numbering CompareWeekValue expects.
  t.dayOfWeek = static_cast<int>(weekday{day}.c_encoding());
  // Adds one so that 1 January is day 1.
  t.dayOfYear = static_cast<int>((day - sys_days{ymd.year() / January / 1}).count()) + 1;
  return t;
}

// 1970-01-01 00:00 UTC as a local date and time, in ticks.
std::int64_t LocalEpochTicks() {
  // A default time_point of system_clock is the Unix epoch. In a zone one hour ahead of UTC on
  // that day the result stands for 01:00, not 00:00.
  return ToTicks(host::WallClock::ToLocal(std::chrono::system_clock::time_point{}));
}

}  // namespace

std::string SvrBytesToCliString(std::span<const std::uint8_t> data) {
  // Without a zero byte, find returns the end and the whole span is decoded.
  const auto end = std::find(data.begin(), data.end(), std::uint8_t{0});
  return DecodeGb2312(data.first(static_cast<std::size_t>(end - data.begin())));
}

std::vector<std::uint8_t> CliStringToSvrBytes(std::string_view str) { return EncodeGb2312(str); }

float SvrIntToCliFloat(int i) { return static_cast<float>(i) * 0.01f; }

// The product is rounded as a float before it is widened, and this affects the result: 0.29f *
// 100.0f rounds to 29, while widening first would give about 28.9999992 and truncate to 28.
int CliFloatToSvrInt(float f) { return TruncateToInt(static_cast<double>(f * 100.0f)); }

std::vector<std::uint8_t> GetBytesByLength(std::span<const std::uint8_t> bytes, int nOffset, int nLength) {
  // Negative arguments are rejected before the casts to std::size_t, which would turn them into
  // huge values.
  if (nLength < 0) throw std::invalid_argument("GetBytesByLength: nLength is negative");
  if (nOffset < 0 || static_cast<std::size_t>(nOffset) > bytes.size())
    throw std::out_of_range("GetBytesByLength: nOffset is outside the source");
  std::vector<std::uint8_t> out(static_cast<std::size_t>(nLength), 0);
  // Takes the smaller of the room and the bytes left. With 5 source bytes, offset 3 and length 4,
  // two bytes are copied and two stay zero. An offset equal to the size copies none.
  const std::size_t n = std::min(out.size(), bytes.size() - static_cast<std::size_t>(nOffset));
  std::copy_n(bytes.begin() + nOffset, n, out.begin());
  return out;
}

ALRandom& Random() {
  // A function-local static is built on the first call, so callers in other static initialisers
  // get a finished generator whatever the order.
  static ALRandom shared;
  return shared;
}

namespace {
// Made at static initialisation, as the rules ask (and on first use should
// an earlier static initialiser ask first).
[[maybe_unused]] const bool g_randomMade = (Random(), true);
}  // namespace

double CalcTimeMillSecond(std::int64_t ticks) { return static_cast<double>(ticks) / 10'000.0; }

int CompareWeekValue(int dayOfWeek, int byValue) {
  if (byValue < 1 || byValue > 7) {
    TCFC::LOG("ALCommonUtility.CompareWeekValue.else ");
    return 0;
  }
  // Sunday moves from 0 to 7 so that it sorts after Saturday: dayOfWeek 0 with byValue 6 gives -1.
  const int day = dayOfWeek == 0 ? 7 : dayOfWeek;
  return byValue > day ? 1 : (byValue < day ? -1 : 0);
}

std::optional<std::string> GetSHA1String(std::string_view s) {
  const Bytes bytes = AsciiBytes(s);
  // Sized for the largest digest the library makes; SHA-1 fills 20 bytes and length reports that.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // EVP_Digest returns 1 on success, and digest and length are read only after that.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr) != 1) {
    TCFC::TERRO("GetSHA1String: SHA-1 digest failed");
    return std::nullopt;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0xF];
  }
  return text;
}

std::string GetMD5String(std::string_view s) {
  std::string text = Md5::HexOf(AsciiBytes(s));
  // Raises the hexadecimal letters to upper case; digits stay as they are.
  for (char& c : text)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

int CalculateByteCount(std::string_view s) { return TCFC::CalculateByteCount(s); }
int GetStringLeng(std::string_view s) { return TCFC::CalculateByteCount(s); }
std::string CalculateByteSubstring(std::string_view s, int n) { return TCFC::CalculateByteSubstring(s, n); }

bool IsIncludeCN(std::string_view s) {
  bool found = false;
  // Testing code points agrees with testing UTF-16 units, because surrogates also lie above
  // U+0100. Ill-formed bytes arrive as U+FFFD and therefore count as a hit.
  ForEachCodePoint(s, [&](const Utf8CodePoint& cp, std::size_t) { found = found || cp.value >= 0x100; });
  return found;
}

bool IsIncludeCN(char16_t c) { return c >= 0x100; }

std::string ShowLength(std::int64_t iLength, bool bSpeed) {
  // Both limits are exclusive: 1048576 still prints as "1024.0KB" and 1024 as "1024B", while 1536
  // gives "1.5KB".
  if (iLength > 1048576)
    return ToInvariantString(static_cast<double>(iLength) / 1048576.0, "F1") + (bSpeed ? "MB/s" : "MB");
  if (iLength > 1024)
    return ToInvariantString(static_cast<double>(iLength) / 1024.0, "F1") + (bSpeed ? "KB/s" : "KB");
  if (iLength == 0 && bSpeed) return "";
  return ToInvariantString(iLength) + (bSpeed ? "B/s" : "B");
}

namespace {
struct Hms {
  int h, m, s;
};
Hms SplitSeconds(float fTime) {
  const int t = TruncateToInt(fTime);
  // Hours are not wrapped at 24. For 3661 the parts are 1, 61 / 60 = 1 and 1.
  return {t / 3600, t % 3600 / 60, t % 60};
}
}  // namespace

std::string SecondConvertString(float fTime) {
  const Hms p = SplitSeconds(fTime);
  if (p.h > 0) return TwoDigits(p.h) + ":" + TwoDigits(p.m) + ":" + TwoDigits(p.s);
  if (p.m > 0) return TwoDigits(p.m) + ":" + TwoDigits(p.s);
  return TwoDigits(p.s);
}

std::string SecondConvertStringTwo(float fTime) {
  const Hms p = SplitSeconds(fTime);
  // Minutes are kept even when zero, so 59 seconds gives "00:59" where SecondConvertString gives
  // "59".
  if (p.h == 0) return TwoDigits(p.m) + ":" + TwoDigits(p.s);
  return TwoDigits(p.h) + ":" + TwoDigits(p.m) + ":" + TwoDigits(p.s);
}

host::LocalDateTime GetTime(std::string_view szTimeStamp) {
  // Appending seven zeros multiplies by 10,000,000, the ticks in a second, so the parser's own
  // range check also covers the scaling: "5" is read as 50000000.
  const std::int64_t ticks = ParseInt64(std::string(szTimeStamp) + "0000000");
  const std::int64_t start = LocalEpochTicks();
  // Compares ticks with the room on each side of start, because start + ticks could overflow
  // before it was checked. The result then meets the range FromTicks needs.
  if ((ticks > 0 && ticks > kMaxTicks - start) || (ticks < 0 && ticks < -start))
    throw std::out_of_range("GetTime: the date lies outside the years 1 to 9999");
  return FromTicks(start + ticks);
}

std::int64_t GetTimeStamp(const host::LocalDateTime& dtTime) {
  // Dates before the epoch give a negative count, truncated toward zero.
  return (ToTicks(dtTime) - LocalEpochTicks()) / kTicksPerSecond;
}

void CopyFolder(const std::string& szFrom, const std::string& szTo) {
  namespace fs = std::filesystem;
  // The target must exist before the loop, since copy_file does not create folders. Each recursive
  // call does this for its own target, so empty sub-folders are copied too.
  XTFile::CreateDirectory(szTo);
  for (const fs::directory_entry& entry : fs::directory_iterator(szFrom)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory())
      CopyFolder(entry.path().string(), szTo + "/" + name);
    else
      fs::copy_file(entry.path(), fs::path(szTo + "/" + name), fs::copy_options::overwrite_existing);
  }
}

}  // namespace ALCommonUtility
}  // namespace hybrid
