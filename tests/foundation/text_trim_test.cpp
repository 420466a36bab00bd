/*
 * Checks the removal of leading and trailing characters, either white space or a given set, and
 * the test for blank text. The table runs each text through the three directions, in the plain and
 * the view forms, which must give equal results. The set tests then show that matching works on
 * whole characters and not on bytes.
 */
#include "hybrid/foundation/text_trim.h"

#include <gtest/gtest.h>

#include <string>

namespace hybrid {
namespace {

struct TrimCase {
  const char* name;
  std::string text;
  // Results of trimming both ends, just the start, and just the end, in that order.
  std::string trimmed, start, end;
};

class TrimWhiteSpaceTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimWhiteSpaceTest, TrimsTheManagedRuntimeWhiteSpace) {
  const TrimCase& c = GetParam();
  EXPECT_EQ(Trim(c.text), c.trimmed);
  EXPECT_EQ(TrimStart(c.text), c.start);
  EXPECT_EQ(TrimEnd(c.text), c.end);
  EXPECT_EQ(TrimView(c.text), c.trimmed);
  EXPECT_EQ(TrimStartView(c.text), c.start);
  EXPECT_EQ(TrimEndView(c.text), c.end);
}

// The ends are independent: a byte order mark at the front stops trimming there, yet the blank at
// the back still goes. Blanks inside the text stay, as "a b" shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrimWhiteSpaceTest,
    ::testing::Values(
        TrimCase{"Empty", "", "", "", ""},
        TrimCase{"WhiteSpaceOnly", " \t\r\n ", "", "", ""},
        TrimCase{"Nothing", "a b", "a b", "a b", "a b"},
        TrimCase{"Ascii", "  a b\t", "a b", "a b\t", "  a b"},
        // U+00A0, U+3000 (ideographic space), U+2003, U+0085 (next line).
        TrimCase{"UnicodeSpaces", "\xC2\xA0\xE3\x80\x80x\xE2\x80\x83\xC2\x85", "x", "x\xE2\x80\x83\xC2\x85",
                 "\xC2\xA0\xE3\x80\x80x"},
        // U+FEFF and U+200B are not white space and stay.
        TrimCase{"ByteOrderMarkStays", "\xEF\xBB\xBF[Info] ", "\xEF\xBB\xBF[Info]", "\xEF\xBB\xBF[Info] ",
                 "\xEF\xBB\xBF[Info]"},
        TrimCase{"ZeroWidthSpaceStays", "\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a",
                 "\xE2\x80\x8B" "a"},
        TrimCase{"CjkKept", " \xE4\xB8\xAD\xE6\x96\x87 ", "\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87 ",
                 " \xE4\xB8\xAD\xE6\x96\x87"}),
    [](const auto& info) { return std::string(info.param.name); });

// The set replaces white space instead of adding to it, and its order does not matter: repeated CR
// LF pairs go until another character is met.
TEST(TrimCharsTest, TrimsOnlyTheGivenCharacters) {
  EXPECT_EQ(TrimEnd("1.2.3\r\n\r\n", "\r\n"), "1.2.3");
  EXPECT_EQ(TrimStart("//a//", "/"), "a//");
  EXPECT_EQ(Trim("--a-b--", "-"), "a-b");
  EXPECT_EQ(Trim(" -a- ", "-"), " -a- ");  // blanks are not in the set
  EXPECT_EQ(Trim("---", "-"), "");
  // A multi-byte member is one character, never half of one.
  EXPECT_EQ(Trim("\xE3\x80\x82" "a\xE3\x80\x82", "\xE3\x80\x82"), "a");
  // U+3001 and U+3002 share the bytes E3 80. Trimming byte by byte would strip those two and leave
  // a broken character behind.
  EXPECT_EQ(Trim("\xE3\x80\x81" "a", "\xE3\x80\x82"), "\xE3\x80\x81" "a");
}

// An empty set does not mean that nothing is trimmed; a caller who builds the set at run time must
// allow for this.
TEST(TrimCharsTest, AnEmptySetMeansWhiteSpace) {
  EXPECT_EQ(Trim("  a  ", ""), "a");
  EXPECT_EQ(TrimEnd("a \t", ""), "a");
}

// A byte that does not decode matches no set member, even when the set holds the same byte. It
// also stops the trimming, so what lies behind it is kept.
TEST(TrimCharsTest, IllFormedBytesAreNeverTrimmed) {
  EXPECT_EQ(Trim(" \xFF "), "\xFF");
  EXPECT_EQ(Trim("\xFF", "\xFF"), "\xFF");
}

// Empty text counts as blank, so a true result does not mean that there is any character to read.
TEST(WhiteSpaceOnlyTest, EmptyAndBlankTextsAreWhiteSpaceOnly) {
  EXPECT_TRUE(IsWhiteSpaceOnly(""));
  EXPECT_TRUE(IsWhiteSpaceOnly(" \xE3\x80\x80\t"));
  EXPECT_FALSE(IsWhiteSpaceOnly(" . "));
}

}  // namespace
}  // namespace hybrid
