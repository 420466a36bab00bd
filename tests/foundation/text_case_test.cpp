#include "hybrid/foundation/text_case.h"

#include <gtest/gtest.h>

#include <string>

namespace hybrid {
namespace {

struct CaseMapping {
  const char* name;
  std::string text, lower, upper;
};

class InvariantCaseTest : public ::testing::TestWithParam<CaseMapping> {};

TEST_P(InvariantCaseTest, MapsEveryCodePoint) {
  const CaseMapping& c = GetParam();
  EXPECT_EQ(ToLowerInvariant(c.text), c.lower);
  EXPECT_EQ(ToUpperInvariant(c.text), c.upper);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InvariantCaseTest,
    ::testing::Values(
        CaseMapping{"Empty", "", "", ""},
        CaseMapping{"AsciiPath", "Config/TBL/Item_01.TXT", "config/tbl/item_01.txt", "CONFIG/TBL/ITEM_01.TXT"},
        CaseMapping{"LatinAndGreek", "\xC3\x84\xCE\xA3", "\xC3\xA4\xCF\x83", "\xC3\x84\xCE\xA3"},  // ÄΣ
        // The invariant culture keeps İ (U+0130) and ı (U+0131) as they are.
        CaseMapping{"TurkishI", "\xC4\xB0\xC4\xB1", "\xC4\xB0\xC4\xB1", "\xC4\xB0\xC4\xB1"},
        CaseMapping{"CjkUnchanged", "\xE4\xB8\xAD" "A", "\xE4\xB8\xAD" "a", "\xE4\xB8\xAD" "A"},
        // Deseret capital/small long I: a pair of surrogates in UTF-16.
        CaseMapping{"Supplementary", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},
        CaseMapping{"IllFormedKept", "A\xFF", "a\xFF", "A\xFF"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OrdinalIgnoreCaseTest, ComparesUpperCasedCodePoints) {
  EXPECT_TRUE(EqualsOrdinalIgnoreCase("Simplified", "sIMPLIFIED"));
  EXPECT_TRUE(EqualsOrdinalIgnoreCase("\xC3\xA4", "\xC3\x84"));
  EXPECT_TRUE(EqualsOrdinalIgnoreCase("", ""));
  EXPECT_FALSE(EqualsOrdinalIgnoreCase("abc", "abcd"));
  EXPECT_FALSE(EqualsOrdinalIgnoreCase("I", "\xC4\xB1"));  // ı does not upper-case to I
}

}  // namespace
}  // namespace hybrid
