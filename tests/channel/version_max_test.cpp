// ALCommonUtility::VersionMax: dotted versions of two to four parts, a
// missing part below any present one, and unreadable texts counting as newer
// with their log lines.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "hybrid/foundation/utils/version_max.h"
#include "tests/channel/version_parse_support.h"

namespace version_test {
namespace {

using hybrid::ALCommonUtility::VersionMax;

class VersionMaxTest : public VersionParseFixture {};

TEST_F(VersionMaxTest, ComparesPartByPart) {
  struct Case {
    const char* oldText;
    const char* newText;
    bool newer;
  };
  const Case cases[] = {
      {"1.0", "1.0.0", true},        // a missing part is smaller
      {"1.0.0", "1.0", false},
      {"1.0.0", "1.0.0", false},     // equal
      {"1.2.0", "1.10.0", true},     // numbers, not texts
      {"1.10.0", "1.9.9", false},
      {"2.0", "1.99.99.99", false},
      {"1.0.0.1", "1.0.0.2", true},
      {"1.0.0", "1.0.0.0", true},
      {"01.2", "1.2", false},        // leading zeros read as numbers
      {" 1.2", "1.2 ", false},       // blanks around a number are allowed
      {"0.0.0", "0.0.1", true},
  };
  for (const Case& c : cases) EXPECT_EQ(VersionMax(c.oldText, c.newText), c.newer) << c.oldText << " " << c.newText;
  EXPECT_TRUE(errors.empty());
}

TEST_F(VersionMaxTest, AnUnreadableTextCountsAsNewerAndIsLogged) {
  struct Case {
    std::optional<std::string> oldText;
    std::optional<std::string> newText;
    const char* error;
  };
  const Case cases[] = {
      {std::nullopt, "1.0.0", "Value cannot be null. (Parameter 'input')"},
      {"1", "1.0.0", "Version string portion was too short or too long. (Parameter 'input')"},
      {"1.0.0", "1.2.3.4.5", "Version string portion was too short or too long. (Parameter 'input')"},
      {"1.x.0", "1.0.0", "Input string was not in a correct format."},
      {"1..0", "1.0.0", "Input string was not in a correct format."},
      {"1.-1.0", "1.0.0", "Version's parameters must be greater than or equal to zero. (Parameter 'version')"},
      {"1.0.0", "", "Version string portion was too short or too long. (Parameter 'input')"},
      {"1.0.99999999999", "1.0.0", "Value was either too large or too small for an Int32."},
  };
  for (const Case& c : cases) {
    errors.clear();
    EXPECT_TRUE(VersionMax(c.oldText, c.newText));
    EXPECT_EQ(errors, (std::vector<std::string>{c.error})) << c.oldText.value_or("null");
  }
  // Even "greater than itself": the answer is true for any unreadable text.
  EXPECT_TRUE(VersionMax("garbage", "garbage"));
}

TEST_F(VersionMaxTest, ReadingAloneDoesNotLog) {
  const hybrid::VersionParse v = hybrid::ParseVersionText("3.4.5");
  ASSERT_TRUE(v.version);
  EXPECT_EQ(v.version->count, 3);
  EXPECT_EQ(v.version->parts, (std::array<int, 4>{3, 4, 5, -1}));
  EXPECT_FALSE(hybrid::ParseVersionText("3").version);
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace version_test
