// TCFC's general helpers: flags, packing, MD5 text, display widths, month and
// day stepping, smoothing steps and the colour and vector parsers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hybrid/foundation/log/tcfc_helpers.h"
#include "hybrid/foundation/log/tck.h"

namespace log_test {

namespace TCFC = hybrid::TCFC;

// High is the top bit of the unsigned 32-bit base, so the enum forms of the flag helpers are also
// tried with a value that no positive int can hold.
enum class EM_Bits : std::uint32_t { None = 0, A = 1, B = 2, C = 4, High = 0x80000000u };

TEST(TcfcHelpersTest, FlagsTestSetAndClearBits) {
  EXPECT_TRUE(TCFC::HasFlag(0b1011, 0b0011));
  // HasFlag wants every bit of the mask and ItrFlag is content with one. 0b1001 shares only bit 0
  // with 0b0011, so it fails here and passes ItrFlag below.
  EXPECT_FALSE(TCFC::HasFlag(0b1001, 0b0011));
  // A zero mask asks for nothing, so HasFlag holds for whatever value it is given.
  EXPECT_TRUE(TCFC::HasFlag(5, 0));
  EXPECT_TRUE(TCFC::ItrFlag(0b1001, 0b0011));
  EXPECT_FALSE(TCFC::ItrFlag(0b1000, 0b0011));
  EXPECT_EQ(TCFC::SetFlag(0b1000, 0b0011), 0b1011);
  EXPECT_EQ(TCFC::ClsFlag(0b1011, 0b0010), 0b1001);
  // Clearing bit 0 of -1 leaves the other bits set, sign included, which reads as -2.
  EXPECT_EQ(TCFC::ClsFlag(-1, 1), -2);

  EM_Bits e = EM_Bits::A;
  // The pointer forms change the variable in place, while the value forms above leave their
  // argument alone and return the result.
  TCFC::SetFlag(&e, EM_Bits::High);
  EXPECT_TRUE(TCFC::HasFlag(e, EM_Bits::High));
  EXPECT_TRUE(TCFC::ItrFlag(e, EM_Bits::A));
  TCFC::ClsFlag(&e, EM_Bits::A);
  EXPECT_EQ(e, EM_Bits::High);
  std::int64_t wide = 0;
  // Bit 40 lies outside 32 bits, so it would be lost if the helper narrowed the value or the flag
  // to int on the way.
  TCFC::SetFlag(&wide, std::int64_t{1} << 40);
  EXPECT_EQ(wide, std::int64_t{1} << 40);
}

TEST(TcfcHelpersTest, Make64PacksHighAndUnsignedLowHalves) {
  EXPECT_EQ(TCFC::Make64(1, 2), (std::int64_t{1} << 32) | 2);
  // The low half goes in as unsigned: -1 becomes 0xFFFFFFFF and the high half stays 0. With sign
  // extension its upper ones would overwrite the high half and the result would be -1.
  EXPECT_EQ(TCFC::Make64(0, -1), std::int64_t{0xFFFFFFFF});
  EXPECT_EQ(TCFC::Make64(-1, -1), -1);
  // The pairs mix signs and take in both int limits, because a negative low half is where packing
  // and splitting could disturb the high half.
  for (auto [h, l] : std::vector<std::pair<int, int>>{{0, 0}, {7, -7}, {-5, 123456}, {INT32_MIN, INT32_MAX}}) {
    std::int64_t v = TCFC::Make64(h, l);
    EXPECT_EQ(TCFC::Split32H(v), h);
    EXPECT_EQ(TCFC::Split32L(v), l);
  }
}

TEST(TcfcHelpersTest, Md5TextIsOfTheUtf8Bytes) {
  EXPECT_EQ(TCFC::getMD5Str(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(TCFC::getMD5Str("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // One character but three bytes in UTF-8, so this digest would come out differently if the text
  // were hashed as UTF-16 units.
  EXPECT_EQ(TCFC::getMD5Str("\u4E2D"), "aed1dfbc31703955e64806b799b67645");
}

TEST(TcfcHelpersTest, DisplayWidthCountsUtf16Units) {
  EXPECT_EQ(TCFC::CalculateByteCount(std::string_view("")), 0);
  // The letter counts 1 and U+4E2D, being 256 or above, counts 2, which makes 3.
  EXPECT_EQ(TCFC::CalculateByteCount(std::string_view("a\u4E2D")), 3);
  EXPECT_EQ(TCFC::CalculateByteCount(std::string_view("\u00E9\u00FF\u0100")), 4);  // below 256 counts 1
  EXPECT_EQ(TCFC::CalculateByteCount(std::string_view("\U0001F600")), 4);           // two units
}

TEST(TcfcHelpersTest, TerminatedBufferLengthIsTheFirstEvenDoubleZero) {
  // The scan looks at byte pairs from even offsets. The pairs at 0 and 2 hold a letter and the
  // pair at 4 is the first with two zeros, so the length is 4 and the 'c' behind it is not
  // reached.
  const std::vector<std::uint8_t> text = {'a', 0, 'b', 0, 0, 0, 'c', 0};
  EXPECT_EQ(TCFC::CalculateByteCount(text), 4);
  const std::vector<std::uint8_t> odd = {'a', 0, 0, 0x4E, 0, 0};  // zeros at odd 1..2 do not count
  EXPECT_EQ(TCFC::CalculateByteCount(odd), 4);
  // Without a terminator the answer is the whole length, and an odd last byte is counted too.
  const std::vector<std::uint8_t> none = {'a', 0, 'b'};
  EXPECT_EQ(TCFC::CalculateByteCount(none), 3);
  EXPECT_EQ(TCFC::CalculateByteCount(std::vector<std::uint8_t>{}), 0);

  // The arguments are a start and a length, and the answer counts from the start: the zero pair at
  // offset 4 is 2 bytes after offset 2.
  EXPECT_EQ(TCFC::CalculateByteCount(text, 2, 6), 2);
  EXPECT_EQ(TCFC::CalculateByteCount(text, 6, 2), 2);   // no terminator: the length
  EXPECT_EQ(TCFC::CalculateByteCount(text, 4, 4), 0);
  // Only two bytes remain from offset 6, yet the answer is the requested 10, not the number of
  // bytes found there.
  EXPECT_EQ(TCFC::CalculateByteCount(text, 6, 10), 10);  // range past the end is clipped
}

TEST(TcfcHelpersTest, ByteSubstringKeepsTheLongestPrefixThatFits) {
  // The cut is a display width as CalculateByteCount measures it, not a number of characters or of
  // UTF-8 bytes.
  struct Case {
    const char* text;
    int cut;
    const char* expected;
  };
  // A character that does not fit whole ends the prefix. In the "a", U+4E2D, "b" row with cut 2,
  // the letter uses 1 and the wide character would reach 3, so the result is "a"; the "b" is not
  // pulled forward although it would fit. The U+1F600 rows show that a surrogate pair, width 4, is
  // not split at 3. A zero or negative cut gives an empty text.
  const Case cases[] = {
      {"ab", 1, "a"},
      {"\u4E2Da", 1, ""},
      {"\u4E2Da", 2, "\u4E2D"},
      {"\u4E2Da", 3, "\u4E2Da"},
      {"a\u4E2Db", 2, "a"},
      {"abc", 0, ""},
      {"abc", -3, ""},
      {"abc", 99, "abc"},
      {"\U0001F600x", 3, ""},
      {"\U0001F600x", 4, "\U0001F600"},
  };
  for (const Case& c : cases) EXPECT_EQ(TCFC::CalculateByteSubstring(c.text, c.cut), c.expected) << c.text << " " << c.cut;
}

TEST(TcfcHelpersTest, MonthAndDayStepCrossYearsAndMonths) {
  // A start date, the direction of the step (true is forward) and the date expected after it.
  struct Day {
    int y, m, d;
    bool next;
    int ey, em, ed;
  };
  // The rows cover both ends of February under the Gregorian leap rule: 1900 is divisible by 100
  // but not by 400 and has 28 days, while 2000 has 29.
  const Day days[] = {
      {2024, 2, 28, true, 2024, 2, 29},   {2024, 2, 29, true, 2024, 3, 1},  {2023, 2, 28, true, 2023, 3, 1},
      {2024, 12, 31, true, 2025, 1, 1},   {2025, 1, 1, false, 2024, 12, 31}, {2024, 3, 1, false, 2024, 2, 29},
      {1900, 3, 1, false, 1900, 2, 28},   {2000, 3, 1, false, 2000, 2, 29},  {2024, 4, 30, true, 2024, 5, 1},
  };
  for (const Day& c : days) {
    // The step writes its result back through its arguments, so it works on copies and the row
    // stays intact for the failure message.
    int y = c.y, m = c.m, d = c.d;
    TCFC::TimeTurnDay(y, m, d, c.next);
    EXPECT_EQ(std::vector<int>({y, m, d}), std::vector<int>({c.ey, c.em, c.ed})) << c.y << "-" << c.m << "-" << c.d;
  }
  int y = 2024, m = 12;
  TCFC::TimeTurnMonth(y, m, true);
  EXPECT_EQ(std::vector<int>({y, m}), std::vector<int>({2025, 1}));
  TCFC::TimeTurnMonth(y, m, false);
  EXPECT_EQ(std::vector<int>({y, m}), std::vector<int>({2024, 12}));
  y = 2024, m = 1;
  TCFC::TimeTurnMonth(y, m, false);
  EXPECT_EQ(std::vector<int>({y, m}), std::vector<int>({2023, 12}));
}

TEST(TcfcHelpersTest, DateStepsCheckTheirInputsAndLeaveThemAlone) {
  // 2023 is not a leap year, so 29 February is refused. The comparison after the throw shows that
  // the check comes before any of the three values is changed.
  int y = 2023, m = 2, d = 29;
  EXPECT_THROW(TCFC::TimeTurnDay(y, m, d, true), hybrid::CheckError);
  EXPECT_EQ(std::vector<int>({y, m, d}), std::vector<int>({2023, 2, 29}));
  y = 0, m = 1, d = 1;
  EXPECT_THROW(TCFC::TimeTurnDay(y, m, d, true), hybrid::CheckError);
  y = 2024, m = 13;
  // Month 13 is refused even though a step forward from 12 would wrap to January: the input has to
  // be a real month before the step.
  EXPECT_THROW(TCFC::TimeTurnMonth(y, m, true), hybrid::CheckError);
  EXPECT_EQ(m, 13);
  y = 2024, m = 0;
  EXPECT_THROW(TCFC::TimeTurnMonth(y, m, false), hybrid::CheckError);
}

TEST(TcfcHelpersTest, MonthIdsRoundTrip) {
  // The id is year * 100 + month, so 2024 and 3 give 202403, and year 7 with month 1 gives 701
  // without padding.
  EXPECT_EQ(TCFC::MonthToID(2024, 3), 202403);
  EXPECT_EQ(TCFC::MonthToID(2024, 12), 202412);
  EXPECT_EQ(TCFC::MonthToID(7, 1), 701);
  // Year and month are each acceptable here, but 99999999 * 100 + 1 does not fit an int. That is
  // reported as out_of_range, not as the CheckError used for bad inputs.
  EXPECT_THROW(TCFC::MonthToID(99999999, 1), std::out_of_range);
  int y = 0, m = 0;
  EXPECT_TRUE(TCFC::IDToMonth(202403, y, m));
  EXPECT_EQ(y, 2024);
  EXPECT_EQ(m, 3);
  EXPECT_TRUE(TCFC::IDToMonth(701, y, m));
  EXPECT_EQ(y, 7);
  EXPECT_EQ(m, 1);
  EXPECT_FALSE(TCFC::IDToMonth(12, y, m));  // no year digits
  EXPECT_FALSE(TCFC::IDToMonth(5, y, m));
}

// The month ids take what the other date helpers take: a year above 0 and a
// month 1 to 12. MonthToID fails its check otherwise (instead of forming
// 2024123 from month 123, or -503 from year -5); IDToMonth answers false.
TEST(TcfcHelpersTest, MonthIdsCheckTheirInputs) {
  for (const auto& [y, m] : std::vector<std::pair<int, int>>{{2024, 0}, {2024, 13}, {2024, 123}, {2024, -1},
                                                             {0, 3}, {-5, 3}}) {
    EXPECT_THROW(TCFC::MonthToID(y, m), hybrid::CheckError) << y << "-" << m;
  }
  // Each id fails on its month or its year: 202413 has month 13, and 100 splits into year 1 and
  // month 0. The 7s are markers that prove a refused id leaves both outputs untouched.
  for (int id : {202400, 202413, 202499, 100, -1203, -202403, 0}) {
    int y = 7, m = 7;
    EXPECT_FALSE(TCFC::IDToMonth(id, y, m)) << id;
    EXPECT_EQ(y, 7) << id;
    EXPECT_EQ(m, 7) << id;
  }
  int y = 0, m = 0;
  // Two digits are always the month, so 112 is year 1 and month 12, not year 11 and month 2.
  EXPECT_TRUE(TCFC::IDToMonth(112, y, m));
  EXPECT_EQ(y, 1);
  EXPECT_EQ(m, 12);
  EXPECT_EQ(TCFC::MonthToID(1, 12), 112);
}

TEST(TcfcHelpersTest, SmoothingStepsApproachAndSnap) {
  // The arguments are current value, target, speed, fErro and elapsed time. Speed 2 times 0.25
  // gives a factor of 0.5, which covers half of the distance from 0 to 10.
  EXPECT_FLOAT_EQ(TCFC::FloatUpdate(0, 10, 2, 0.01f, 0.25f), 5);
  EXPECT_FLOAT_EQ(TCFC::FloatUpdate(0, 10, 2, 0.01f, 5), 10);      // factor capped at 1
  // The step alone would reach only 9.91, but that is within 0.5 of the target, so the target
  // itself is returned.
  EXPECT_FLOAT_EQ(TCFC::FloatUpdate(9.9f, 10, 1, 0.5f, 0.1f), 10);  // within fErro snaps
  EXPECT_DOUBLE_EQ(TCFC::FPUpdate(0, -8, 1, 0.01, 0.5), -4);

  // The Line forms move by a fixed speed * time instead of a share of the distance: 3 * 1 towards
  // the target, whichever side it is on.
  EXPECT_FLOAT_EQ(TCFC::FloatUpdateLine(0, 10, 3, 0.01f, 1), 3);
  EXPECT_FLOAT_EQ(TCFC::FloatUpdateLine(0, -10, 3, 0.01f, 1), -3);
  EXPECT_FLOAT_EQ(TCFC::FloatUpdateLine(9, 10, 3, 0.01f, 1), 10);   // no overshoot
  // The step lands on 3, which is 7 away from 10 and so inside the 7.5 tolerance, and the value
  // jumps to the target.
  EXPECT_FLOAT_EQ(TCFC::FloatUpdateLine(0, 10, 3, 7.5f, 1), 10);    // lands within fErro
  EXPECT_DOUBLE_EQ(TCFC::FPUpdateLine(5, 0, 1, 0.01, 2), 3);

  host::Vector3 v = TCFC::Vector3Update({0, 0, 0}, {4, 8, 0}, 1, 0.1f, 0.5f);
  EXPECT_EQ(v, (host::Vector3{2, 4, 0}));
  // The half step lands 0.05 from the target, inside the plain tolerance of 0.1, so this form
  // snaps where TSVector3Update with the same numbers does not.
  EXPECT_EQ(TCFC::Vector3Update({0, 0, 0}, {0.1f, 0, 0}, 1, 0.1f, 0.5f), (host::Vector3{0.1f, 0, 0}));
  // Distance 0.05 after the step: below fErro (0.1) but not below fErro squared (0.01).
  EXPECT_EQ(TCFC::TSVector3Update({0, 0, 0}, {0.1f, 0, 0}, 1, 0.1f, 0.5f), (host::Vector3{0.05f, 0, 0}));
  // With fErro 0.5 the squared limit is 0.25, and the remaining 0.05 is below it, so now this form
  // snaps as well.
  EXPECT_EQ(TCFC::TSVector3Update({0, 0, 0}, {0.1f, 0, 0}, 1, 0.5f, 0.5f), (host::Vector3{0.1f, 0, 0}));
}

TEST(TcfcHelpersTest, SmoothingWithoutARunningFrameLoopUsesNoTime) {
  // With the time argument left out, the helper takes the frame time, which is zero here. The
  // factor is 2 * 0, so the value stays at 1.
  EXPECT_FLOAT_EQ(TCFC::FloatUpdate(1, 10, 2, 0.01f), 1);
}

TEST(TcfcHelpersTest, SubstringCountIsNonOverlapping) {
  // The search goes on behind each match, finding "aa" at 0 and 2. Counting overlaps would give 3.
  EXPECT_EQ(TCFC::GetSubstringCount("aaaa", "aa"), 2);
  EXPECT_EQ(TCFC::GetSubstringCount("a,b,,c", ","), 3);
  EXPECT_EQ(TCFC::GetSubstringCount("abc", "x"), 0);
  // An empty search text counts as 0, not as a match at every position.
  EXPECT_EQ(TCFC::GetSubstringCount("abc", ""), 0);
}

TEST(TcfcHelpersTest, ColourAndVectorParsersNeedExactlyTheirNumbers) {
  EXPECT_EQ(TCFC::StrToColor("0.5,0.25,1,0"), (host::Color{0.5f, 0.25f, 1, 0}));
  // Spaces around the numbers are accepted, and components above 1 are kept without clamping.
  EXPECT_EQ(TCFC::StrToColor(" 1 , 2 ,3,4"), (host::Color{1, 2, 3, 4}));
  // A colour text that does not parse gives opaque black, while the vector parsers below fall back
  // to zeros. Callers cannot tell that fallback from a text that really spells those values.
  EXPECT_EQ(TCFC::StrToColor("1,1,1"), (host::Color{0, 0, 0, 1}));
  EXPECT_EQ(TCFC::StrToColor("1,1,1,x"), (host::Color{0, 0, 0, 1}));
  EXPECT_EQ(TCFC::StrToColor("1,1,1,1,1"), (host::Color{0, 0, 0, 1}));
  EXPECT_EQ(TCFC::StrToVector3("1,-2.5,3e2"), (host::Vector3{1, -2.5f, 300}));
  EXPECT_EQ(TCFC::StrToVector3("1,2"), (host::Vector3{}));
  EXPECT_EQ(TCFC::StrToVector3(""), (host::Vector3{}));
  EXPECT_EQ(TCFC::StrToVector2("4,5"), (host::Vector2{4, 5}));
  EXPECT_EQ(TCFC::StrToVector2("4,5,6"), (host::Vector2{}));
  // The trailing comma leaves an empty second part. It is not read as 0, so the 4 is dropped too.
  EXPECT_EQ(TCFC::StrToVector2("4,"), (host::Vector2{}));
}

}  // namespace log_test
