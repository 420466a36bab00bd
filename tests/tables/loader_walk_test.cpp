// The streaming walk of both loaders: one record at a time out of the kept
// text, one record object reused for every step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hybrid/foundation/log/tck.h"
#include "hybrid/tables/loader/tbl_loader.h"
#include "hybrid/tables/loader/tbl_loader_base.h"
#include "tests/tables/tables_test_support.h"

namespace tables_test {
namespace {

using hybrid::CTBLLoader;
using hybrid::CTBLLoader_Base;
using Cells = std::vector<std::string>;

// Opens tables for the streaming walk and steps through them with both loaders. Opening reads the
// text, cuts the title and leaves the full loader's cursor on it; each step then cuts the next
// record into the one record object, skipping lines that are not records, and returns false at the
// end. Cells wanted later must be copied before the next step overwrites them. The tests open
// first, step next and look up values last, since lookups read the cursor.
class LoaderWalk : public TablesFixture {};

// The doubled tab in the title collapses, leaving three columns. "1\tone" has to be padded,
// "extra" is cut as a fourth cell, and the tab, comment and blank lines are skipped, so three
// records remain.
const std::string kWalkText =
    "ID\t\tName\tNote\r\n"
    "1\tone\r\n"
    "\tskipped\ttab line\r\n"
    "//2\tcomment\r\n"
    "\r\n"
    "3\tthree\tx\textra\r\n"
    "4\tfour\t\r\n";

// Steps to the end and returns a copy of the cells of each record. The step is passed as a member
// pointer because the two loaders name it differently. If objects is given, it receives the
// address of the record object at each step, for comparing identity only.
template <class Loader, class Next>
std::vector<Cells> WalkAll(Loader& load, Next next, std::vector<const void*>* objects = nullptr) {
  std::vector<Cells> out;
  // The inner parentheses are required, because a call binds more tightly than .* does.
  while ((load.*next)()) {
    out.push_back(load.CurrentLine()->vCells);
    if (objects) objects->push_back(load.CurrentLine().get());
  }
  return out;
}

TEST_F(LoaderWalk, FullLoaderWalksEachRecordOnceReusingOneObject) {
  PutResource("config/tbl/Walk.txt", Utf16(kWalkText, true));
  CTBLLoader load;
  ASSERT_TRUE(load.LoadFromFile_New("config/tbl/Walk.txt", false, false, false, false));
  EXPECT_EQ(load.ColCount(), 3);
  EXPECT_EQ(load.CurrentLine()->vCells, (Cells{"ID", "Name", "Note"}));  // the title record
  EXPECT_EQ(load.FileName(), "config/tbl/Walk.txt");

  std::vector<const void*> objects;
  const auto rows = WalkAll(load, &CTBLLoader::GoToNextLine_Virtual, &objects);
  EXPECT_EQ(rows, (std::vector<Cells>{{"1", "one", ""}, {"3", "three", "x"}, {"4", "four", ""}}));
  ASSERT_EQ(objects.size(), 3u);
  // Equal addresses beside differing rows show that the object is refilled in place, which is why
  // WalkAll copies the cells.
  EXPECT_EQ(objects[0], objects[1]);
  EXPECT_EQ(objects[1], objects[2]);

  // At the end the cursor keeps the last record, and the walk stays ended.
  EXPECT_FALSE(load.GoToNextLine_Virtual());
  EXPECT_EQ(load.CurrentLine()->vCells, (Cells{"4", "four", ""}));
  std::string v;
  EXPECT_TRUE(load.GetStringByName("Name", v));
  EXPECT_EQ(v, "four");
  EXPECT_EQ(load.GetLineCount(), 0);  // no record list is built
}

TEST_F(LoaderWalk, BaseLoaderWalksTheSameWay) {
  PutResource("config/tbl/Walk.txt", Utf16(kWalkText, true));
  CTBLLoader_Base load;
  // The first flag would make the full loader raise a CheckError; here the table opens as usual.
  ASSERT_TRUE(load.LoadFromFile_New("config/tbl/Walk.txt", true, true, true, true));  // flags ignored
  const auto rows = WalkAll(load, &CTBLLoader_Base::GoToNextLine_New);
  EXPECT_EQ(rows, (std::vector<Cells>{{"1", "one", ""}, {"3", "three", "x"}, {"4", "four", ""}}));
}

TEST_F(LoaderWalk, ANewWalkStartsOverWithAFreshRecord) {
  PutResource("config/tbl/A.txt", Utf16("ID\tV\n1\ta\n2\tb\n", true));
  PutResource("config/tbl/B.txt", Utf16("K\n9\n", true));
  CTBLLoader load;
  ASSERT_TRUE(load.LoadFromFile_New("config/tbl/A.txt", false, false, false, false));
  ASSERT_TRUE(load.GoToNextLine_Virtual());
  // This holds the record object itself, not a copy. Another step in the same walk would overwrite
  // it, so the second open must start with a new object.
  auto kept = load.CurrentLine();
  ASSERT_TRUE(load.LoadFromFile_New("config/tbl/B.txt", false, false, false, false));
  EXPECT_EQ(kept->vCells, (Cells{"1", "a"}));  // a record of the old walk is left alone
  EXPECT_EQ(WalkAll(load, &CTBLLoader::GoToNextLine_Virtual), (std::vector<Cells>{{"9"}}));
}

TEST_F(LoaderWalk, TextWithoutALineBreakOrBeginningWithOneIsRefused) {
  // The walk needs a line break with at least one character before it. "ID\tV" has no break and
  // the other two begin with one, although LoadFromData accepts a lone title without a break.
  for (const std::string& text : {std::string("ID\tV"), std::string("\r\nID\tV\n1\t2\n"), std::string("\nID\n")}) {
    SCOPED_TRACE(testing::PrintToString(text));
    PutResource("config/tbl/Bad.txt", Utf16(text, true));
    CTBLLoader load;
    EXPECT_FALSE(load.LoadFromFile_New("config/tbl/Bad.txt", false, false, false, false));
    EXPECT_TRUE(Warned("LoadFromFile Faild:config/tbl/Bad.txt Maybe It's null txt !"));
    EXPECT_FALSE(load.GoToNextLine_Virtual());  // nothing to walk after a refused open

    CTBLLoader_Base base;
    EXPECT_FALSE(base.LoadFromFile_New("config/tbl/Bad.txt", false, false, false, false));
    EXPECT_FALSE(base.GoToNextLine_New());
  }
}

TEST_F(LoaderWalk, MissingTableIsAWarningAndFalse) {
  CTBLLoader load;
  EXPECT_FALSE(load.LoadFromFile_New("config/tbl/None.txt", false, false, false, false));
  EXPECT_TRUE(Warned("LoadFromFile Faild:config/tbl/None.txt"));
  CTBLLoader_Base base;
  EXPECT_FALSE(base.LoadFromFile_New("config/tbl/None.txt", false, false, false, false));
  EXPECT_TRUE(Warned("LoadFromFile Faild:config/tbl/None.txt Maybe It's null txt !"));
}

TEST_F(LoaderWalk, IdIndexCannotBeAskedForOnAWalk) {
  PutResource("config/tbl/A.txt", Utf16("ID\n1\n", true));
  CTBLLoader load;
  // An id index needs the whole record list, while a walk holds one record at a time. Asking for
  // both raises instead of returning false, unlike a missing or refused table.
  EXPECT_THROW(load.LoadFromFile_New("config/tbl/A.txt", true, false, false, false), hybrid::CheckError);
  EXPECT_THROW(load.LoadFromFile_Virtual("config/tbl/A.txt", true, false, false, false), hybrid::CheckError);
}

TEST_F(LoaderWalk, VirtualWalkReadsTheSlgTableFolder) {
  PutResource("config/tbl/Ship.txt", Utf16("ID\tWhere\n1\tplain\n", true));
  PutResource("config/tbl/SLG/Ship.txt", Utf16("ID\tWhere\n1\tslg\n", true));
  // The second name already contains the SLG folder and must not get it twice: both names have to
  // end at config/tbl/SLG/Ship.txt.
  for (const std::string name : {"config/tbl/Ship.txt", "config/tbl/SLG/Ship.txt"}) {
    SCOPED_TRACE(name);
    CTBLLoader load;
    ASSERT_TRUE(load.LoadFromFile_Virtual(name, false, false, false, false));
    EXPECT_EQ(load.FileName(), "config/tbl/SLG/Ship.txt");
    ASSERT_TRUE(load.GoToNextLine_Virtual());
    std::string v;
    ASSERT_TRUE(load.GetStringByName("Where", v));
    EXPECT_EQ(v, "slg");
  }
}

TEST_F(LoaderWalk, WalkFromAPlainLocalFileKeepsTheMarkOutOfTheColumnName) {
  // bFile: the local file is read as UTF-16 without descrambling; its mark
  // stays in the text and the full loader drops it from the column name.
  const std::string path = Local("plain/walk.txt");
  WriteFile(path, Utf16("ID\tV\r\n5\tfive\r\n", true));
  CTBLLoader load;
  ASSERT_TRUE(load.LoadFromFile_New(path, false, true, true, false));
  EXPECT_TRUE(load.ExistName("ID"));
  ASSERT_TRUE(load.GoToNextLine_Virtual());
  EXPECT_EQ(load.CurrentLine()->vCells, (Cells{"5", "five"}));
}

TEST_F(LoaderWalk, AreaFoldersApplyInOrderWhenAsked) {
  PutResource("config/tbl/dw/Area.txt", Utf16("ID\tV\n1\tarea\n", true));
  PutResource("config/tbl/Area.txt", Utf16("ID\tV\n1\tplain\n", true));
  // The area is static state shared by both loaders below, so the flag alone decides between the
  // two tables.
  hybrid::TCFC::_EmIssuArea = hybrid::TCFC::EMIssuArea::dw;
  std::string v;
  CTBLLoader with;
  // The last flag asks for the area folder, turning config/tbl/Area.txt into
  // config/tbl/dw/Area.txt.
  ASSERT_TRUE(with.LoadFromFile_New("config/tbl/Area.txt", false, false, false, true));
  ASSERT_TRUE(with.GoToNextLine_Virtual());
  with.GetStringByName("V", v);
  EXPECT_EQ(v, "area");
  CTBLLoader without;
  ASSERT_TRUE(without.LoadFromFile_New("config/tbl/Area.txt", false, false, false, false));
  ASSERT_TRUE(without.GoToNextLine_Virtual());
  // v still holds "area" from the first loader. A failed lookup would clear it, so neither a
  // failure nor the old value can pass for "plain".
  without.GetStringByName("V", v);
  EXPECT_EQ(v, "plain");
}

}  // namespace
}  // namespace tables_test
