/*
 * Checks converting enumerations to and from text through name tables that specialise a template
 * for each type. The sample types differ in signedness, width, flag behaviour and names that
 * differ only by case, so each brings out its own rule. Parsing accepts a single number or a
 * comma-separated list of names, whose values are combined with bitwise or. TryParseEnum returns
 * an empty optional on failure, while ParseEnum throws a type that tells overflow from bad text.
 */
#include "hybrid/foundation/text_enum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace text_enum_sample {

// Powers of two without the flags marker: name lists still combine when parsed, but a combined
// value prints as a number.
enum class Color { Red = 1, Green = 2, Blue = 4 };
// The unsigned byte limits numbers to 0 through 255. ReadWrite equals Read and Write together, so
// one value has both a name of its own and a split into parts.
enum class Access : std::uint8_t { None = 0, Read = 1, Write = 2, ReadWrite = 3, Exec = 4 };
// A signed byte, so negative numbers down to -128 are valid here.
enum class Step : std::int8_t { Back = -1, Stay = 0, Forward = 1 };
// The names differ only in case, and the one with the lower value is declared second, so a
// case-insensitive lookup reveals whether value order or declaration order decides.
enum class Cased { Upper = 2, upper = 1 };

}  // namespace text_enum_sample

namespace hybrid {

template <>
struct EnumNames<text_enum_sample::Color> {
  static constexpr EnumEntry<text_enum_sample::Color> entries[] = {
      {text_enum_sample::Color::Red, "Red"},
      {text_enum_sample::Color::Green, "Green"},
      {text_enum_sample::Color::Blue, "Blue"},
  };
};

template <>
struct EnumNames<text_enum_sample::Access> {
  // Declared out of value order on purpose: lookups go by value order.
  static constexpr EnumEntry<text_enum_sample::Access> entries[] = {
      {text_enum_sample::Access::ReadWrite, "ReadWrite"}, {text_enum_sample::Access::Exec, "Exec"},
      {text_enum_sample::Access::None, "None"},           {text_enum_sample::Access::Read, "Read"},
      {text_enum_sample::Access::Write, "Write"},
  };
  // Lets EnumToString split a value without its own name into named parts; the tables without this
  // member print such values as numbers.
  static constexpr bool flags = true;
};

template <>
struct EnumNames<text_enum_sample::Step> {
  static constexpr EnumEntry<text_enum_sample::Step> entries[] = {
      {text_enum_sample::Step::Back, "Back"},
      {text_enum_sample::Step::Stay, "Stay"},
      {text_enum_sample::Step::Forward, "Forward"},
  };
};

template <>
struct EnumNames<text_enum_sample::Cased> {
  static constexpr EnumEntry<text_enum_sample::Cased> entries[] = {
      {text_enum_sample::Cased::Upper, "Upper"},
      {text_enum_sample::Cased::upper, "upper"},
  };
};

namespace {

using text_enum_sample::Access;
using text_enum_sample::Color;
using text_enum_sample::Step;

struct ColorCase {
  const char* name;
  const char* text;
  bool ignoreCase;
  // Picks the branch of the test: Ok compares the value, Overflow expects out_of_range, and Format
  // expects invalid_argument.
  ParseStatus status;
  // Compared only when the status is Ok; the failing rows just hold 0.
  int value;
};

class ColorParseTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ColorParseTest, ParsesNamesAndNumbers) {
  const ColorCase& c = GetParam();
  std::optional<Color> got = TryParseEnum<Color>(c.text, c.ignoreCase);
  if (c.status == ParseStatus::Ok) {
    // Must stop the test on failure, because the next line dereferences the optional.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(static_cast<int>(*got), c.value);
    EXPECT_EQ(ParseEnum<Color>(c.text, c.ignoreCase), static_cast<Color>(c.value));
  } else {
    EXPECT_FALSE(got.has_value());
    if (c.status == ParseStatus::Overflow) {
      EXPECT_THROW(ParseEnum<Color>(c.text, c.ignoreCase), std::out_of_range);
    } else {
      EXPECT_THROW(ParseEnum<Color>(c.text, c.ignoreCase), std::invalid_argument);
    }
  }
}

// Red,Blue gives 1 | 4 = 5. A lone number need not be a defined value, so 7 and -1 pass, but the
// pieces of a list must be names, so 1,2 fails. 2147483648 is one more than a 32-bit int can hold,
// and so it is an overflow and not a format error.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColorParseTest,
    ::testing::Values(ColorCase{"Name", "Red", false, ParseStatus::Ok, 1},
                      ColorCase{"CaseSensitiveByDefault", "red", false, ParseStatus::Format, 0},
                      ColorCase{"IgnoreCase", "rED", true, ParseStatus::Ok, 1},
                      ColorCase{"SurroundingBlanks", " \tGreen  ", false, ParseStatus::Ok, 2},
                      ColorCase{"DefinedNumber", "2", false, ParseStatus::Ok, 2},
                      ColorCase{"UndefinedNumber", "7", false, ParseStatus::Ok, 7},
                      ColorCase{"NegativeNumber", "-1", false, ParseStatus::Ok, -1},
                      ColorCase{"SignedNumberWithBlanks", "  +3 ", false, ParseStatus::Ok, 3},
                      ColorCase{"CommaList", "Red,Blue", false, ParseStatus::Ok, 5},
                      ColorCase{"CommaListWithBlanks", "Red , Blue", false, ParseStatus::Ok, 5},
                      ColorCase{"TrailingComma", "Red,", false, ParseStatus::Format, 0},
                      ColorCase{"LeadingComma", ",Red", false, ParseStatus::Format, 0},
                      ColorCase{"EmptyPiece", "Red,,Blue", false, ParseStatus::Format, 0},
                      ColorCase{"Empty", "", false, ParseStatus::Format, 0},
                      ColorCase{"Blank", "   ", false, ParseStatus::Format, 0},
                      ColorCase{"UnknownName", "Purple", false, ParseStatus::Format, 0},
                      ColorCase{"NumberWithJunk", "1x", false, ParseStatus::Format, 0},
                      ColorCase{"BlankAfterSign", "- 1", false, ParseStatus::Format, 0},
                      ColorCase{"NumberList", "1,2", false, ParseStatus::Format, 0},
                      ColorCase{"Overflow", "2147483648", false, ParseStatus::Overflow, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EnumParseTest, NumbersAreCheckedAgainstTheUnderlyingType) {
  EXPECT_EQ(TryParseEnum<Access>("255"), static_cast<Access>(255));
  EXPECT_EQ(TryParseEnum<Access>("256"), std::nullopt);
  EXPECT_EQ(TryParseEnum<Access>("-1"), std::nullopt);
  // A minus sign is not rejected as such for an unsigned type; only the resulting value has to
  // fit, and minus zero is zero.
  EXPECT_EQ(TryParseEnum<Access>("-0"), Access::None);
  EXPECT_EQ(TryParseEnum<Step>("-1"), Step::Back);
  EXPECT_EQ(TryParseEnum<Step>("-128"), static_cast<Step>(-128));
  EXPECT_THROW(ParseEnum<Step>("128"), std::out_of_range);
}

TEST(EnumParseTest, FlagNamesAreCombined) {
  EXPECT_EQ(TryParseEnum<Access>("Read, Write"), Access::ReadWrite);
  // 1 | 4 = 5 has no name of its own but is still returned.
  EXPECT_EQ(TryParseEnum<Access>("Read,Exec"), static_cast<Access>(5));
  EXPECT_EQ(TryParseEnum<Access>("exec, READ", true), static_cast<Access>(5));
}

TEST(EnumParseTest, IgnoreCaseTakesTheLowestValueFirst) {
  EXPECT_EQ(TryParseEnum<text_enum_sample::Cased>("Upper"), text_enum_sample::Cased::Upper);
  EXPECT_EQ(TryParseEnum<text_enum_sample::Cased>("upper"), text_enum_sample::Cased::upper);
  // The text matches both names once case is ignored; upper has value 1 and Upper has 2, so the
  // lower value wins.
  EXPECT_EQ(TryParseEnum<text_enum_sample::Cased>("UPPER", true), text_enum_sample::Cased::upper);
}

TEST(EnumParseTest, FailureMessagesNameTheText) {
  try {
    ParseEnum<Color>("Purple");
    // Reached only if the call above did not throw.
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Requested value 'Purple' was not found.");
  }
  try {
    ParseEnum<Color>(" ");
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Must specify valid information for parsing in the string.");
  }
}

TEST(EnumToStringTest, PlainEnumerationsPrintNameOrNumber) {
  EXPECT_EQ(EnumToString(Color::Blue), "Blue");
  // 3 would be Red and Green together, but this type is not marked as flags and so prints the
  // number.
  EXPECT_EQ(EnumToString(static_cast<Color>(3)), "3");
  EXPECT_EQ(EnumToString(static_cast<Color>(-7)), "-7");
  EXPECT_EQ(EnumToString(Step::Back), "Back");
  EXPECT_EQ(EnumToString(static_cast<Step>(-5)), "-5");
  EXPECT_EQ(EnumName(Color::Green), "Green");
  EXPECT_EQ(EnumName(static_cast<Color>(3)), std::nullopt);
  EXPECT_TRUE(IsEnumDefined(Color::Red));
  EXPECT_FALSE(IsEnumDefined(static_cast<Color>(0)));
}

TEST(EnumToStringTest, FlagsPrintTheirParts) {
  EXPECT_EQ(EnumToString(Access::None), "None");
  EXPECT_EQ(EnumToString(Access::ReadWrite), "ReadWrite");  // its own name wins
  // 5 is 1 + 4, and the parts are listed in ascending order of value.
  EXPECT_EQ(EnumToString(static_cast<Access>(5)), "Read, Exec");
  // ReadWrite covers 3 of the 7 and is preferred to Read and Write separately; the remaining 4 is
  // Exec.
  EXPECT_EQ(EnumToString(static_cast<Access>(7)), "ReadWrite, Exec");
  EXPECT_EQ(EnumToString(static_cast<Access>(8)), "8");  // a bit without a name
  // 9 is 8 + 1. Since 8 has no name, the whole value falls back to a number instead of printing
  // Read for part of it.
  EXPECT_EQ(EnumToString(static_cast<Access>(9)), "9");
}

TEST(EnumToStringTest, PrintedTextParsesBack) {
  // 0 through 7 covers every combination of the three named bits, so both single names and lists
  // joined by a comma and a blank are parsed back.
  for (int v = 0; v < 8; ++v) {
    const auto a = static_cast<Access>(v);
    EXPECT_EQ(TryParseEnum<Access>(EnumToString(a)), a) << v;
  }
}

}  // namespace
}  // namespace hybrid
