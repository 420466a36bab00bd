/*
 * Tests how TimeStringSplit builds a date text from a table of formats and month names. The
 * fixture supplies that table through two callbacks, one for the language and one for looking up a
 * text by id, and records the ids asked for. The source is static, so it is set before each test
 * and cleared after it.
 */
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "hybrid/foundation/utils/time_string_split.h"

namespace {

using hybrid::TimeStringSplit;

// A start-up string table with the date formats and the month names.
class TimeStringSplitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    strings_ = {{10025, "{0}\xE5\xB9\xB4{1}\xE6\x9C\x88{2}\xE6\x97\xA5"},  // {0}年{1}月{2}日
                {10026, "{0} {1}, {2}"}};
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Month names take twelve consecutive ids from 10027, so March is 10027 + 2.
    for (int i = 0; i < 12; ++i) strings_[10027 + i] = months[i];
    // The callbacks capture the fixture, so TearDown has to remove them before it is destroyed.
    TimeStringSplit::SetStringSource({[this] { return english_; },
                                      [this](int id) {
                                        asked_.push_back(id);
                                        auto it = strings_.find(id);
                                        // An unknown id gives an empty text, like a table without
                                        // that row.
                                        return it == strings_.end() ? std::string() : it->second;
                                      }});
  }
  void TearDown() override { TimeStringSplit::SetStringSource({}); }

  std::map<int, std::string> strings_;
  std::vector<int> asked_;
  bool english_ = false;
};

TEST_F(TimeStringSplitTest, DateInTheCurrentLanguage) {
  EXPECT_EQ(TimeStringSplit::GetStringByDateTime_Base(2024, 3, 7), "2024\xE5\xB9\xB4" "3\xE6\x9C\x88" "7\xE6\x97\xA5");
  EXPECT_EQ(asked_, (std::vector<int>{10025}));

  english_ = true;
  asked_.clear();
  EXPECT_EQ(TimeStringSplit::GetStringByDateTime_Base(2024, 3, 7), "Mar 7, 2024");
  // The English path looks up its format first and the month name second; the other path needs one
  // lookup, as its month stays a number.
  EXPECT_EQ(asked_, (std::vector<int>{10026, 10027 + 2}));
  // A month out of range does not stop the formatting: its error text takes the place of the name.
  EXPECT_EQ(TimeStringSplit::GetStringByDateTime_Base(2024, 13, 1), "Error. 1, 2024");
}

TEST_F(TimeStringSplitTest, MonthNames) {
  struct Case {
    int month;
    const char* name;
  };
  const Case cases[] = {{1, "Jan"}, {2, "Feb"}, {12, "Dec"}, {0, "Error."}, {13, "Error."}, {-1, "Error."}};
  for (const auto& c : cases) {
    EXPECT_EQ(TimeStringSplit::GetEnglishMonthShortString(c.month), c.name) << c.month;
  }
}

TEST_F(TimeStringSplitTest, FormatsUseTheInvariantNumberText) {
  // D4 and D2 pad with zeros, so 987 becomes 0987.
  strings_[10025] = "{0:D4}-{1:D2}-{2:D2}";
  EXPECT_EQ(TimeStringSplit::GetStringByDateTime_Base(987, 3, 7), "0987-03-07");
  // The arguments are numbered 0 to 2, so {3} has nothing to print and must throw.
  strings_[10025] = "{0}/{3}";  // a table text with an item past the arguments
  EXPECT_THROW(TimeStringSplit::GetStringByDateTime_Base(2024, 3, 7), std::invalid_argument);
}

TEST(TimeStringSplitNoSourceTest, AnswersLikeAnUnloadedTable) {
  TimeStringSplit::SetStringSource({});
  EXPECT_EQ(TimeStringSplit::GetStringByDateTime_Base(2024, 3, 7), "");
  EXPECT_EQ(TimeStringSplit::GetEnglishMonthShortString(3), "");
  // The range of the month is checked without the table, so 13 gives the error text even when
  // valid months come back empty.
  EXPECT_EQ(TimeStringSplit::GetEnglishMonthShortString(13), "Error.");
}

}  // namespace
