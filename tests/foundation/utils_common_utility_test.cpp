/*
 * Pins the results of ALCommonUtility helpers that need no scene: number, flag and byte
 * conversions, random ranges, digests, display widths, size and duration texts, weekday comparison
 * and Unix time stamps. Many tests are tables of inputs and expected outputs walked in a loop,
 * with SCOPED_TRACE naming the failing row. Two fixtures cover process-wide state: one serves the
 * test that replaces the log delegate, the other saves and restores the TZ variable. Local date
 * fields depend on the zone, so the tests that check them choose a zone before converting.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hybrid/foundation/utils/al_common_utility.h"
#include "tests/foundation/log_test_support.h"

namespace {

namespace AL = hybrid::ALCommonUtility;
using Bytes = std::vector<std::uint8_t>;

TEST(ALCommonUtilityTest, ServerNumberConversions) {
  EXPECT_FLOAT_EQ(AL::SvrIntToCliFloat(150), 1.5f);
  EXPECT_FLOAT_EQ(AL::SvrIntToCliFloat(-7), -0.07f);
  EXPECT_EQ(AL::CliFloatToSvrInt(1.5f), 150);
  EXPECT_EQ(AL::CliFloatToSvrInt(-1.255f), -125);  // truncated toward zero
  EXPECT_EQ(AL::CliFloatToSvrInt(0.009f), 0);
  // 1e30 times 100 is far outside int, where a plain C++ cast is undefined, so the result is
  // required to stop at the largest int.
  EXPECT_EQ(AL::CliFloatToSvrInt(1e30f), 2147483647);
}

TEST(ALCommonUtilityTest, FlagsAnyBitUnlikeTcfc) {
  std::uint32_t a = 0;
  AL::SetFlag(a, 0b0101);
  EXPECT_EQ(a, 0b0101u);
  EXPECT_TRUE(AL::HasFlag(a, 0b0110));  // one shared bit is enough
  // 0b0101 and 0b1010 share no bit, so this is the negative case for the any-bit rule.
  EXPECT_FALSE(AL::HasFlag(a, 0b1010));
  AL::DelFlag(a, 0b0100);
  EXPECT_EQ(a, 0b0001u);
}

TEST(ALCommonUtilityTest, SixteenBitPacking) {
  EXPECT_EQ(AL::MakeLong(0x1234, 0x5678), 0x56781234);
  // Masked to 16 bits, -1 is 0xFFFF and the high part 1 survives. Without the mask its sign bits
  // would fill the upper half as well.
  EXPECT_EQ(AL::MakeLong(-1, 1), 0x1FFFF);  // only the low 16 bits of lowPart
  EXPECT_EQ(AL::GetLow(0x56781234), 0x1234);
  EXPECT_EQ(AL::GetHigh(0x56781234), 0x5678);
  // The halves come back as signed 16-bit values, so 0xFFFF reads as -1 and not 65535.
  EXPECT_EQ(AL::GetLow(0x0000FFFF), -1);
  EXPECT_EQ(AL::GetHigh(static_cast<int>(0xFFFF0000u)), -1);
  EXPECT_EQ(AL::GetHigh(AL::MakeLong(7, -2)), -2);
}

TEST(ALCommonUtilityTest, GetBytesByLengthCopiesWhatFits) {
  const Bytes src{1, 2, 3, 4};
  EXPECT_EQ(AL::GetBytesByLength(src, 1, 2), (Bytes{2, 3}));
  // The requested length fixes the size of the result: four bytes are copied and the last two stay
  // zero.
  EXPECT_EQ(AL::GetBytesByLength(src, 0, 6), (Bytes{1, 2, 3, 4, 0, 0}));
  EXPECT_EQ(AL::GetBytesByLength(src, 2, 4), (Bytes{3, 4, 0, 0}));  // never reads past the source
  // A start equal to the source length is still valid and gives zeros alone; one further, at 5,
  // throws.
  EXPECT_EQ(AL::GetBytesByLength(src, 4, 2), (Bytes{0, 0}));
  EXPECT_THROW(AL::GetBytesByLength(src, 5, 1), std::out_of_range);
  EXPECT_THROW(AL::GetBytesByLength(src, -1, 1), std::out_of_range);
  // A negative length raises a different exception type than a bad start, so callers can tell the
  // two apart.
  EXPECT_THROW(AL::GetBytesByLength(src, 0, -1), std::invalid_argument);
}

TEST(ALCommonUtilityTest, Gb2312RoundTripAndZeroTerminator) {
  const Bytes bytes = AL::CliStringToSvrBytes("中文ABC");
  // Each of the two Chinese characters takes two bytes and each ASCII letter one, 2 * 2 + 3 = 7
  // bytes.
  EXPECT_EQ(bytes, (Bytes{0xD6, 0xD0, 0xCE, 0xC4, 'A', 'B', 'C'}));
  EXPECT_EQ(AL::SvrBytesToCliString(bytes), "中文ABC");
  // A fixed-size server field: the text ends at the first zero byte.
  EXPECT_EQ(AL::SvrBytesToCliString(Bytes{0xD6, 0xD0, 0x00, 'A', 0x00}), "中");
  // A zero in first place gives an empty text, whatever bytes follow it.
  EXPECT_EQ(AL::SvrBytesToCliString(Bytes{0x00, 'A'}), "");
  EXPECT_EQ(AL::SvrBytesToCliString(Bytes{}), "");
  // A character the code page lacks turns into "?".
  EXPECT_EQ(AL::CliStringToSvrBytes("a😀"), (Bytes{'a', '?'}));
}

TEST(ALCommonUtilityTest, RandomRanges) {
  hybrid::ALRandom& r = AL::Random();
  // Repeated calls return the same generator, so its sequence is shared by the callers.
  EXPECT_EQ(&r, &AL::Random());
  // The lower bound is included and the upper one is not, so Next(3, 6) may give 3, 4 or 5. The
  // loop samples both forms, since one draw would prove little about a range.
  for (int i = 0; i < 200; ++i) {
    const int v = r.Next(3, 6);
    EXPECT_GE(v, 3);
    EXPECT_LT(v, 6);
    const double d = r.NextDouble();
    EXPECT_GE(d, 0.0);
    EXPECT_LT(d, 1.0);
  }
  // Equal bounds are not an error: the bound itself is returned. Bounds in the wrong order throw,
  // as does a negative maximum.
  EXPECT_EQ(r.Next(4, 4), 4);
  EXPECT_EQ(r.Next(0), 0);
  EXPECT_THROW(r.Next(-1), std::out_of_range);
  EXPECT_THROW(r.Next(5, 4), std::out_of_range);
}

TEST(ALCommonUtilityTest, TicksToMilliseconds) {
  // A millisecond is 10,000 ticks; fractions are kept, so 15,000 ticks give 1.5, and the sign
  // carries through.
  EXPECT_DOUBLE_EQ(AL::CalcTimeMillSecond(10'000), 1.0);
  EXPECT_DOUBLE_EQ(AL::CalcTimeMillSecond(15'000), 1.5);
  EXPECT_DOUBLE_EQ(AL::CalcTimeMillSecond(-20'000'000), -2000.0);
}

TEST(ALCommonUtilityTest, DigestsOfKnownVectors) {
  // SHA-1 is expected in lower-case hex and MD5 in upper case. A null md5 marks a row that checks
  // the SHA-1 alone.
  struct Case {
    const char* text;
    const char* sha1;
    const char* md5;
  };
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709", "D41D8CD98F00B204E9800998ECF8427E"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d", "900150983CD24FB0D6963F7D28E17F72"},
      {"The quick brown fox jumps over the lazy dog", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12",
       "9E107D9D372BB6826BD81D3542A419D6"},
      // ASCII bytes: every other character becomes one "?".
      {"中", "5bab61eb53176449e25c2c82f172b82cb13ffb9d", "D1457B72C3FB323A2671125AEF3EAB5D"},
      {"a😀b", "c644e1a4ff342fc6853ca057c84ae4b022c8678d", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The SHA-1 result is compared as an optional string, so an empty optional fails here too,
    // even for the empty text.
    EXPECT_EQ(AL::GetSHA1String(c.text), std::optional<std::string>(c.sha1));
    if (c.md5) {
      EXPECT_EQ(AL::GetMD5String(c.text), c.md5);
    }
  }
}

TEST(ALCommonUtilityTest, DisplayWidth) {
  // Both width functions must agree on width; cn says whether the text holds a character from
  // U+0100 up. Such a character counts 2 per UTF-16 unit, so "a中" is 1 + 2 = 3.
  struct Case {
    const char* text;
    int width;
    bool cn;
  };
  const Case cases[] = {
      {"", 0, false},       {"abc", 3, false},   {"\u00e9\u00ff", 2, false},  // below U+0100: 1 each
      {"\u0100", 2, true},  {"中", 2, true},     {"a中", 3, true},
      {"😀", 4, true},  // two UTF-16 units
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AL::CalculateByteCount(c.text), c.width);
    EXPECT_EQ(AL::GetStringLeng(c.text), c.width);
    EXPECT_EQ(AL::IsIncludeCN(c.text), c.cn);
  }
  // The overload for one UTF-16 unit keeps the same boundary: U+00FF is still outside.
  EXPECT_FALSE(AL::IsIncludeCN(u'\u00ff'));
  EXPECT_TRUE(AL::IsIncludeCN(u'\u4e2d'));
}

TEST(ALCommonUtilityTest, DisplayWidthCut) {
  // The expected prefix is the longest one whose display width does not exceed n. A character that
  // would straddle the limit is dropped whole and the cut ends there: "😀a" at 3 gives nothing,
  // although the "a" alone would fit.
  struct Case {
    const char* text;
    int n;
    const char* prefix;
  };
  // In the last row, "ab中c" measures 1 + 1 + 2 + 1 = 5 and fills the limit exactly. Zero and
  // negative limits give an empty text.
  const Case cases[] = {
      {"a中", 2, "a"},   {"a中", 3, "a中"}, {"中a", 1, ""},    {"中a", 2, "中"},   {"abc", 0, ""},
      {"abc", -3, ""},   {"abc", 10, "abc"}, {"😀a", 2, ""},    {"😀a", 3, ""},     {"😀a", 4, "😀"},
      {"ab中cd", 5, "ab中c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.n));
    EXPECT_EQ(AL::CalculateByteSubstring(c.text, c.n), c.prefix);
  }
}

TEST(ALCommonUtilityTest, ShowLength) {
  struct Case {
    std::int64_t length;
    // Besides adding "/s", the speed form turns a zero length into an empty text.
    bool speed;
    const char* text;
  };
  // A unit is left only when its limit is exceeded: 1024 still prints in B and 1025 in KB, and the
  // step to MB works alike. MB is the largest unit expected, so 3 * 1024 MB stays 3072.0MB. The LL
  // suffix matters there, because the product does not fit a 32-bit int.
  const Case cases[] = {
      {0, false, "0B"},
      {0, true, ""},
      {512, true, "512B/s"},
      {1024, false, "1024B"},
      {1025, true, "1.0KB/s"},
      {1536, false, "1.5KB"},
      {1048576, false, "1024.0KB"},
      {1048577, false, "1.0MB"},
      {5 * 1048576 + 524288, true, "5.5MB/s"},
      {3LL * 1024 * 1048576, false, "3072.0MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length));
    EXPECT_EQ(AL::ShowLength(c.length, c.speed), c.text);
  }
}

TEST(ALCommonUtilityTest, SecondTexts) {
  // The two formats differ below one minute, where "one" shows bare seconds and "two" keeps the
  // minutes. From 60 seconds on they match.
  struct Case {
    float seconds;
    const char* one;
    const char* two;
  };
  // Fractions are cut, so 59.9 stays at 59 and does not roll over to a minute. Hours do not wrap
  // into days: 360000 / 3600 = 100.
  const Case cases[] = {
      {0, "00", "00:00"},          {5, "05", "00:05"},          {59, "59", "00:59"},
      {59.9f, "59", "00:59"},      {60, "01:00", "01:00"},      {61, "01:01", "01:01"},
      {3600, "01:00:00", "01:00:00"}, {3661, "01:01:01", "01:01:01"}, {360000, "100:00:00", "100:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(AL::SecondConvertString(c.seconds), c.one);
    EXPECT_EQ(AL::SecondConvertStringTwo(c.seconds), c.two);
  }
}

class CompareWeekValueTest : public log_test::LogFixture {};

TEST_F(CompareWeekValueTest, RenumbersSundayAndLogsOutOfRange) {
  std::vector<std::string> lines;
  // The delegate captures a local vector by reference, so it must not be called once this test
  // body has ended.
  hybrid::TCFC::m_dgOnLog = [&](const std::string& s) { lines.push_back(s); };
  // The first argument counts Sunday as 0, while the second runs from 1 to 7 with Sunday as 7.
  // Sunday is therefore renumbered to 7 before comparing.
  constexpr int Sunday = 0, Monday = 1, Wednesday = 3, Saturday = 6;
  EXPECT_EQ(AL::CompareWeekValue(Sunday, 7), 0);
  EXPECT_EQ(AL::CompareWeekValue(Monday, 3), 1);
  // The sign tells where the second day lies relative to the first: 1 is before 3, hence -1.
  EXPECT_EQ(AL::CompareWeekValue(Wednesday, 1), -1);
  EXPECT_EQ(AL::CompareWeekValue(Sunday, 1), -1);
  EXPECT_EQ(AL::CompareWeekValue(Saturday, 7), 1);
  EXPECT_TRUE(lines.empty());
  // Out-of-range days also answer 0, the same as equal days; the log line is what tells them
  // apart.
  EXPECT_EQ(AL::CompareWeekValue(Monday, 0), 0);
  EXPECT_EQ(AL::CompareWeekValue(Monday, 8), 0);
  EXPECT_EQ(lines, (std::vector<std::string>(2, "ALCommonUtility.CompareWeekValue.else ")));
}

// Runs with a fixed zone, then puts the process's zone back.
class ZoneTest : public ::testing::Test {
 protected:
  // tzset makes the C library read the changed variable; without it, conversions could go on using
  // the earlier zone.
  void UseZone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // The text is copied because a later setenv may invalidate the pointer from getenv.
  void SetUp() override {
    const char* old = std::getenv("TZ");
    if (old) saved_ = old;
  }
  void TearDown() override {
    if (saved_)
      ::setenv("TZ", saved_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  // Empty means TZ was not set at all, in which case TearDown removes the variable; setting it to
  // an empty text would be a different state.
  std::optional<std::string> saved_;
};

TEST_F(ZoneTest, TimeStampToLocalDateTimeAndBack) {
  UseZone("CST-8");  // UTC+8 without daylight saving
  host::LocalDateTime t = AL::GetTime("0");
  EXPECT_EQ(t.year, 1970);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 8);
  EXPECT_EQ(t.dayOfWeek, 4);  // Thursday

  // Eight hours ahead moves 22:13:20 past midnight, to 06:13:20 on the 15th.
  t = AL::GetTime("1700000000");  // 2023-11-14 22:13:20 UTC
  EXPECT_EQ(t.year, 2023);
  EXPECT_EQ(t.month, 11);
  EXPECT_EQ(t.day, 15);
  EXPECT_EQ(t.hour, 6);
  EXPECT_EQ(t.minute, 13);
  EXPECT_EQ(t.second, 20);
  EXPECT_EQ(t.dayOfWeek, 3);
  // Days of the year count from 1: January to October 2023 have 304 days, and 304 + 15 = 319.
  EXPECT_EQ(t.dayOfYear, 319);
  EXPECT_EQ(AL::GetTimeStamp(t), 1700000000);

  // One day before the epoch: negative stamps must reach back across the year boundary.
  t = AL::GetTime("-86400");
  EXPECT_EQ(t.year, 1969);
  EXPECT_EQ(t.month, 12);
  EXPECT_EQ(t.day, 31);
  EXPECT_EQ(t.hour, 8);
}

TEST_F(ZoneTest, TimeStampTruncatesMillisecondsAndUsesTheEpochOffset) {
  UseZone("UTC0");
  host::LocalDateTime t = AL::GetTime("86400");
  EXPECT_EQ(t.day, 2);
  EXPECT_EQ(t.hour, 0);
  // 999 ms would round up to the next second, so an unchanged 86400 shows that the part is cut
  // off.
  t.millisecond = 999;
  EXPECT_EQ(AL::GetTimeStamp(t), 86400);
  UseZone("EST5EDT,M3.2.0,M11.1.0");
  // The offset is the one of 1970-01-01 (winter), even for a summer date.
  t = AL::GetTime("1688169600");  // 2023-07-01 00:00 UTC
  // Five hours back from midnight is 19:00 on June 30; with daylight saving it would be 20:00. The
  // way back uses the same offset, so the stamp survives the round trip.
  EXPECT_EQ(t.day, 30);
  EXPECT_EQ(t.hour, 19);
  EXPECT_EQ(AL::GetTimeStamp(t), 1688169600);
}

TEST(ALCommonUtilityTest, TimeStampTextErrors) {
  EXPECT_THROW(AL::GetTime("abc"), std::invalid_argument);
  EXPECT_THROW(AL::GetTime("12 "), std::invalid_argument);  // the zeros follow the space
  EXPECT_THROW(AL::GetTime("1.5"), std::invalid_argument);
  // At 10,000,000 ticks a second this is about 10^22, beyond 64 bits. The next two values do fit
  // as ticks and fail on the calendar range instead.
  EXPECT_THROW(AL::GetTime("999999999999999"), std::out_of_range);  // ticks overflow
  EXPECT_THROW(AL::GetTime("300000000000"), std::out_of_range);     // past the year 9999
  EXPECT_THROW(AL::GetTime("-70000000000"), std::out_of_range);     // before the year 1
}

}  // namespace
