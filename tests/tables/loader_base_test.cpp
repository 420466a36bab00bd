// CTBLLoader_Base: where the lighter loader differs from CTBLLoader.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "hybrid/tables/loader/tbl_loader_base.h"
#include "hybrid/update/paths/xt_app_path.h"
#include "tests/tables/tables_test_support.h"

namespace tables_test {
namespace {

using hybrid::CTBLLoader_Base;
using Cells = std::vector<std::string>;

// Adds nothing to TablesFixture; it gives these tests a suite name of their own.
class LoaderBase : public TablesFixture {};

TEST_F(LoaderBase, FirstLineCommentMeansNoColumnsAndEmptyRecords) {
  CTBLLoader_Base load;
  // The first line is taken as the title even when it is a comment, which leaves zero columns. The
  // later lines still become records, but their cells are cut to that count.
  load.LoadFromData("//note\nID\tV\n1\ta\n");
  EXPECT_EQ(load.ColCount(), 0);
  ASSERT_EQ(load.GetLineCount(), 2);  // the would-be title is a record too
  EXPECT_TRUE(load.GetLineByIndex(0)->vCells.empty());
  EXPECT_TRUE(load.GetLineByIndex(1)->vCells.empty());
}

TEST_F(LoaderBase, OnlyCommentsAreSkippedAmongLinesAndTabRecordsAreDropped) {
  CTBLLoader_Base load;
  // The empty title cell gets no column and leaves no gap, so V is column 1 and takes the second
  // cell of a record. The blank line gives no record, and the short last one is padded with an
  // empty cell.
  load.LoadFromData("ID\t\tV\r\n//c\r\n\tdropped\r\n1\t12 //kept\r\n\r\n2\r\n");
  EXPECT_EQ(load.ColCount(), 2);
  ASSERT_EQ(load.GetLineCount(), 2);
  EXPECT_EQ(load.GetLineByIndex(0)->vCells, (Cells{"1", "12 //kept"}));
  EXPECT_EQ(load.GetLineByIndex(1)->vCells, (Cells{"2", ""}));
  std::string v;
  ASSERT_TRUE(load.GoToLineByIndex(0));
  EXPECT_TRUE(load.GetStringByName("V", v));
  EXPECT_EQ(v, "12 //kept");  // no comment cut
}

TEST_F(LoaderBase, TitleLineBeginningWithATabStillNamesColumns) {
  CTBLLoader_Base load;
  // A leading tab drops a record but not the title: the empty first cell is skipped and ID becomes
  // column 0.
  load.LoadFromData("\tID\tV\n1\t2\n");
  EXPECT_EQ(load.GetColIdxByName("ID"), 0);
  EXPECT_EQ(load.GetLineCount(), 1);
}

TEST_F(LoaderBase, EmptyTextGivesAnEmptyTable) {
  CTBLLoader_Base load;
  load.LoadFromData("ID\n1\n");
  // Loading empty text is a real load: it discards the earlier table and leaves no current line.
  load.LoadFromData("");
  EXPECT_EQ(load.ColCount(), 0);
  EXPECT_EQ(load.GetLineCount(), 0);
  EXPECT_EQ(load.CurrentLine(), nullptr);
}

TEST_F(LoaderBase, DuplicateColumnRaisesAndKeepsTheOldTable) {
  CTBLLoader_Base load;
  load.LoadFromData("ID\tV\n1\ta\n");
  // The title is rejected before the stored table is replaced, so a caller that catches the
  // exception can go on using the old records.
  EXPECT_THROW(load.LoadFromData("ID\tID\n2\tb\n"), std::invalid_argument);
  EXPECT_EQ(load.ColCount(), 2);
  EXPECT_EQ(load.GetLineByIndex(0)->vCells, (Cells{"1", "a"}));
}

TEST_F(LoaderBase, StringLookupNullEmptyAndWholeCell) {
  CTBLLoader_Base load;
  // The optional overload tells two failures apart: null when there is no current record, and an
  // empty string when there is one but the column is unknown or the cell is empty.
  std::optional<std::string> v = "stale";
  EXPECT_FALSE(load.GetStringByName("ID", v));
  EXPECT_FALSE(v.has_value());  // no cursor: null

  load.LoadFromData("ID\tV\n1\t\n");
  // No cursor move is needed first, since loading has already placed the cursor on the first
  // record.
  EXPECT_FALSE(load.GetStringByName("Nope", v));
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v, "");
  EXPECT_TRUE(Warned("TBL: invalid title:Nope"));
  EXPECT_FALSE(load.GetStringByName("V", v));  // empty cell
  EXPECT_EQ(*v, "");
  EXPECT_TRUE(load.GetStringByName("ID", v));
  EXPECT_EQ(*v, "1");
}

TEST_F(LoaderBase, CursorMovesFailQuietly) {
  CTBLLoader_Base load;
  load.LoadFromData("ID\n1\n");
  // The count is taken after loading, so it covers just the moves below, which must report failure
  // by return value alone.
  const auto before = Warnings().size();
  EXPECT_FALSE(load.GoToLineByIndex(1));
  EXPECT_FALSE(load.GoToLineByIndex(-1));
  EXPECT_FALSE(load.GoToLineByID(3));
  // The load had put the cursor on record 0; a failed move clears it, so callers must not read
  // cells after a false result.
  EXPECT_EQ(load.CurrentLine(), nullptr);
  EXPECT_EQ(Warnings().size(), before);
  EXPECT_EQ(load.GetLineByIndex(1), nullptr);
}

// The id index of the string tables: the first record of a repeated id wins,
// an id that does not read as a 32-bit decimal number is a debug line and
// gets no entry, and a column outside the title changes nothing.
TEST_F(LoaderBase, IdIndexKeepsTheFirstRecordOfAnIdAndSkipsUnreadableIds) {
  // Switched on before the index is built, because the test looks for the [DEBUG] lines of the
  // unreadable ids.
  SetDevelopmentBuild();
  PutResource("config/tbl/BaseIds.txt",
              Utf16("ID\tAlt\n5\t50\n5\t51\nx7\t52\n\t53\n99999999999\t54\n1.5\t55\n 6 \t56\n6\t57\n", true));
  CTBLLoader_Base load;
  ASSERT_TRUE(load.LoadFromFile("config/tbl/BaseIds.txt", false));
  ASSERT_EQ(load.GetLineCount(), 7);  // the record beginning with a tab is dropped
  EXPECT_EQ(load.GetLineIndexByID(5), -1);  // not built yet
  ASSERT_TRUE(load.BuildIDLineMap(0));
  // Ids 5/50 and 5/51 are records 0 and 1, and the index answers 0. A later duplicate is passed
  // over without an error.
  EXPECT_EQ(load.GetLineIndexByID(5), 0);
  EXPECT_EQ(load.GetLineByID(5)->vCells, (Cells{"5", "50"}));
  EXPECT_EQ(load.GetLineIndexByID(6), 5);  // " 6 " reads as 6 and comes first
  // "x7" is rejected as a whole; its digits are not picked out as 7.
  EXPECT_EQ(load.GetLineIndexByID(7), -1);
  for (const char* cell : {"x7", "99999999999", "1.5"})
    EXPECT_TRUE(Logged(std::string("[DEBUG]LoadFile=config/tbl/BaseIds.txt Failed in Info=") + cell)) << cell;
  // Moving by id goes through the same index, so it lands on record 5 with Alt 56 and not on the
  // later 6 with Alt 57.
  ASSERT_TRUE(load.GoToLineByID(6));
  std::string v;
  EXPECT_TRUE(load.GetStringByName("Alt", v));
  EXPECT_EQ(v, "56");

  // Rebuilding over another column replaces the index.
  ASSERT_TRUE(load.BuildIDLineMap(1));
  EXPECT_EQ(load.GetLineIndexByID(5), -1);
  EXPECT_EQ(load.GetLineIndexByID(51), 1);
  EXPECT_EQ(load.GetLineIndexByID(57), 6);
}

TEST_F(LoaderBase, IdIndexOverAColumnOutsideTheTitleChangesNothing) {
  CTBLLoader_Base load;
  load.LoadFromData("ID\tV\n5\t50\n");
  ASSERT_TRUE(load.BuildIDLineMap(0));
  // Two columns make 0 and 1 the valid range. A refused build returns false before touching the
  // index, so id 5 is still found afterwards.
  EXPECT_FALSE(load.BuildIDLineMap(2));
  EXPECT_FALSE(load.BuildIDLineMap(-1));
  EXPECT_EQ(load.GetLineIndexByID(5), 0);
  ASSERT_TRUE(load.BuildIDLineMap(1));
  EXPECT_EQ(load.GetLineIndexByID(50), 0);

  // A first-line comment leaves no column to index; the old index stays.
  load.LoadFromData("//note\n7\n");
  EXPECT_FALSE(load.BuildIDLineMap(0));
  EXPECT_EQ(load.GetLineIndexByID(50), 0);
}

TEST_F(LoaderBase, StringIndexFindsRecordsByCellText) {
  CTBLLoader_Base load;
  load.LoadFromData("Key\tV\nalpha\t1\nbeta\t2\n");
  // Column numbers start at 0, so 2 lies just outside this two-column title.
  EXPECT_FALSE(load.BuildStringLineMap(2));
  ASSERT_TRUE(load.BuildStringLineMap(0));
  EXPECT_EQ(load.GetLineIndexByString("beta"), 1);
  EXPECT_EQ(load.GetLineIndexByString("gamma"), -1);
  EXPECT_EQ(load.GetLineByString("gamma"), nullptr);
  // Moves the cursor as well, which is what lets GetIntByName read V from the alpha record.
  ASSERT_TRUE(load.GoToLineByString("alpha"));
  int n = 0;
  EXPECT_TRUE(load.GetIntByName("V", n));
  EXPECT_EQ(n, 1);
  EXPECT_FALSE(load.GoToLineByString("gamma"));

  // A repeated text is an argument error; the index built before stays.
  load.LoadFromData("Key\tV\nalpha\t1\nalpha\t2\n");
  // Stricter than the id index, which keeps the first of two equal ids. The kept index still finds
  // "beta", although the table now loaded has no such record.
  EXPECT_THROW(load.BuildStringLineMap(0), std::invalid_argument);
  EXPECT_EQ(load.GetLineIndexByString("beta"), 1);
}

TEST_F(LoaderBase, LoadFromFileReadsTheFileLayerWithoutTransforms) {
  PutResource("config/tbl/Base.txt", Utf16("ID\tV\n4\tfour\n", true));
  PutResource("config/tbl/IOS/Base.txt", Utf16("ID\tV\n4\tios\n", true));
  // The IOS variant exists and the mode asks for it, yet the plain file must be read; callers that
  // want a variant have to transform the path first.
  hybrid::TCFC::SetAtuditMode(hybrid::TCFC::EM_AuditMode::IOS);
  CTBLLoader_Base load;
  // Passing true builds the id index over the first column during the load, so the move by id
  // works without BuildIDLineMap. With false, as in the id index test above, ids are not found
  // until it is called.
  ASSERT_TRUE(load.LoadFromFile("config/tbl/Base.txt", true));
  ASSERT_TRUE(load.GoToLineByID(4));
  std::string v;
  load.GetStringByName("V", v);
  EXPECT_EQ(v, "four");
  // A file that cannot be read gives false and a warning, and the table loaded before stays in
  // place.
  EXPECT_FALSE(load.LoadFromFile("config/tbl/None.txt", true));
  EXPECT_TRUE(Warned("LoadFromFile Faild:config/tbl/None.txt"));
  EXPECT_EQ(load.GetLineCount(), 1);
}

TEST_F(LoaderBase, LoadFileNormalCreatesAMissingFileAndReadsUtf8OrMarkedText) {
  const std::string missing = dir_ / "normal/new.txt";
  // The parent folder has to exist, because the loader creates the missing file but not its
  // folder; the last check of this test shows the failure.
  std::filesystem::create_directories(dir_.path() / "normal");
  CTBLLoader_Base load;
  load.LoadFileNormal(missing);
  EXPECT_TRUE(std::filesystem::exists(missing));
  EXPECT_EQ(std::filesystem::file_size(missing), 0u);
  EXPECT_EQ(load.FileName(), missing);
  EXPECT_EQ(load.ColCount(), 0);

  const std::string utf8 = dir_ / "normal/utf8.txt";
  WriteFile(utf8, "ID\tName\n1\t名\n");
  // Text without a byte order mark is read as UTF-8, so the non-ASCII name must come back
  // unchanged. The UTF-16 file below is recognised by its mark.
  load.LoadFileNormal(utf8);
  EXPECT_EQ(load.GetLineByIndex(0)->vCells, (Cells{"1", "名"}));

  const std::string utf16 = dir_ / "normal/utf16.txt";
  WriteFile(utf16, Utf16("ID\tName\n2\tx\n", true));
  load.LoadFileNormal(utf16);
  EXPECT_EQ(load.GetLineByIndex(0)->vCells, (Cells{"2", "x"}));

  EXPECT_ANY_THROW(load.LoadFileNormal(dir_ / "no/such/folder/f.txt"));
}

TEST_F(LoaderBase, ConfigFileComesFromTheOlderConfigFolder) {
  const std::string path = hybrid::XTAppPath::ConfigPath() + "Base.txt";
  WriteFile(path, Utf16("ID\n3\n", true));
  CTBLLoader_Base load;
  // Takes a bare file name and looks for it under XTAppPath::ConfigPath(), where the test has just
  // written it.
  load.LoadFromFileCfg("Base.txt");
  EXPECT_EQ(load.GetLineCount(), 1);
  // The test removes its own file; the expectation above is non-fatal, so this line is reached
  // even when the count is wrong.
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace tables_test
