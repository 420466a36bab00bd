/*
 * Checks how text is cut into pieces at a character, a whole string or any character of a set. The
 * table runs each text through these forms with and without removal of empty pieces, and they must
 * agree when the separator is the same single character. The later tests cover what sets the forms
 * apart, along with trimming and separators outside ASCII.
 */
#include "hybrid/foundation/text_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hybrid {
namespace {

using Pieces = std::vector<std::string>;

struct SplitCase {
  const char* name;
  std::string text;
  Pieces all;        // SplitOptions::None
  Pieces nonEmpty;   // RemoveEmptyEntries
};

class SplitByCharTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitByCharTest, KeepsOrDropsEmptyPieces) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(Split(c.text, '-'), c.all);
  EXPECT_EQ(Split(c.text, '-', SplitOptions::RemoveEmptyEntries), c.nonEmpty);
  // The same separator given as a one-character string or set splits alike.
  EXPECT_EQ(Split(c.text, "-"), c.all);
  // The set form is checked with removal and the string form above without it.
  EXPECT_EQ(SplitAny(c.text, "-", SplitOptions::RemoveEmptyEntries), c.nonEmpty);
}

// Without removal, n separators give n + 1 pieces, so empty text still gives one empty piece and
// "-" gives two. With removal both give an empty list. A piece holding a blank counts as non-empty
// unless trimming is asked for.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitByCharTest,
    ::testing::Values(SplitCase{"Empty", "", {""}, {}},
                      SplitCase{"NoSeparator", "abc", {"abc"}, {"abc"}},
                      SplitCase{"SeparatorOnly", "-", {"", ""}, {}},
                      SplitCase{"Plain", "1-Area-Name", {"1", "Area", "Name"}, {"1", "Area", "Name"}},
                      SplitCase{"Consecutive", "a--b", {"a", "", "b"}, {"a", "b"}},
                      SplitCase{"LeadingAndTrailing", "-a-b-", {"", "a", "b", ""}, {"a", "b"}},
                      SplitCase{"BlankPiecesAreNotEmpty", "a- -b", {"a", " ", "b"}, {"a", " ", "b"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Trimming happens before the test for emptiness: the last piece starts as two blanks, becomes
// empty, and is then dropped when both options are set.
TEST(SplitTest, TrimEntriesTrimsPiecesAndDropsTheEmptyOnesWhenAsked) {
  EXPECT_EQ(Split(" a - b -  ", '-', SplitOptions::TrimEntries), (Pieces{"a", "b", ""}));
  EXPECT_EQ(Split(" a - b -  ", '-', SplitOptions::TrimEntries | SplitOptions::RemoveEmptyEntries),
            (Pieces{"a", "b"}));
}

// Matching goes left to right without overlap. In "a--b---c" the first two of the three dashes are
// consumed, and the third stays with the last piece.
TEST(SplitTest, StringSeparatorIsMatchedWholeAndInOrder) {
  EXPECT_EQ(Split("a--b---c", "--"), (Pieces{"a", "b", "-c"}));
  EXPECT_EQ(Split("k=v=w", "="), (Pieces{"k", "v", "w"}));
  EXPECT_EQ(Split("[[=L:5=]]", "=]]"), (Pieces{"[[=L:5", ""}));
}

// An empty string separator never matches, while an empty set means white space, as a later test
// shows.
TEST(SplitTest, EmptyStringSeparatorLeavesTheTextWhole) {
  EXPECT_EQ(Split("a b", ""), (Pieces{"a b"}));
  EXPECT_EQ(Split("", "", SplitOptions::RemoveEmptyEntries), Pieces{});
}

TEST(SplitTest, NonAsciiSeparatorsAreWholeCharacters) {
  // "中" is E4 B8 AD; "丁" (E4 B8 81) shares its first two bytes and must
  // not be taken for it.
  EXPECT_EQ(Split("a\xE4\xB8\xAD" "b\xE4\xB8\x81" "c", U'\u4E2D'), (Pieces{"a", "b\xE4\xB8\x81" "c"}));
  EXPECT_EQ(SplitAny("a\xE3\x80\x81" "b,c", "\xE3\x80\x81,"), (Pieces{"a", "b", "c"}));
}

// Each member of the set separates by itself, so CR LF counts as two separators with an empty
// piece between them.
TEST(SplitTest, AnySeparatorOfASet) {
  EXPECT_EQ(SplitAny("1.2\r\n3", "\r\n"), (Pieces{"1.2", "", "3"}));
  EXPECT_EQ(SplitAny("1.2\r\n3", "\r\n", SplitOptions::RemoveEmptyEntries), (Pieces{"1.2", "3"}));
}

// White space includes U+3000, the three bytes before "d".
TEST(SplitTest, AnEmptySetSplitsAtWhiteSpace) {
  EXPECT_EQ(SplitAny("a b\tc\xE3\x80\x80" "d", ""), (Pieces{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitAny("  a  ", "", SplitOptions::RemoveEmptyEntries), (Pieces{"a"}));
}

// Three tabs give four cells, and the blanks around "name" survive because no trimming was asked
// for.
TEST(SplitTest, TabSeparatedCellsKeepTheirBlanks) {
  EXPECT_EQ(Split("id\t name \t\t", '\t'), (Pieces{"id", " name ", "", ""}));
}

}  // namespace
}  // namespace hybrid
