// A version's update list: text decoding by byte-order mark, its lines and
// the line text the layer writes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "hybrid/update/batch/al_update_utils.h"

namespace {

using hybrid::ALUpdateUtils;
using hybrid::EUpdateMode;
using hybrid::UpdateUnit;

struct DecodeCase {
  std::string bytes;
  std::string text;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.bytes.size() << " bytes"; }

class ListsFileText : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ListsFileText, DecodedByItsMark) {
  EXPECT_EQ(ALUpdateUtils::GetFileText(hybrid::AsBytes(GetParam().bytes)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Marks, ListsFileText,
    ::testing::Values(DecodeCase{"", ""},
                      DecodeCase{"\xEF\xBB\xBF" "a\xC3\xA9", "a\xC3\xA9"},
                      DecodeCase{std::string("\xFE\xFF\0a\0\xE9", 6), "a\xC3\xA9"},
                      DecodeCase{std::string("\xFF\xFE" "a\0\xE9\0", 6), "a\xC3\xA9"},
                      // No mark: UTF-8, as the history and the tools' lists
                      // are written.
                      DecodeCase{"a\xC3\xA9", "a\xC3\xA9"},
                      // A UTF-32 mark is not looked for: FF FE is UTF-16 LE.
                      DecodeCase{std::string("\xFF\xFE\0\0a\0", 6), std::string("\0a", 2)}));

TEST(ListsUpdateList, LinesOfThreeTabSeparatedFields) {
  const std::string text =
      "a/b.ab\t120\t0\n"
      "\n"
      "c.ab\t7\t2\r\n"          // a Windows line end is no part of the mode
      "bad line\n"
      "d.ab\tmany\t1\n"        // a length that does not parse is 0
      "g.ab\t1\tsome\n"        // an unknown mode: skipped
      "e.ab\t1\t1\textra\n"    // four fields: skipped
      "f.ab\t5000000000\t1";   // 64-bit length, last line without "\n"
  const std::vector<UpdateUnit> units = ALUpdateUtils::ParseUpdateFile(text);
  const std::vector<UpdateUnit> expected{
      {"a/b.ab", 120, EUpdateMode::eMode_Addtion},
      {"c.ab", 7, EUpdateMode::eMode_Delete},
      {"d.ab", 0, EUpdateMode::eMode_Modify},
      {"f.ab", 5000000000LL, EUpdateMode::eMode_Modify},
  };
  EXPECT_EQ(units, expected);
}

TEST(ListsUpdateList, UnitTextReadsBack) {
  const UpdateUnit unit{"x/y z.ab", 4096, EUpdateMode::eMode_Delete};
  const std::string text = ALUpdateUtils::GetUpdateUnitText(unit);
  EXPECT_EQ(text, "x/y z.ab\t4096\t2\n");
  EXPECT_EQ(ALUpdateUtils::ParseUpdateFile(text), std::vector<UpdateUnit>{unit});
}

TEST(ListsUpdateList, WrongFieldCountIsNoUnit) {
  EXPECT_FALSE(ALUpdateUtils::ParseUpdateUnit("a\t1"));
  EXPECT_FALSE(ALUpdateUtils::ParseUpdateUnit(""));
  ASSERT_TRUE(ALUpdateUtils::ParseUpdateUnit("\t\t"));
  EXPECT_EQ(ALUpdateUtils::ParseUpdateUnit("\t\t")->m_szPath, "");
}

}  // namespace
