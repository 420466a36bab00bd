// Companion string columns: a column "X_StringID" makes the string lookup of
// X answer the static text of that id (CTBLInfo_Base table 0) at run time.
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>

#include "hybrid/tables/loader/tbl_loader.h"
#include "tests/tables/tables_test_support.h"

namespace tables_test {
namespace {

using hybrid::CTBLLoader;

class LoaderCompanion : public TablesFixture {
 protected:
  void SetUp() override {
    TablesFixture::SetUp();
    PutResource("config/tbl/TblStatic.txt",
                Utf16(Table({{"ID", "String_Simplified", "String_English"},
                             {"1001", "Simplified 1001", "English 1001"},
                             {"1002", "", "English 1002"}}),
                      true));
    auto* base = hybrid::CTBLInfo_Base::Inst();
    base->SetLanguage(hybrid::EM_Language::Simplified);
    ASSERT_TRUE(base->LoadTblStatic("config/tbl/TblStatic.txt"));
  }

  static CTBLLoader::LinePtr Load(CTBLLoader& load) {
    load.LoadFromFile("config/tbl/Hero.txt",
                      "ID\tName\tName_StringID\tDesc\n"
                      "1\tplain one\t1001\tfirst\n"
                      "2\tplain two\t\tsecond\n"
                      "3\tplain three\t1002\tthird\n"
                      "4\tplain four\tabc\tfourth\n");
    return load.CurrentLine();
  }
};

TEST_F(LoaderCompanion, AtRunTimeTheCompanionTextReplacesTheCell) {
  StartEngine();  // play mode on the main thread
  CTBLLoader load;
  Load(load);
  std::string v;
  EXPECT_TRUE(load.GetStringByName("Name", v));
  EXPECT_EQ(v, "Simplified 1001");

  ASSERT_TRUE(load.GoToLineByIndex(1));
  EXPECT_FALSE(load.GetStringByName("Name", v));  // empty companion cell, although Name has text
  EXPECT_EQ(v, "");

  ASSERT_TRUE(load.GoToLineByIndex(2));
  EXPECT_FALSE(load.GetStringByName("Name", v));  // the static text is empty
  EXPECT_EQ(v, "");

  // Columns without a companion read their own cell.
  EXPECT_TRUE(load.GetStringByName("Desc", v));
  EXPECT_EQ(v, "third");
}

TEST_F(LoaderCompanion, UnparseableCompanionIdIsLoggedAndRaised) {
  StartEngine();
  CTBLLoader load;
  Load(load);
  ASSERT_TRUE(load.GoToLineByIndex(3));
  std::string v;
  EXPECT_THROW(load.GetStringByName("Name", v), std::invalid_argument);
  EXPECT_TRUE(Logged("abc"));
}

TEST_F(LoaderCompanion, OnTheMainThreadOutsidePlayModeTheCellIsRead) {
  CTBLLoader load;
  Load(load);
  std::string v;
  EXPECT_TRUE(load.GetStringByName("Name", v));
  EXPECT_EQ(v, "plain one");
}

TEST_F(LoaderCompanion, WorkerThreadsAlwaysConsultTheCompanion) {
  CTBLLoader load;
  Load(load);
  std::string v;
  bool ok = std::async(std::launch::async, [&] { return load.GetStringByName("Name", v); }).get();
  EXPECT_TRUE(ok);
  EXPECT_EQ(v, "Simplified 1001");
}

TEST_F(LoaderCompanion, TheCompanionSearchIsRedoneForEveryLoadedTable) {
  StartEngine();
  CTBLLoader load;
  Load(load);
  std::string v;
  ASSERT_TRUE(load.GetStringByName("Name", v));
  EXPECT_EQ(v, "Simplified 1001");
  // Another table in the same loader: "Name" has no companion there, and the
  // column that held it before is something else now.
  load.LoadFromData("ID\tName\tOther\n1\tnew plain\t1002\n");
  EXPECT_TRUE(load.GetStringByName("Name", v));
  EXPECT_EQ(v, "new plain");
}

}  // namespace
}  // namespace tables_test
