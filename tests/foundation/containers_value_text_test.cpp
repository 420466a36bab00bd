/*
 * Checks the conversion of values to text and back, and a value that is computed on first use.
 * ValueText and ParseText both return an optional, which is empty when the type has no text form
 * or the text does not fit the type. PreCacheData calls its function at the first read and answers
 * from its cache after that, unless a value is set.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "hybrid/foundation/containers/pre_cache_data.h"
#include "hybrid/foundation/containers/value_traits.h"

namespace {

using hybrid::detail::ParseText;
using hybrid::detail::ValueText;

enum class TextQuality { Low, High };

}  // namespace

namespace hybrid {
template <>
struct EnumNames<TextQuality> {
  static constexpr EnumEntry<TextQuality> entries[] = {{TextQuality::Low, "Low"}, {TextQuality::High, "High"}};
};
}  // namespace hybrid

namespace {

TEST(ValueText, StoredValueTexts) {
  EXPECT_EQ(*ValueText(0.1f), "0.1");
  EXPECT_EQ(*ValueText(1e20), "1E+20");
  EXPECT_EQ(*ValueText(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(*ValueText(true), "True");
  EXPECT_EQ(*ValueText(false), "False");
  EXPECT_EQ(*ValueText(-17), "-17");
  EXPECT_EQ(*ValueText(std::string("x")), "x");
  EXPECT_EQ(*ValueText(TextQuality::High), "High");
  // An empty optional does have a text, the empty string, which is not the same as the missing
  // result for a type that cannot be converted.
  EXPECT_EQ(*ValueText(std::optional<int>()), "");
  EXPECT_EQ(*ValueText(std::optional<int>(4)), "4");
  struct NoText {};
  EXPECT_EQ(ValueText(NoText{}), std::nullopt);
}

TEST(ParseText, PlainConversions) {
  EXPECT_EQ(ParseText<int>(" 42 "), 42);
  EXPECT_EQ(ParseText<int>("4.5"), std::nullopt);
  // Beyond the largest 32-bit int, 2147483647, so the text is refused and not clamped or wrapped.
  EXPECT_EQ(ParseText<int>("99999999999"), std::nullopt);
  EXPECT_EQ(ParseText<int>(""), std::nullopt);
  EXPECT_EQ(ParseText<bool>("true"), true);
  EXPECT_EQ(ParseText<bool>(" FALSE "), false);
  EXPECT_EQ(ParseText<bool>("1"), std::nullopt);
  EXPECT_EQ(ParseText<float>("0.1"), 0.1f);
  EXPECT_EQ(ParseText<double>("-Infinity"), -HUGE_VAL);
  EXPECT_EQ(ParseText<double>("abc"), std::nullopt);
  EXPECT_EQ(ParseText<TextQuality>("High"), TextQuality::High);
  EXPECT_EQ(ParseText<TextQuality>("Medium"), std::nullopt);
  // Spaces belong to a string and are kept, whereas the int and bool cases above ignore them
  // around the value.
  EXPECT_EQ(ParseText<std::string>(" as is "), " as is ");
  struct NoText {};
  EXPECT_FALSE(ParseText<NoText>("x").has_value());
  // Every float text reads back to the same value.
  for (float f : {0.1f, 1.0f / 3, 3.4e38f, 1.17549435e-38f, 16777217.0f, 7e-6f})
    EXPECT_EQ(ParseText<float>(*ValueText(f)), f) << *ValueText(f);
}

TEST(PreCacheData, ComputesOnceAndCaches) {
  int calls = 0;
  // The result depends on the number of calls: a second computation would give 20, so a broken
  // cache shows in the value as well as in the counter.
  hybrid::PreCacheData<int> value([&] { return ++calls * 10; });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(value.data(), 10);
  EXPECT_EQ(value.GetData(), 10);
  EXPECT_EQ(calls, 1);
  value.SetData(3);
  EXPECT_EQ(value.data(), 3);
  EXPECT_EQ(value.ToString(), "3");
  EXPECT_EQ(calls, 1);

  // Without a function the first read gives a default-constructed value.
  hybrid::PreCacheData<std::string> noDefault;
  EXPECT_EQ(noDefault.data(), "");
  noDefault.SetData("set");
  EXPECT_EQ(noDefault.ToString(), "set");
}

}  // namespace
