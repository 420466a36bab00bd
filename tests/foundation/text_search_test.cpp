/*
 * Tests three text searches: ordinal replacement, a case-blind prefix test and a case-blind search
 * for the last match. Text goes in as UTF-8, but found positions come back in UTF-16 units. The
 * table rows are looped over, and the text is streamed to identify a failing row.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "hybrid/foundation/text_search.h"

namespace {

TEST(TextSearchTest, ReplaceOrdinal) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    const char* result;
  };
  const Case cases[] = {
      {"a b c", " ", "%20", "a%20b%20c"},
      {"a\\b\\\\c", "\\", "/", "a/b//c"},
      {"aaa", "aa", "b", "ba"},                 // left to right, no overlap
      {"file://x/file://y", "file://", "", "x/y"},
      {"abc", "x", "y", "abc"},
      {"", "x", "y", ""},
      {"\xE4\xB8\xAD#\xE6\x96\x87", "#", "%23", "\xE4\xB8\xAD%23\xE6\x96\x87"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hybrid::ReplaceOrdinal(c.text, c.from, c.to), c.result) << c.text;
  }
  // An empty search text is an error, whereas an empty replacement is allowed and deletes the
  // matches.
  EXPECT_THROW(hybrid::ReplaceOrdinal("abc", "", "x"), std::invalid_argument);
}

// Case is ignored beyond ASCII too, so the bytes of the two sides may differ. An empty prefix
// matches any text here.
TEST(TextSearchTest, StartsWithIgnoringCase) {
  EXPECT_TRUE(hybrid::StartsWithOrdinalIgnoreCase("assets/x", "Assets"));
  EXPECT_TRUE(hybrid::StartsWithOrdinalIgnoreCase("ASSETS", "Assets"));
  EXPECT_TRUE(hybrid::StartsWithOrdinalIgnoreCase("x", ""));
  EXPECT_FALSE(hybrid::StartsWithOrdinalIgnoreCase("Asset", "Assets"));
  EXPECT_FALSE(hybrid::StartsWithOrdinalIgnoreCase("/Assets", "Assets"));
  EXPECT_TRUE(hybrid::StartsWithOrdinalIgnoreCase("\xC3\xA9t\xC3\xA9", "\xC3\x89T"));  // é vs É
}

TEST(TextSearchTest, LastIndexIgnoringCaseInUtf16Units) {
  struct Case {
    const char* text;
    const char* value;
    // Counted in UTF-16 units, or -1 when nothing matches. The emoji takes four bytes but two
    // units, so the match after it and the slash is at 3, not 5. An empty value is found at the
    // end.
    std::ptrdiff_t at;
  };
  const Case cases[] = {
      {"a/resources/b", "Resources/", 2},
      {"Resources/x/RESOURCES/y", "resources/", 12},
      {"abc", "x", -1},
      {"ab", "abc", -1},
      {"abc", "", 3},
      {"\xF0\x9F\x98\x80/Resources/", "Resources/", 3},  // the emoji counts two units
      {"\xE6\x96\x87/Res", "res", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hybrid::Utf16LastIndexOfOrdinalIgnoreCase(c.text, c.value), c.at) << c.text;
  }
}

}  // namespace
