/*
 * Checks how a local time becomes zero-padded general text and an unpadded day folder name, and
 * how a date is read back from text that carries numbered markers. Hand-built times allow exact
 * comparisons, while the clock test pins the current time to one instant.
 */
#include "hybrid/foundation/text_date.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "host/time/wall_clock.h"

namespace hybrid {
namespace {

host::LocalDateTime At(int y, int mo, int d, int h, int mi, int s) { return {y, mo, d, h, mi, s, 0, 0, 1}; }

struct DateCase {
  host::LocalDateTime time;
  const char* general;
  const char* folder;
};

TEST(DateTextTest, GeneralFormAndDayFolder) {
  // The general form pads the year to four digits and the other parts to two, while the folder
  // name pads nothing: year 987 gives 0987 in one and 987 in the other.
  const DateCase cases[] = {
      {At(2024, 3, 7, 14, 5, 9), "03/07/2024 14:05:09", "2024-3-7"},
      {At(2024, 12, 31, 23, 59, 59), "12/31/2024 23:59:59", "2024-12-31"},
      {At(2025, 1, 1, 0, 0, 0), "01/01/2025 00:00:00", "2025-1-1"},
      {At(987, 10, 10, 9, 9, 9), "10/10/0987 09:09:09", "987-10-10"},
  };
  for (const DateCase& c : cases) {
    EXPECT_EQ(GeneralDateTimeText(c.time), c.general);
    EXPECT_EQ(DayFolderName(c.time), c.folder);
  }
  EXPECT_EQ(DayFolderName(2024, 3, 7), "2024-3-7");
}

TEST(DateTextTest, PinnedWallClockGivesTheTextOfItsLocalTime) {
  const auto pinned = std::chrono::system_clock::time_point(std::chrono::seconds(1709820309));
  host::WallClock::Pin(pinned);
  const host::LocalDateTime local = host::WallClock::LocalNow();
  const std::string text = GeneralDateTimeText(local);
  host::WallClock::Unpin();

  // The machine's time zone decides the exact text, so only its shape is matched here; the next
  // check compares it with a direct conversion of the same instant.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)"))) << text;
  EXPECT_EQ(text, GeneralDateTimeText(host::WallClock::ToLocal(pinned)));
  EXPECT_EQ(text.substr(6, 4), std::to_string(local.year));
}

TEST(DateTextTest, DateValuesAroundTheFormatMarkers) {
  struct Case {
    const char* text;
    bool ok;
    int year, month, day;
  };
  const Case cases[] = {
      {"2024{0}03{1}07{2}", true, 2024, 3, 7},
      {"2024{0}3{1}17{2} opens", true, 2024, 3, 17},
      {"202{0}3{1}7{2}", false, 0, 0, 0},      // 14 units: too short
      {"2024{0}x{1}17{2}", false, 2024, 0, 17},  // the parts that parse are kept
      {"2024{1}03{0}07{2}", false, 0, 0, 0},   // markers out of order
      {"2024-03-17 without markers", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Starting at -1 shows that the outputs are written even on failure, since the failing rows
    // expect 0 or a parsed part.
    int y = -1, m = -1, d = -1;
    EXPECT_EQ(DateValueFromFormatString(c.text, y, m, d), c.ok) << c.text;
    EXPECT_EQ(y, c.year) << c.text;
    EXPECT_EQ(m, c.month) << c.text;
    EXPECT_EQ(d, c.day) << c.text;
  }
}

}  // namespace
}  // namespace hybrid
