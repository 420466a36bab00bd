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

TEST(ValueText, Numbers) {
  struct Case {
    double value;
    bool asFloat;
    const char* text;
  };
  const Case cases[] = {
      {0.1, true, "0.1"},          {1.5, false, "1.5"},         {100, false, "100"},
      {1e20, false, "1E+20"},      {1e-7, false, "1E-07"},      {0.0001, false, "0.0001"},
      {123456789, false, "123456789"}, {1e7, true, "1E+07"},    {-2.25, true, "-2.25"},
      {0, false, "0"},             {1.0 / 3, false, "0.3333333333333333"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto text = c.asFloat ? ValueText(static_cast<float>(c.value)) : ValueText(c.value);
    EXPECT_EQ(*text, c.text);
  }
  EXPECT_EQ(*ValueText(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(*ValueText(-std::numeric_limits<float>::infinity()), "-Infinity");
  EXPECT_EQ(*ValueText(true), "True");
  EXPECT_EQ(*ValueText(-17), "-17");
  EXPECT_EQ(*ValueText(std::string("x")), "x");
  EXPECT_EQ(*ValueText(std::optional<int>()), "");
}

TEST(ParseText, PlainConversions) {
  EXPECT_EQ(ParseText<int>(" 42 "), 42);
  EXPECT_EQ(ParseText<int>("+7"), 7);
  EXPECT_EQ(ParseText<int>("-7"), -7);
  EXPECT_EQ(ParseText<int>("4.5"), std::nullopt);
  EXPECT_EQ(ParseText<int>("99999999999"), std::nullopt);
  EXPECT_EQ(ParseText<int>(""), std::nullopt);
  EXPECT_EQ(ParseText<int>("++1"), std::nullopt);
  EXPECT_EQ(ParseText<bool>("true"), true);
  EXPECT_EQ(ParseText<bool>(" FALSE"), false);
  EXPECT_EQ(ParseText<bool>("1"), std::nullopt);
  EXPECT_EQ(ParseText<float>("0.1"), 0.1f);
  EXPECT_EQ(ParseText<double>("1E+20"), 1e20);
  EXPECT_EQ(ParseText<double>("-Infinity"), -HUGE_VAL);
  EXPECT_TRUE(std::isnan(*ParseText<double>("NaN")));
  EXPECT_EQ(ParseText<float>("1e39"), std::nullopt);
  EXPECT_EQ(ParseText<double>("abc"), std::nullopt);
  EXPECT_EQ(ParseText<std::string>(" as is "), " as is ");
  // Every float text reads back to the same value.
  for (float f : {0.1f, 1.0f / 3, 3.4e38f, 1.17549435e-38f, 16777217.0f, 7e-6f})
    EXPECT_EQ(ParseText<float>(*ValueText(f)), f) << *ValueText(f);
}

TEST(PreCacheData, ComputesOnceAndCaches) {
  int calls = 0;
  hybrid::PreCacheData<int> value([&] { return ++calls * 10; });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(value.data(), 10);
  EXPECT_EQ(value.GetData(), 10);
  EXPECT_EQ(calls, 1);
  value.SetData(3);
  EXPECT_EQ(value.data(), 3);
  EXPECT_EQ(value.ToString(), "3");
  EXPECT_EQ(calls, 1);

  hybrid::PreCacheData<std::string> noDefault;
  EXPECT_EQ(noDefault.data(), "");
  noDefault.SetData("set");
  EXPECT_EQ(noDefault.ToString(), "set");
}

}  // namespace
