// CTBLLoader with a brief attached: what attaching does to the loader, and
// records read from the converted local copy on demand.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hybrid/foundation/log/tck.h"
#include "hybrid/tables/brief/tbl_file_brief.h"
#include "hybrid/tables/file_middle/cfile_middle.h"
#include "hybrid/tables/loader/tbl_loader.h"
#include "tests/tables/tables_test_support.h"

namespace tables_test {
namespace {

using hybrid::CTBLFileBrief;
using hybrid::CTBLLoader;
using Cells = std::vector<std::string>;

class LoaderBrief : public TablesFixture {
 protected:
  // A source table in the resource folder, its converted copy and its brief.
  std::shared_ptr<CTBLFileBrief> MakeBrief(const std::string& text) {
    const std::string src = Res("config/tbl/Big.txt");
    WriteFile(src, Utf16(text, true));
    std::string copy;
    EXPECT_TRUE(hybrid::CFileMiddle::TransFileText(src, copy));
    auto brief = std::make_shared<CTBLFileBrief>();
    brief->LoadFromFile(src);
    return brief;
  }
};

TEST_F(LoaderBrief, AttachingReadsTheTitleAndRecordsComeFromDiskEveryTime) {
  auto brief = MakeBrief("ID\tName\tNote\r\n1\tone\r\n2\ttwo\tx\textra\r\n");
  CTBLLoader load;
  load.LoadFromData("Old\n1\n");
  load.SetBrief(brief);
  EXPECT_EQ(load.Brief(), brief);
  EXPECT_EQ(load.GetLineCount(), 0);  // cleared: nothing in memory
  EXPECT_EQ(load.ColCount(), 3);
  EXPECT_EQ(load.FileName(), Res("config/tbl/Big.txt"));

  auto first = load.GetLineByIndex(1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->vCells, (Cells{"2", "two", "x"}));  // cut to the column count
  auto again = load.GetLineByIndex(1);
  EXPECT_NE(first.get(), again.get());  // a fresh record per read
  EXPECT_EQ(load.GetLineByIndex(0)->vCells, (Cells{"1", "one", ""}));
  EXPECT_EQ(load.GetLineByIndex(2), nullptr);
  EXPECT_EQ(load.GetLineByIndex(-1), nullptr);  // never the title line

  ASSERT_TRUE(load.GoToLineByIndex(0));
  std::string v;
  EXPECT_TRUE(load.GetStringByName("Name", v));
  EXPECT_EQ(v, "one");
  // A record the caller keeps is its own copy.
  ASSERT_TRUE(load.GoToLineByIndex(1));
  EXPECT_EQ(first->vCells[1], "two");
}

TEST_F(LoaderBrief, SameBriefAgainDoesNothingAndNullDetaches) {
  auto brief = MakeBrief("ID\tV\r\n1\ta\r\n");
  CTBLLoader load;
  load.SetBrief(brief);
  load.LoadFromData("ID\tV\n7\tmemory\n");
  load.SetBrief(brief);  // already attached: the memory records stay
  EXPECT_EQ(load.GetLineCount(), 1);
  EXPECT_EQ(load.GetLineByIndex(0)->vCells[1], "memory");  // memory first
  load.SetBrief(nullptr);
  EXPECT_EQ(load.Brief(), nullptr);
  EXPECT_EQ(load.GetLineCount(), 1);  // detaching keeps the table
  EXPECT_EQ(load.GetLineByIndex(1), nullptr);
}

TEST_F(LoaderBrief, BriefWithoutLinePositionsOnlyClears) {
  CTBLLoader load;
  load.LoadFromData("ID\n1\n");
  load.SetBrief(std::make_shared<CTBLFileBrief>());
  EXPECT_EQ(load.ColCount(), 0);
  EXPECT_EQ(load.GetLineCount(), 0);
  EXPECT_EQ(load.GetLineByIndex(0), nullptr);
}

TEST_F(LoaderBrief, BriefWhoseTitleReadsAsACommentFailsACheck) {
  const std::string src = Res("config/tbl/Cmt.txt");
  WriteFile(src, Utf16("ID\r\n1\r\n", true));
  std::string copy;
  ASSERT_TRUE(hybrid::CFileMiddle::TransFileText(src, copy));
  auto brief = std::make_shared<CTBLFileBrief>();
  brief->LoadFromFile(src);
  // The copy is replaced behind the brief's back by one whose first line is
  // a comment of the same length.
  WriteFile(src, Utf16("//\r\n1\r\n", true));
  ASSERT_TRUE(hybrid::CFileMiddle::TransFileText(src, copy));
  CTBLLoader load;
  EXPECT_THROW(load.SetBrief(brief), hybrid::CheckError);
  EXPECT_EQ(load.ColCount(), 0);
}

}  // namespace
}  // namespace tables_test
