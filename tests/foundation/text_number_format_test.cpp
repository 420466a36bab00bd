/*
 * Pins the exact text that ToInvariantString gives for doubles, floats and integers, with no
 * format, with letter formats such as F2, and with custom pictures such as 0.00. Doubles and
 * 32-bit integers run through parameterised suites, where one table row is one test that formats
 * the value and compares the text. The remaining tests call the function directly, because they
 * depend on something a row cannot hold: the argument's own type, a call without a format, or an
 * expected exception.
 */
#include "hybrid/foundation/text_number_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace hybrid {
namespace {

// Rows are filled by position, so the field order matters. The value is a double, and a float put
// here would be widened before the call; float cases therefore have tests of their own below.
struct DoubleFormatCase {
  double value;
  // A letter with an optional precision is a standard format; other text is a custom picture. A
  // picture may have sections for positive, negative and zero, and the section is settled after
  // rounding: -0.001 under "0.0;(0.0);zero" rounds to 0.0 and prints "zero". Each comma that ends
  // the digits divides by 1000, so 1234567 under "0,," becomes 1.23 and prints "1".
  const char* format;
  // A negative double that rounds to zero keeps its minus sign here: -0.001 under F2 is "-0.00",
  // the same as -0.0.
  const char* expected;
};

// Holds no state. The four suites built on it need distinct prefixes, since a prefix is part of
// the test name.
class DoubleFormatTest : public ::testing::TestWithParam<DoubleFormatCase> {};

TEST_P(DoubleFormatTest, MatchesTheRuntimeText) {
  const DoubleFormatCase& c = GetParam();
  // The value and format are streamed because generated test names carry just an index, which
  // would not tell which row failed.
  EXPECT_EQ(ToInvariantString(c.value, c.format), c.expected) << c.value << " \"" << c.format << "\"";
}

// Fixed and grouped formats round the exact binary value; ties go to even.
INSTANTIATE_TEST_SUITE_P(
    Fixed, DoubleFormatTest,
    ::testing::Values(DoubleFormatCase{2.675, "F2", "2.67"},  // 2.67499999999999982236431605997495353221893310546875
                      DoubleFormatCase{1.005, "F2", "1.00"},  // 1.00499999999999989341858963598497211933135986328125
                      DoubleFormatCase{0.125, "F2", "0.12"},  // exact tie, even digit
                      DoubleFormatCase{0.375, "F2", "0.38"},  // exact tie, even digit
                      DoubleFormatCase{2.5, "F0", "2"}, DoubleFormatCase{3.5, "F0", "4"},
                      DoubleFormatCase{0.5, "F0", "0"}, DoubleFormatCase{0.0046, "F2", "0.00"},
                      DoubleFormatCase{0.005, "F2", "0.01"},  // 0.005000000000000000104...
                      DoubleFormatCase{1234.5678, "F2", "1234.57"}, DoubleFormatCase{123.456, "F", "123.46"},
                      DoubleFormatCase{0.0, "F2", "0.00"}, DoubleFormatCase{-0.0, "F2", "-0.00"},
                      DoubleFormatCase{-0.001, "F2", "-0.00"}, DoubleFormatCase{-1.25, "f1", "-1.2"},
                      DoubleFormatCase{1e20, "F2", "100000000000000000000.00"},
                      DoubleFormatCase{1e23, "F0", "99999999999999991611392"},
                      DoubleFormatCase{1536.0 / 1024, "F2", "1.50"}));

// Rounding comes before grouping: 999.95 under N1 carries to 1000.0 and so gains a separator.
// Without a precision N gives two decimals. P multiplies by 100 and adds a space and the percent
// sign, so 0.1234 under P1 is 12.34, then "12.3 %".
INSTANTIATE_TEST_SUITE_P(
    Grouped, DoubleFormatTest,
    ::testing::Values(DoubleFormatCase{1234567.891, "N1", "1,234,567.9"},
                      DoubleFormatCase{999.95, "N1", "1,000.0"},  // 999.950000000000045...
                      DoubleFormatCase{-1234.5, "N1", "-1,234.5"}, DoubleFormatCase{0.0, "N1", "0.0"},
                      DoubleFormatCase{100.0, "N1", "100.0"}, DoubleFormatCase{1000.0, "N1", "1,000.0"},
                      DoubleFormatCase{123456.0, "N1", "123,456.0"}, DoubleFormatCase{1234.0, "N0", "1,234"},
                      DoubleFormatCase{1234.5, "N", "1,234.50"}, DoubleFormatCase{0.5, "P0", "50 %"},
                      DoubleFormatCase{0.1234, "P1", "12.3 %"}, DoubleFormatCase{-0.5, "P0", "-50 %"}));

// E writes at least three exponent digits and defaults to six decimals. G counts significant
// digits and turns to exponent form when the integer part needs more of them than allowed: 12345
// has five digits, so G3 gives "1.23E+04", with two exponent digits. Small values switch too,
// between 0.0001234 and 0.00001234. Ties go to even, as in 1234.5 under G4, which is "1234". The
// case of the format letter carries over to the exponent letter.
INSTANTIATE_TEST_SUITE_P(
    ExponentAndGeneral, DoubleFormatTest,
    ::testing::Values(DoubleFormatCase{1234.5, "E2", "1.23E+003"}, DoubleFormatCase{-1234.5, "e3", "-1.234e+003"},
                      DoubleFormatCase{0.0, "E2", "0.00E+000"}, DoubleFormatCase{0.00012345, "E", "1.234500E-004"},
                      DoubleFormatCase{1234.5, "G4", "1234"}, DoubleFormatCase{12345.0, "G3", "1.23E+04"},
                      DoubleFormatCase{0.0001234, "G2", "0.00012"}, DoubleFormatCase{0.00001234, "g2", "1.2e-05"},
                      DoubleFormatCase{0.1, "R", "0.1"}, DoubleFormatCase{0.1, "G17", "0.10000000000000001"}));

// Custom formats take 15 significant digits, then round half away from zero.
INSTANTIATE_TEST_SUITE_P(
    Custom, DoubleFormatTest,
    ::testing::Values(
        DoubleFormatCase{2.675, "0.00", "2.68"}, DoubleFormatCase{1.005, "0.00", "1.01"},
        DoubleFormatCase{0.125, "0.00", "0.13"}, DoubleFormatCase{3.14159, "0.00", "3.14"},
        DoubleFormatCase{2.5, "0", "3"}, DoubleFormatCase{0.5, "0", "1"}, DoubleFormatCase{-0.5, "0", "-1"},
        DoubleFormatCase{0.0, "0.00", "0.00"}, DoubleFormatCase{-0.0, "0.00", "-0.00"},
        DoubleFormatCase{-0.001, "0.00", "-0.00"}, DoubleFormatCase{-1.5, "0.00", "-1.50"},
        DoubleFormatCase{-0.5, "0.0", "-0.5"}, DoubleFormatCase{12345.678, "0.00", "12345.68"},
        DoubleFormatCase{1e20, "0.00", "100000000000000000000.00"},
        DoubleFormatCase{0.5, "#.##", ".5"}, DoubleFormatCase{0.0, "#.##", ""},
        DoubleFormatCase{1.0, "0.##", "1"}, DoubleFormatCase{1234567.0, "#,##0", "1,234,567"},
        DoubleFormatCase{1234567.0, "0,,", "1"}, DoubleFormatCase{0.256, "0.0%", "25.6%"},
        DoubleFormatCase{1.5, "0.0 'sec'", "1.5 sec"}, DoubleFormatCase{12.0, "\\#0", "#12"},
        DoubleFormatCase{-5.0, "0;(0)", "(5)"}, DoubleFormatCase{0.0, "0;(0);zero", "zero"},
        DoubleFormatCase{-0.001, "0.0;(0.0);zero", "zero"}, DoubleFormatCase{-0.001, "+0.00;-0.00", "+0.00"}, DoubleFormatCase{1234.5, "0.0E+00", "1.2E+03"},
        DoubleFormatCase{0.00012, "0.0e0", "1.2e-4"},
        DoubleFormatCase{1.5, "0.00\xE7\xA7\x92", "1.50\xE7\xA7\x92"}));  // "秒" kept as text

// The default text uses the fewest digits that read back as the same double, so 0.1 stays "0.1"
// while 1.0 / 3 needs sixteen digits. The rows also fix where exponent form starts: 1e16 is
// written out and 1e17 is not, 0.0001 is written out and 0.00001 is not.
TEST(DoubleDefaultTextTest, IsShortestRoundTrip) {
  struct {
    double value;
    const char* expected;
  } cases[] = {
      {0.1, "0.1"},
      {1e20, "1E+20"},
      {1.5e-5, "1.5E-05"},
      {0.0001, "0.0001"},
      {0.00001, "1E-05"},
      {123.456, "123.456"},
      {100.0, "100"},
      {1.0 / 3, "0.3333333333333333"},
      {1e16, "10000000000000000"},
      {1e17, "1E+17"},
      {123456789012345680.0, "1.2345678901234568E+17"},
      {-60.0, "-60"},
      {0.0, "0"},
      {-0.0, "-0"},
      {5e-324, "5E-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157E+308"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToInvariantString(c.value), c.expected) << c.expected;
    // G without a precision must match the call without a format, unlike G17, which shows 0.1 as
    // 0.10000000000000001.
    EXPECT_EQ(ToInvariantString(c.value, "G"), c.expected) << c.expected;
  }
}

// Shortest is judged against neighbouring floats, so 1.0f / 3 stops after eight digits, where the
// double needs sixteen. Exponent form also starts sooner than for doubles: 1e8f is written out and
// 1e9f is not.
TEST(FloatFormatTest, DefaultTextIsShortestForTheFloatItself) {
  struct {
    float value;
    const char* expected;
  } cases[] = {
      {0.1f, "0.1"},          {1.0f / 3, "0.33333334"},     {16777216.0f, "16777216"},
      {1e8f, "100000000"},    {1e9f, "1E+09"},              {1e-5f, "1E-05"},
      {3.4028235e38f, "3.4028235E+38"}, {-0.0f, "-0"},      {2.5f, "2.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToInvariantString(c.value), c.expected) << c.expected;
}

TEST(FloatFormatTest, FormatsTheFloatValueNotItsDoubleNeighbour) {
  // 2.675f is 2.6749999523162841796875; 0.1f is 0.100000001490116119384765625.
  EXPECT_EQ(ToInvariantString(2.675f, "F2"), "2.67");
  // F10 works on the exact binary value, 0.10000000149..., and rounds its tenth decimal up.
  // Padding the shortest text "0.1" with zeros would give 0.1000000000 instead.
  EXPECT_EQ(ToInvariantString(0.1f, "F10"), "0.1000000015");
  // Custom formats take 7 significant digits for a float: 0.1000000.
  EXPECT_EQ(ToInvariantString(0.1f, "0.0000000000"), "0.1000000000");
  // Seven significant digits turn 2.675f into 2.675000, a tie that rounds away from zero to 2.68.
  // F2 above sees the exact value, just below the tie, and gives 2.67.
  EXPECT_EQ(ToInvariantString(2.675f, "0.00"), "2.68");
}

// NaN and the infinities have fixed texts, whether the format is a letter or a picture and whether
// the argument is a double or a float.
TEST(DoubleSpecialFormatTest, NonFiniteValuesIgnoreTheFormat) {
  EXPECT_EQ(ToInvariantString(std::numeric_limits<double>::quiet_NaN(), "F2"), "NaN");
  EXPECT_EQ(ToInvariantString(std::numeric_limits<double>::infinity(), "0.00"), "Infinity");
  EXPECT_EQ(ToInvariantString(-std::numeric_limits<float>::infinity(), "N1"), "-Infinity");
}

// X and D need an integer and Z is no known format letter. F1000 shows that a known letter is
// still refused when its precision is too large.
TEST(DoubleSpecialFormatTest, IntegerOnlyFormatsAreRejected) {
  EXPECT_THROW(ToInvariantString(1.5, "X2"), std::invalid_argument);
  EXPECT_THROW(ToInvariantString(1.5, "D"), std::invalid_argument);
  EXPECT_THROW(ToInvariantString(1.5, "Z"), std::invalid_argument);
  EXPECT_THROW(ToInvariantString(1.5, "F1000"), std::invalid_argument);
}

// The value is stored in 64 bits and narrowed by the test that uses it, so rows for
// Int32FormatTest must fit in 32 bits.
struct IntegerFormatCase {
  std::int64_t value;
  const char* format;
  const char* expected;
};

class Int32FormatTest : public ::testing::TestWithParam<IntegerFormatCase> {};

TEST_P(Int32FormatTest, MatchesTheRuntimeText) {
  const IntegerFormatCase& c = GetParam();
  // The cast selects the 32-bit form. Left as a 64-bit value, -1 under X would print sixteen F
  // digits instead of the eight expected.
  EXPECT_EQ(ToInvariantString(static_cast<std::int32_t>(c.value), c.format), c.expected)
      << c.value << " \"" << c.format << "\"";
}

// The precision of D and X is a minimum digit count that leaves the sign out: -5 under D3 is
// "-005", and 0x1234 under X2 keeps its four digits. Picture digits fill from the right, so 7
// under "0:00" is "0:07". Scaling -1 by "0," rounds to zero and drops the minus, unlike a double
// that rounds to zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, Int32FormatTest,
    ::testing::Values(
        IntegerFormatCase{0, "", "0"}, IntegerFormatCase{-5, "D3", "-005"}, IntegerFormatCase{42, "D", "42"},
        IntegerFormatCase{255, "X2", "FF"}, IntegerFormatCase{10, "X2", "0A"}, IntegerFormatCase{10, "x4", "000a"},
        IntegerFormatCase{0x1234, "X2", "1234"}, IntegerFormatCase{-1, "X", "FFFFFFFF"},
        IntegerFormatCase{-2147483647 - 1, "", "-2147483648"}, IntegerFormatCase{1234567, "N0", "1,234,567"},
        IntegerFormatCase{1234567, "N1", "1,234,567.0"}, IntegerFormatCase{-1234, "N1", "-1,234.0"},
        IntegerFormatCase{5, "F2", "5.00"}, IntegerFormatCase{12345, "G3", "1.23E+04"},
        IntegerFormatCase{12350, "G3", "1.24E+04"},  // integers round half away from zero
        IntegerFormatCase{1234, "E2", "1.23E+003"}, IntegerFormatCase{5, "00", "05"},
        IntegerFormatCase{123, "00", "123"}, IntegerFormatCase{7, "0:00", "0:07"},
        IntegerFormatCase{1234567, "#,##0", "1,234,567"}, IntegerFormatCase{-1, "0,", "0"},
        IntegerFormatCase{3, "P0", "300 %"}));

// Negative values print the bit pattern of their own type, so -1 has two, four or sixteen F digits
// by width. The 8-bit types must be treated as numbers and not as characters: 200 is 12 * 16 + 8,
// hence "C8".
TEST(IntegerFormatTest, HexShowsTheTwosComplementOfTheOwnWidth) {
  EXPECT_EQ(ToInvariantString(std::int8_t{-1}, "X2"), "FF");
  EXPECT_EQ(ToInvariantString(std::int16_t{-1}, "X"), "FFFF");
  EXPECT_EQ(ToInvariantString(std::uint8_t{200}, "X2"), "C8");
  EXPECT_EQ(ToInvariantString(std::int64_t{-1}, "X"), "FFFFFFFFFFFFFFFF");
}

// The magnitude of the lowest int64 is one more than the highest int64, so negating it as a signed
// value would overflow. The unsigned maximum in turn does not fit a signed type.
TEST(IntegerFormatTest, SixtyFourBitBounds) {
  EXPECT_EQ(ToInvariantString(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(ToInvariantString(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(ToInvariantString(std::numeric_limits<std::int64_t>::min(), "N0"), "-9,223,372,036,854,775,808");
}

// The same letter is valid for a double, as the 0.1 row shows, so whether it is accepted depends
// on the argument type.
TEST(IntegerFormatTest, RoundTripFormatIsForFloatingPointOnly) {
  EXPECT_THROW(ToInvariantString(5, "R"), std::invalid_argument);
}

}  // namespace
}  // namespace hybrid
