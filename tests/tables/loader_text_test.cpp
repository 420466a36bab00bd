// CTBLLoader over table text: cutting lines and cells, the title and column
// map, the id index, cursor moves and the typed lookups.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "hybrid/foundation/log/tck.h"
#include "hybrid/tables/loader/tbl_loader.h"
#include "tests/tables/tables_test_support.h"

namespace tables_test {
namespace {

using hybrid::CTBLLoader;
using Cells = std::vector<std::string>;

// Feeds table text straight into CTBLLoader and checks how it is cut into a title, records and
// typed cells. A load puts the cursor on record 0 if there is one, BuildIDLineMap adds the id
// index in a separate step, and lookups by name read the cursor's record, so the tests place the
// cursor first and ask afterwards. Row copies the cells of one record and answers "<null>" for a
// missing one, so a wrong index shows up as a failed comparison instead of a null dereference.
Cells Row(const CTBLLoader& load, int i) {
  auto line = load.GetLineByIndex(i);
  return line ? line->vCells : Cells{"<null>"};
}

class LoaderText : public TablesFixture {};

TEST_F(LoaderText, TitleDropsEmptyPiecesAndRecordsKeepPositions) {
  CTBLLoader load;
  // Dropping the empty pieces leaves the title as A and B, so B has index 1 although it stands
  // third in the text. Record cells are matched by position, so B reads "2", and "3" is cut off as
  // a third cell.
  load.LoadFromData("A\t\tB\t\n1\t2\t3\n");
  ASSERT_EQ(load.ColCount(), 2);
  EXPECT_EQ(load.GetColIdxByName("A"), 0);
  EXPECT_EQ(load.GetColIdxByName("B"), 1);
  EXPECT_EQ(Row(load, 0), (Cells{"1", "2"}));
  const auto& cols = load.GetEnumerator_ColName2ColIdx();
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_EQ(cols[0], (std::pair<std::string, int>{"A", 0}));
  EXPECT_EQ(cols[1], (std::pair<std::string, int>{"B", 1}));
}

TEST_F(LoaderText, RecordsArePaddedCutAndNotTrimmed) {
  CTBLLoader load;
  // With three columns, " x " is padded with two empty cells, the fourth cell "4" is cut, and the
  // empty middle cell of the last line keeps its place so that "9" stays under C.
  load.LoadFromData("A\tB\tC\n x \n1\t2\t3\t4\n\t\t\n7\t\t9\n");
  ASSERT_EQ(load.GetLineCount(), 3);  // the line beginning with a tab is skipped
  EXPECT_EQ(Row(load, 0), (Cells{" x ", "", ""}));
  EXPECT_EQ(Row(load, 1), (Cells{"1", "2", "3"}));
  EXPECT_EQ(Row(load, 2), (Cells{"7", "", "9"}));
}

TEST_F(LoaderText, EveryLineEndIsAcceptedAndEmptyLinesDropped) {
  for (const std::string eol : {"\r\n", "\n", "\r", "\n\r", "\r\n\r\n"}) {
    SCOPED_TRACE(testing::PrintToString(eol));
    CTBLLoader load;
    // The doubled break makes a blank line after the title and the last record ends without a
    // break; two records must come out in each case.
    load.LoadFromData("ID\tName" + eol + eol + "1\tone" + eol + "2\ttwo");
    ASSERT_EQ(load.GetLineCount(), 2);
    EXPECT_EQ(Row(load, 0), (Cells{"1", "one"}));
    EXPECT_EQ(Row(load, 1), (Cells{"2", "two"}));
  }
}

TEST_F(LoaderText, CommentsAndTabLinesAreSkippedBeforeAndAfterTheTitle) {
  CTBLLoader load;
  load.LoadFromData("//header note\n\tnot a title\nID\tV\n//1\tcomment\n\t2\ttab line\n3\tthree\n");
  ASSERT_EQ(load.ColCount(), 2);
  EXPECT_TRUE(load.ExistName("ID"));
  ASSERT_EQ(load.GetLineCount(), 1);
  EXPECT_EQ(Row(load, 0), (Cells{"3", "three"}));
}

TEST_F(LoaderText, LeadingByteOrderMarkIsRemovedFromColumnNamesOnly) {
  CTBLLoader load;
  // The literal is split before "1" because a hex escape takes in the hex digits that follow, so
  // \xBF1 would be read as a single escape.
  load.LoadFromData("\xEF\xBB\xBFID\t\xEF\xBB\xBFName\n\xEF\xBB\xBF" "1\tx\n");
  EXPECT_EQ(load.GetColIdxByName("ID"), 0);
  EXPECT_EQ(load.GetColIdxByName("Name"), 1);
  EXPECT_EQ(Row(load, 0)[0], "\xEF\xBB\xBF" "1");  // cells keep it
}

TEST_F(LoaderText, DuplicateColumnIsAnArgumentErrorAndKeepsThePreviousTable) {
  CTBLLoader load;
  load.LoadFromFile("config/tbl/Good.txt", "ID\tName\n1\tone\n");
  // The new title has to be checked before the old table is replaced: after the throw, the columns
  // and the record of the first load still answer.
  EXPECT_THROW(load.PraseLine("ID\tName\tID\n2\ttwo\t3\n"), std::invalid_argument);
  EXPECT_EQ(load.ColCount(), 2);
  EXPECT_EQ(load.GetLineCount(), 1);
  EXPECT_EQ(Row(load, 0), (Cells{"1", "one"}));
  // Two names that differ only by the mark the loader removes are the same.
  EXPECT_THROW(load.LoadFromData("ID\t\xEF\xBB\xBFID\n"), std::invalid_argument);
}

TEST_F(LoaderText, TextWithoutAnyTitleIsAnIndexError) {
  for (const std::string text : {"", "\r\n\n", "//only\n//comments\n", "\t\ttabs only\n"}) {
    SCOPED_TRACE(testing::PrintToString(text));
    CTBLLoader load;
    // Blank lines, comments and lines beginning with a tab do not count as a title, so these texts
    // run out before one is found.
    EXPECT_THROW(load.LoadFromData(text), std::out_of_range);
    EXPECT_EQ(load.ColCount(), 0);
  }
}

TEST_F(LoaderText, TitleOnlyGivesColumnsAndNoCursor) {
  CTBLLoader load;
  load.LoadFromData("ID\tName");
  EXPECT_EQ(load.ColCount(), 2);
  EXPECT_EQ(load.GetLineCount(), 0);
  EXPECT_EQ(load.CurrentLine(), nullptr);
  std::string v = "stale";
  // The lookup fails without a cursor, but it still clears the output, so a caller that ignores
  // the bool does not go on with the stale value.
  EXPECT_FALSE(load.GetStringByName("ID", v));
  EXPECT_EQ(v, "");
}

TEST_F(LoaderText, IdIndexKeepsTheFirstRecordOfAnId) {
  CTBLLoader load;
  // Id 5 occurs in records 0 and 1 and keeps index 0. The second one still takes up a place in the
  // record list, which is why id 6 is at 2.
  load.LoadFromData("ID\tV\n5\ta\n5\tb\n6\tc\n");
  ASSERT_TRUE(load.BuildIDLineMap(0));
  EXPECT_EQ(load.GetLineIndexByID(5), 0);
  EXPECT_EQ(load.GetLineIndexByID(6), 2);
  EXPECT_EQ(load.GetLineIndexByID(7), -1);
  EXPECT_EQ(load.GetLineByID(7), nullptr);
  ASSERT_TRUE(load.GoToLineByID(6));
  std::string v;
  EXPECT_TRUE(load.GetStringByName("V", v));
  EXPECT_EQ(v, "c");
}

TEST_F(LoaderText, UnparseableIdIsADebugLineAndTheBuildGoesOn) {
  SetDevelopmentBuild();
  CTBLLoader load;
  // " 7 " parses, "x7" is no number and 99999999999 is above the int limit of 2147483647. The two
  // bad ids are logged and left out of the index, but their records stay, so id 8 is at index 3.
  load.LoadFromFile("config/tbl/Ids.txt", "ID\tV\n 7 \ta\nx7\tb\n99999999999\tc\n8\td\n");
  ASSERT_TRUE(load.BuildIDLineMap(0));
  EXPECT_EQ(load.GetLineIndexByID(7), 0);  // white space around the number is allowed
  EXPECT_EQ(load.GetLineIndexByID(8), 3);
  EXPECT_TRUE(Logged("[DEBUG]LoadFile=config/tbl/Ids.txt Failed in Info=x7"));
  EXPECT_TRUE(Logged("[DEBUG]LoadFile=config/tbl/Ids.txt Failed in Info=99999999999"));
}

TEST_F(LoaderText, IdIndexOverAMissingColumnChangesNothing) {
  CTBLLoader load;
  load.LoadFromData("ID\tV\n5\t50\n");
  ASSERT_TRUE(load.BuildIDLineMap(0));
  // The title has columns 0 and 1, so both 2 and -1 are out of range. A refused build must leave
  // the earlier index in force.
  EXPECT_FALSE(load.BuildIDLineMap(2));
  EXPECT_FALSE(load.BuildIDLineMap(-1));
  EXPECT_EQ(load.GetLineIndexByID(5), 0);
}

TEST_F(LoaderText, FailedCursorMovesWarnAndClearTheCursor) {
  CTBLLoader load;
  load.LoadFromData("ID\tV\n5\ta\n");
  load.BuildIDLineMap(0);
  EXPECT_FALSE(load.GoToLineByIndex(1));
  EXPECT_EQ(load.CurrentLine(), nullptr);
  EXPECT_TRUE(Warned("GoToLineByIndex(1) Fail."));
  // The cursor is put back on a record first; otherwise the null after the next failed move would
  // prove nothing.
  ASSERT_TRUE(load.GoToLineByIndex(0));
  EXPECT_FALSE(load.GoToLineByID(42));
  // The warning names -1 and not 42, because the id is first turned into a line index and a
  // missing id gives -1.
  EXPECT_TRUE(Warned("GoToLineByIndex(-1) Fail."));
  EXPECT_EQ(load.CurrentLine(), nullptr);
  EXPECT_FALSE(load.GoToLineByIndex(-3));
  EXPECT_TRUE(Logged("[WARNING]GoToLineByIndex(-3) Fail."));
}

TEST_F(LoaderText, StringLookupCutsCommentsAndTheSlashVariantDoesNot) {
  CTBLLoader load;
  load.LoadFromData("ID\tV\n1\t12 //note\n2\t//all comment\n3\ta//b//c\n");
  std::string v;
  ASSERT_TRUE(load.GoToLineByIndex(0));
  EXPECT_TRUE(load.GetStringByName("V", v));
  EXPECT_EQ(v, "12 ");
  int n = 0;
  // The comment cut leaves "12 " with its trailing space, which the number parsing accepts.
  EXPECT_TRUE(load.GetIntByName("V", n));
  EXPECT_EQ(n, 12);
  EXPECT_TRUE(load.GetStringByName_JustIgnoreFirstSlash("V", v));
  EXPECT_EQ(v, "12 //note");

  ASSERT_TRUE(load.GoToLineByIndex(1));
  // A cell that is all comment is cut to nothing, and an empty cell counts as a failed lookup.
  EXPECT_FALSE(load.GetStringByName("V", v));
  EXPECT_EQ(v, "");
  // This variant blanks a cell that starts with the slashes and keeps slashes further in, as
  // a//b//c below shows.
  EXPECT_FALSE(load.GetStringByName_JustIgnoreFirstSlash("V", v));
  EXPECT_EQ(v, "");

  ASSERT_TRUE(load.GoToLineByIndex(2));
  EXPECT_TRUE(load.GetStringByName("V", v));
  EXPECT_EQ(v, "a");
  EXPECT_TRUE(load.GetStringByName_JustIgnoreFirstSlash("V", v));
  EXPECT_EQ(v, "a//b//c");

  EXPECT_EQ(CTBLLoader::TrimComment("x//y"), "x");
  EXPECT_EQ(CTBLLoader::TrimComment("xy"), "xy");
  EXPECT_EQ(CTBLLoader::TrimComment_JustFirstSlash("//xy"), "");
  EXPECT_EQ(CTBLLoader::TrimComment_JustFirstSlash("x//y"), "x//y");
}

TEST_F(LoaderText, UnknownColumnWarnsWithTheFileName) {
  CTBLLoader load;
  load.LoadFromFile("config/tbl/Item.txt", "ID\tV\n1\t2\n");
  std::string v = "stale";
  EXPECT_FALSE(load.GetStringByName("Nope", v));
  EXPECT_EQ(v, "");
  EXPECT_TRUE(Warned("TBL:config/tbl/Item.txt invalid title:Nope"));
  int n = 5;
  EXPECT_FALSE(load.GetIntByName("Nope", n));
  EXPECT_EQ(n, 0);
}

// One cell text with the result and output expected from the int, float and bool lookups. For a
// failed lookup the value field holds the default it must write: 0, 0.0f or false. The cases are
// filled in by position, so the field order matters.
struct TypedCase {
  std::string cell;
  bool intOk;
  int intValue;
  bool floatOk;
  float floatValue;
  bool boolOk;
  bool boolValue;
};

TEST_F(LoaderText, TypedLookups) {
  // In these rows the bool lookup succeeds exactly where the int lookup does, and is true for a
  // nonzero number: "1.5" and "1e3" are floats but neither ints nor bools. "2147483648" is one
  // above the int limit, so it fails as an int but not as a float.
  const std::vector<TypedCase> cases = {
      {" -7 ", true, -7, true, -7.0f, true, true},
      {"+3", true, 3, true, 3.0f, true, true},
      {"0", true, 0, true, 0.0f, true, false},
      {"1.5", false, 0, true, 1.5f, false, false},
      {"1e3", false, 0, true, 1000.0f, false, false},
      {"abc", false, 0, false, 0.0f, false, false},
      {"", false, 0, false, 0.0f, false, false},
      {"2147483648", false, 0, true, 2147483648.0f, false, false},
      {"9 //c", true, 9, true, 9.0f, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("cell '" + c.cell + "'");
    CTBLLoader load;
    load.LoadFromData("ID\tV\n1\t" + c.cell + "\n");
    // The outputs start at values that no failed lookup should leave behind, so a lookup that
    // returns false without writing its default is caught.
    int i = 77;
    float f = 77;
    bool b = true;
    EXPECT_EQ(load.GetIntByName("V", i), c.intOk);
    EXPECT_EQ(i, c.intValue);
    EXPECT_EQ(load.GetFloatByName("V", f), c.floatOk);
    // Exact comparison works because a float can hold each expected value exactly, 2147483648
    // included, being a power of two.
    EXPECT_EQ(f, c.floatValue);
    EXPECT_EQ(load.GetBoolByName("V", b), c.boolOk);
    EXPECT_EQ(b, c.boolValue);
  }
  CTBLLoader load;
  load.LoadFromData("ID\tV\n1\t-9000000000\n");
  std::int64_t big = 0;
  EXPECT_TRUE(load.GetInt64ByName("V", big));
  EXPECT_EQ(big, -9000000000LL);
  int small = 1;
  // -9000000000 fits into 64 bits but lies below the int minimum, so it must fail with 0 and not
  // wrap to some other number.
  EXPECT_FALSE(load.GetIntByName("V", small));
  EXPECT_EQ(small, 0);
}

TEST_F(LoaderText, EnumerationLookups) {
  CTBLLoader load;
  // The four cells cover a name, a number, an unknown word and an empty cell. The number 9 is
  // taken as the enumerator's value and gives Japanese.
  load.LoadFromData("ID\tL\n1\tEnglish\n2\t9\n3\tKlingon\n4\t\n");
  hybrid::EM_Language l = hybrid::EM_Language::Max;
  ASSERT_TRUE(load.GoToLineByIndex(0));
  EXPECT_TRUE(load.GetEmByName("L", l));
  EXPECT_EQ(l, hybrid::EM_Language::English);
  ASSERT_TRUE(load.GoToLineByIndex(1));
  EXPECT_TRUE(load.GetEmByName("L", l));
  EXPECT_EQ(l, hybrid::EM_Language::Japanese);
  ASSERT_TRUE(load.GoToLineByIndex(2));
  // An unknown name raises, while the empty cell below returns false and the default, so callers
  // have two kinds of failure to handle.
  EXPECT_THROW(load.GetEmByName("L", l), std::invalid_argument);
  ASSERT_TRUE(load.GoToLineByIndex(3));
  EXPECT_FALSE(load.GetEmByName("L", l));
  EXPECT_EQ(l, hybrid::EM_Language::Simplified);  // the default of the enumeration
}

TEST_F(LoaderText, ClearForgetsTheTableButNotTheFileLayerState) {
  CTBLLoader load;
  load.LoadFromFile("config/tbl/A.txt", "ID\tV\n5\ta\n");
  load.BuildIDLineMap(0);
  load.Clear();
  // Clear drops the file name too, whereas LoadFromData and a failed file load keep it.
  EXPECT_EQ(load.FileName(), "");
  EXPECT_EQ(load.GetLineCount(), 0);
  EXPECT_EQ(load.ColCount(), 0);
  EXPECT_EQ(load.GetLineIndexByID(5), -1);
  EXPECT_EQ(load.CurrentLine(), nullptr);
}

TEST_F(LoaderText, LoadFromDataKeepsTheFileNameAndPutsTheCursorOnRecordZero) {
  CTBLLoader load;
  // This overload takes the text from the caller, so the path serves as a name and no table has to
  // be planted. It returns a string, empty here.
  EXPECT_EQ(load.LoadFromFile("config/tbl/Named.txt", "ID\n1\n"), "");
  load.LoadFromData("ID\tV\n8\teight\n9\tnine\n");
  EXPECT_EQ(load.FileName(), "config/tbl/Named.txt");
  ASSERT_NE(load.CurrentLine(), nullptr);
  EXPECT_EQ(load.CurrentLine()->vCells[0], "8");
}

}  // namespace
}  // namespace tables_test
