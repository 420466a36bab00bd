// Records read through a brief from the table's converted copy across
// changes of the copy: a replaced copy is read anew, a removed one gives no
// record, a brief given another path reads that table's copy, and several
// threads read one brief at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hybrid/tables/brief/tbl_file_brief.h"
#include "hybrid/tables/file_middle/cfile_middle.h"
#include "tests/tables/file_middle_support.h"

namespace {

using namespace fm_test;
using hybrid::CFileMiddle;
using hybrid::CTBLFileBrief;

class BriefCopyReadsTest : public FileMiddleFixture {
 protected:
  // Puts a source table into the resources and returns its converted copy's
  // path; the source path is stored in src.
  std::string Convert(const std::string& rel, const std::string& text, std::string& src) {
    PutResource(rel, kBom + U16(text));
    src = Res(rel);
    std::string copy;
    EXPECT_TRUE(CFileMiddle::TransFileText(src, copy));
    return copy;
  }
};

// Both tables have the same line layout, so one brief fits either copy.
const std::string kItemText = "ID\tName\r\n1\tA\r\n2\tB\r\n";
const std::string kOtherText = "ID\tName\r\n1\tC\r\n2\tD\r\n";

TEST_F(BriefCopyReadsTest, ReplacedCopyIsReadAfterTheReplacementAndARemovedOneGivesNothing) {
  std::string itemSrc, otherSrc;
  const std::string itemCopy = Convert("config/tbl/Item.txt", kItemText, itemSrc);
  const std::string otherCopy = Convert("config/tbl/Other.txt", kOtherText, otherSrc);
  CTBLFileBrief brief;
  brief.LoadFromFile(itemSrc);
  EXPECT_EQ(brief.LoadFileLine(1), "1\tA");

  // A new file at the copy's path (as an update writes it: beside, then renamed).
  std::filesystem::copy_file(otherCopy, itemCopy + ".new");
  std::filesystem::rename(itemCopy + ".new", itemCopy);
  EXPECT_EQ(brief.LoadFileLine(1), "1\tC");
  EXPECT_EQ(brief.LoadFileLine(2), "2\tD");

  // Removed: no record, with the file layer's warning.
  std::filesystem::remove(itemCopy);
  EXPECT_EQ(brief.LoadFileLine(1), std::nullopt);
  EXPECT_TRUE(messages_.HasWarning("ReadFileText File Not Exist:" + itemCopy + " Real:config/tbl/Item.txt"));

  // Written again, shorter than the brief: the lines inside it read, the one
  // beyond it fails a check.
  std::string bytes = ReadFile(otherCopy);
  WriteFile(itemCopy, bytes.substr(0, bytes.size() - 6));
  EXPECT_EQ(brief.LoadFileLine(1), "1\tC");
  EXPECT_THROW(brief.LoadFileLine(2), hybrid::CheckError);
  // Completed in place: the same file now holds the line.
  WriteFile(itemCopy, bytes);
  EXPECT_EQ(brief.LoadFileLine(2), "2\tD");
}

TEST_F(BriefCopyReadsTest, CopiesAndNewPathsReadTheirOwnTablesCopy) {
  std::string itemSrc, otherSrc;
  Convert("config/tbl/Item.txt", kItemText, itemSrc);
  Convert("config/tbl/Other.txt", kOtherText, otherSrc);
  CTBLFileBrief brief;
  brief.LoadFromFile(itemSrc);
  EXPECT_EQ(brief.LoadFileLine(1), "1\tA");

  CTBLFileBrief copy = brief;
  EXPECT_EQ(copy.LoadFileLine(2), "2\tB");
  copy.SetFilePath(otherSrc);
  EXPECT_EQ(copy.LoadFileLine(2), "2\tD");
  EXPECT_EQ(brief.LoadFileLine(2), "2\tB");

  // Rescanned from the other table: its copy from then on.
  brief.LoadFromFile(otherSrc);
  EXPECT_EQ(brief.LoadFileLine(1), "1\tC");
  brief = CTBLFileBrief();
  EXPECT_EQ(brief.LoadFileLine(1), std::nullopt);  // no lines any more
}

TEST_F(BriefCopyReadsTest, SeveralThreadsReadOneBrief) {
  std::string itemSrc;
  Convert("config/tbl/Item.txt", kItemText, itemSrc);
  CTBLFileBrief brief;
  brief.LoadFromFile(itemSrc);
  constexpr int kThreads = 4;
  constexpr int kReads = 300;
  std::vector<int> wrong(kThreads, 0);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kReads; ++i) {
          const int idx = 1 + (i + t) % 2;
          if (brief.LoadFileLine(idx) != (idx == 1 ? "1\tA" : "2\tB")) ++wrong[static_cast<std::size_t>(t)];
        }
      });
    }
  }
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

}  // namespace
