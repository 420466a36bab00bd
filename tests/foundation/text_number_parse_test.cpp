/*
 * Checks how text becomes integers, floats and doubles, and how failures are reported. The parsers
 * come in three styles: one returns a status and writes to a target, one returns an optional, and
 * one throws. The two tables feed each text to the status style first and then check that other
 * styles agree. The separate tests cover type bounds, error messages and rounding that the tables
 * do not reach.
 */
#include "hybrid/foundation/text_number_parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace hybrid {
namespace {

using namespace std::string_literals;

// --- integers -------------------------------------------------------------

struct Int32Case {
  // Becomes the test name through the lambda at the end of the table, so it must be unique in the
  // suite and use only characters valid in a test name.
  const char* name;
  // A std::string and not a C string, so that embedded NULs count: "12\0\0"s has four characters,
  // where a C string would end after "12".
  std::string text;
  ParseStatus status;
  // Read just for rows with status Ok; failing rows put 0 here as filler.
  std::int32_t value;
};

class Int32ParseTest : public ::testing::TestWithParam<Int32Case> {};

TEST_P(Int32ParseTest, FollowsIntegerStyle) {
  const Int32Case& c = GetParam();
  // The start value must differ from every expected value in the table. Otherwise the check for an
  // untouched target could not tell a failed parse from one that wrote its result.
  std::int32_t v = 12345;
  EXPECT_EQ(ParseIntegerStatus(c.text, v), c.status);
  if (c.status == ParseStatus::Ok) {
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(TryParseInt32(c.text), c.value);
    EXPECT_EQ(ParseInt32(c.text), c.value);
  } else {
    EXPECT_EQ(v, 12345) << "a failed parse leaves the target alone";
    EXPECT_EQ(TryParseInt32(c.text), std::nullopt);
    // The throwing style keeps the two failures apart by exception type: out_of_range for a
    // well-formed number that does not fit, invalid_argument for malformed text. The optional
    // style merges both into nullopt.
    if (c.status == ParseStatus::Overflow) {
      EXPECT_THROW(ParseInt32(c.text), std::out_of_range);
    } else {
      EXPECT_THROW(ParseInt32(c.text), std::invalid_argument);
    }
  }
}

// White space may surround the number but not follow the sign, and NULs are accepted just at the
// very end, so "12\0 " fails. Overflow is judged by value and not by length: 22 characters of
// zeros and a 1 give 1. Scanning must go on after the value has grown too large, because
// "99999999999x" is a format error. Some literals are split in two, since a hex escape would
// otherwise swallow the digits after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Int32ParseTest,
    ::testing::Values(
        Int32Case{"Zero", "0", ParseStatus::Ok, 0},
        Int32Case{"Plain", "123", ParseStatus::Ok, 123},
        Int32Case{"Spaces", " 12 ", ParseStatus::Ok, 12},
        Int32Case{"TabsAndLineEnds", "\t\r\n12\r\n", ParseStatus::Ok, 12},
        Int32Case{"PlusSign", "+5", ParseStatus::Ok, 5},
        Int32Case{"MinusSign", "-5", ParseStatus::Ok, -5},
        Int32Case{"MinusZero", "-0", ParseStatus::Ok, 0},
        Int32Case{"LeadingZeros", "0000000000000000000001", ParseStatus::Ok, 1},
        Int32Case{"Max", "2147483647", ParseStatus::Ok, std::numeric_limits<std::int32_t>::max()},
        Int32Case{"Min", "-2147483648", ParseStatus::Ok, std::numeric_limits<std::int32_t>::min()},
        Int32Case{"TrailingNuls", "12\0\0"s, ParseStatus::Ok, 12},
        Int32Case{"AboveMax", "2147483648", ParseStatus::Overflow, 0},
        Int32Case{"BelowMin", "-2147483649", ParseStatus::Overflow, 0},
        Int32Case{"HugeDigits", "99999999999999999999999", ParseStatus::Overflow, 0},
        Int32Case{"FormatErrorWinsOverOverflow", "99999999999x", ParseStatus::Format, 0},
        Int32Case{"Empty", "", ParseStatus::Format, 0},
        Int32Case{"Blank", "   ", ParseStatus::Format, 0},
        Int32Case{"SignOnly", "-", ParseStatus::Format, 0},
        Int32Case{"BlankAfterSign", "- 5", ParseStatus::Format, 0},
        Int32Case{"TwoSigns", "+-5", ParseStatus::Format, 0},
        Int32Case{"TrailingSign", "5-", ParseStatus::Format, 0},
        Int32Case{"InnerBlank", "1 2", ParseStatus::Format, 0},
        Int32Case{"Decimal", "1.0", ParseStatus::Format, 0},
        Int32Case{"Exponent", "1e3", ParseStatus::Format, 0},
        Int32Case{"GroupSeparator", "1,000", ParseStatus::Format, 0},
        Int32Case{"Hex", "0x10", ParseStatus::Format, 0},
        Int32Case{"NoBreakSpaceIsNotNumberWhite", "\xC2\xA0" "12", ParseStatus::Format, 0},
        Int32Case{"FullWidthDigits", "\xEF\xBC\x91\xEF\xBC\x92", ParseStatus::Format, 0},
        Int32Case{"NulBeforeBlank", "12\0 "s, ParseStatus::Format, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The bounds differ by sign: 9223372036854775808 is accepted with a minus and refused without.
// 18446744073709551616 is 2^64, which a wrapping 64-bit accumulator would read as 0, so overflow
// has to be noticed while digits are added.
TEST(IntegerParseTest, Int64Bounds) {
  EXPECT_EQ(TryParseInt64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(TryParseInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(TryParseInt64("9223372036854775808"), std::nullopt);
  EXPECT_EQ(TryParseInt64("-9223372036854775809"), std::nullopt);
  EXPECT_EQ(TryParseInt64(" 2147483648 "), 2147483648LL);
  EXPECT_THROW(ParseInt64("18446744073709551616"), std::out_of_range);
}

// A minus sign is valid syntax for unsigned types too. "-1" is therefore an overflow and not a
// format error, while "-0" and "-000" are plain zero.
TEST(IntegerParseTest, UnsignedAcceptsMinusZeroOnly) {
  EXPECT_EQ(TryParseUInt32("-0"), 0u);
  EXPECT_EQ(TryParseUInt32("-000"), 0u);
  EXPECT_EQ(TryParseUInt32("4294967295"), 4294967295u);
  std::uint32_t v = 0;
  EXPECT_EQ(ParseIntegerStatus("-1", v), ParseStatus::Overflow);
  EXPECT_EQ(ParseIntegerStatus("4294967296", v), ParseStatus::Overflow);
  EXPECT_EQ(TryParseInteger<std::uint64_t>("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
}

// The limits are those of the requested type and not of a wider one used for the arithmetic: "128"
// fits an int but not an int8_t.
TEST(IntegerParseTest, NarrowTypesOverflowAtTheirOwnBounds) {
  EXPECT_EQ(TryParseInteger<std::int8_t>("-128"), std::int8_t{-128});
  EXPECT_EQ(TryParseInteger<std::int8_t>("128"), std::nullopt);
  EXPECT_EQ(TryParseInteger<std::uint16_t>("65535"), std::uint16_t{65535});
  EXPECT_THROW(ParseInteger<std::uint16_t>("65536"), std::out_of_range);
}

TEST(IntegerParseTest, ErrorMessagesAreTheRuntimeTexts) {
  try {
    ParseInt32("abc");
    // Reached only when nothing was thrown. An exception of another type passes the handler and
    // fails the test as well.
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Input string was not in a correct format.");
  }
  // 3000000000 fits 32 bits unsigned but not signed, and the message names the target type.
  try {
    ParseInt32("3000000000");
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Value was either too large or too small for an Int32.");
  }
}

// --- floating point ---------------------------------------------------------

struct FloatCase {
  const char* name;
  std::string text;
  ParseStatus status;
  // The literals are floats, so a row such as 0.1f expects the nearest float and not a rounded
  // double.
  float value;
};

class FloatParseTest : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatParseTest, FollowsFloatStyleWithThousands) {
  const FloatCase& c = GetParam();
  // Like the integer sentinel, 7 is the expected value of no row.
  float v = 7.0f;
  EXPECT_EQ(ParseFloatStatus(c.text, v), c.status);
  if (c.status == ParseStatus::Ok) {
    // NaN compares unequal to everything, itself included, so it needs its own check; its sign is
    // not tested.
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(v));
    } else {
      EXPECT_EQ(v, c.value);
      // 0.0f == -0.0f is true, so equality alone would miss a lost minus sign in "-0" or "-1e-50".
      EXPECT_EQ(std::signbit(v), std::signbit(c.value));
    }
  } else {
    EXPECT_EQ(v, 7.0f);
    EXPECT_EQ(TryParseFloat(c.text), std::nullopt);
  }
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Group separators are skipped without checking their spacing, so "0,5" reads as 05, which is 5,
// but they need a digit before them and may not follow the point. 16777217 lies halfway between
// the floats 16777216 and 16777218 and goes to the even one. Too small a value is a signed zero
// and no error, while too large a value is an overflow. Exponents beyond the int range must not
// wrap: with zero digits the result is 0, otherwise it overflows.
INSTANTIATE_TEST_SUITE_P(
    Cases, FloatParseTest,
    ::testing::Values(
        FloatCase{"Integer", "12", ParseStatus::Ok, 12.0f},
        FloatCase{"Spaces", " 12 ", ParseStatus::Ok, 12.0f},
        FloatCase{"Exponent", "1e3", ParseStatus::Ok, 1000.0f},
        FloatCase{"UpperExponentWithSign", "1E+3", ParseStatus::Ok, 1000.0f},
        FloatCase{"NegativeExponent", "25e-2", ParseStatus::Ok, 0.25f},
        FloatCase{"Fraction", "0.1", ParseStatus::Ok, 0.1f},
        FloatCase{"LeadingPoint", ".5", ParseStatus::Ok, 0.5f},
        FloatCase{"TrailingPoint", "5.", ParseStatus::Ok, 5.0f},
        FloatCase{"SignedLeadingPoint", "-.5", ParseStatus::Ok, -0.5f},
        FloatCase{"MinusZeroKeepsSign", "-0", ParseStatus::Ok, -0.0f},
        FloatCase{"Thousands", "1,000.5", ParseStatus::Ok, 1000.5f},
        FloatCase{"ThousandsAreNotChecked", "0,5", ParseStatus::Ok, 5.0f},
        FloatCase{"RoundsToNearestEven", "16777217", ParseStatus::Ok, 16777216.0f},
        FloatCase{"Max", "3.4028235e38", ParseStatus::Ok, std::numeric_limits<float>::max()},
        FloatCase{"TooSmallIsZero", "1e-50", ParseStatus::Ok, 0.0f},
        FloatCase{"TooSmallNegativeIsMinusZero", "-1e-50", ParseStatus::Ok, -0.0f},
        FloatCase{"ZeroWithHugeExponent", "0e99999999999", ParseStatus::Ok, 0.0f},
        FloatCase{"Infinity", "Infinity", ParseStatus::Ok, kInf},
        FloatCase{"NegativeInfinityAnyCase", " -infinity ", ParseStatus::Ok, -kInf},
        FloatCase{"PlusInfinity", "+Infinity", ParseStatus::Ok, kInf},
        FloatCase{"NaN", "NaN", ParseStatus::Ok, kNaN},
        FloatCase{"MinusNaN", "-nan", ParseStatus::Ok, kNaN},
        FloatCase{"AboveMax", "3.5e38", ParseStatus::Overflow, 0},
        FloatCase{"HugeExponent", "1e99999999999", ParseStatus::Overflow, 0},
        FloatCase{"Empty", "", ParseStatus::Format, 0},
        FloatCase{"PointOnly", ".", ParseStatus::Format, 0},
        FloatCase{"ExponentWithoutDigits", "1e", ParseStatus::Format, 0},
        FloatCase{"ExponentSignWithoutDigits", "1e+", ParseStatus::Format, 0},
        FloatCase{"ExponentOnly", "e3", ParseStatus::Format, 0},
        FloatCase{"GroupBeforeDigits", ",5", ParseStatus::Format, 0},
        FloatCase{"GroupAfterPoint", "1.000,5", ParseStatus::Format, 0},
        FloatCase{"TwoPoints", "1.5.5", ParseStatus::Format, 0},
        FloatCase{"InnerBlank", "1 000", ParseStatus::Format, 0},
        FloatCase{"ShortInfinity", "Inf", ParseStatus::Format, 0},
        FloatCase{"GroupThenBareExponent", "1,5e", ParseStatus::Format, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The smallest positive double is about 4.94e-324, so the border to zero is near 2.47e-324: 3e-324
// rounds up to it and 2e-324 rounds down to 0. The last check shows that float has its own limit,
// as 1e39 would fit a double.
TEST(DoubleParseTest, IsCorrectlyRoundedOverTheWholeRange) {
  EXPECT_EQ(TryParseDouble("0.1"), 0.1);
  EXPECT_EQ(TryParseDouble("1.7976931348623157e308"), std::numeric_limits<double>::max());
  EXPECT_EQ(TryParseDouble("4.9e-324"), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(TryParseDouble("3e-324"), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(TryParseDouble("2e-324"), 0.0);
  EXPECT_EQ(TryParseDouble("123456789012345678901234567890"), 1.2345678901234568e29);
  EXPECT_EQ(TryParseDouble("0.000000000000000000000000000001"), 1e-30);
  EXPECT_EQ(TryParseDouble("1.8e308"), std::nullopt);
  EXPECT_THROW(ParseDouble("1e309"), std::out_of_range);
  EXPECT_THROW(ParseDouble("1.2.3"), std::invalid_argument);
  EXPECT_THROW(ParseFloat("1e39"), std::out_of_range);
}

TEST(DoubleParseTest, VeryLongDigitTextsStillRoundCorrectly) {
  // 0.5 followed by 900 zeros and a 1 is just above one half ulp of 1 + 2^-53.
  std::string justAboveTie = "1.00000000000000011102230246251565404236316680908203125";
  // The digit that decides the rounding comes after 900 zeros. A parser that drops digits past
  // some length would see an exact tie and return 1 instead of the next double, 1 + 2^-52.
  justAboveTie += std::string(900, '0') + "1";
  EXPECT_EQ(TryParseDouble(justAboveTie), 1.0000000000000002);
  // The exact tie goes to the even neighbour, 1.
  EXPECT_EQ(TryParseDouble("1.00000000000000011102230246251565404236316680908203125"), 1.0);
}

}  // namespace
}  // namespace hybrid
