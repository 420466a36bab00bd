// The version diff: one comparison of two build folders (update list, copies,
// check list) and the table-driven batch of comparisons.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "hybrid/foundation/text_encoding.h"
#include "hybrid/update/crc/ccrc.h"
#include "hybrid/update/diff/al_bundle_file_compare.h"
#include "hybrid/update/diff/al_file_compare_mgr.h"
#include "tests/host/platform_test_support.h"

namespace diff_compare_test {

namespace fs = std::filesystem;
using host::testing_support::LogCapture;
using host::testing_support::ReadFile;
using host::testing_support::TempDir;
using host::testing_support::WriteFile;
using hybrid::ALBundleFileCompare;
using hybrid::ALFileCompareMgr;
using hybrid::CCRC;

// Two different texts of the same length with the same CRC-16.
std::pair<std::string, std::string> DiffCrcCollision() {
  // Maps each checksum to the text that first produced it. A CRC-16 has 65536 values, so a repeat
  // must come by the 65537th text at the latest. The counter therefore stays at or below 65536,
  // and five digits are enough to keep every text the same length.
  std::map<std::string, std::string> seen;
  for (int i = 0;; ++i) {
    char text[8];
    std::snprintf(text, sizeof text, "%05d", i);
    const std::string crc = CCRC::getHexStr(CCRC::CRCck(hybrid::AsBytes(text)), 2);
    // On a repeat, emplace leaves the stored entry alone, so it->second is the earlier text. It
    // differs from the current one because each counter value prints differently.
    auto [it, added] = seen.emplace(crc, text);
    if (!added) return {it->second, text};
  }
}

// Every file below a folder, relative path -> content.
std::map<std::string, std::string> DiffTreeContent(const fs::path& root) {
  std::map<std::string, std::string> files;
  // A missing folder gives the same empty map as an empty one, so tests can ask about outputs that
  // were never created.
  if (!fs::exists(root)) return files;
  // Folders themselves do not enter the map, so an empty folder left behind goes unnoticed here.
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files[entry.path().lexically_relative(root).generic_string()] = ReadFile(entry.path().string());
  return files;
}

// Gives each test its own old, new and out folder below one temporary directory. Tests fill the
// first two, call Run and then read the lists and copies from out.
class DiffCompare : public ::testing::Test {
 protected:
  std::string Old(const std::string& p) { return dir / ("old/" + p); }
  std::string New(const std::string& p) { return dir / ("new/" + p); }
  std::string Out(const std::string& p) { return dir / ("out/" + p); }

  bool Run(const std::string& version, const std::map<std::string, std::string>* checkList = nullptr) {
    // A test may fill just one side. Creating both folders makes the other side an empty build; a
    // folder that does not exist would fail the comparison.
    fs::create_directories(dir / "old");
    fs::create_directories(dir / "new");
    ALBundleFileCompare compare;
    compare.InitCompareData(dir / "old", dir / "new", "com.example.game", dir / "out", version);
    if (checkList) compare.InitCheckList(*checkList);
    const bool ok = compare.StartCompare();
    // The comparison object ends with this call, so its error text and kind are kept in the
    // fixture for the test to inspect.
    error = compare.m_szError;
    kind = compare.m_eError;
    return ok;
  }

  // Joining with / gives a string that can be extended with +, while dir.path() gives a filesystem
  // path.
  TempDir dir;
  std::optional<std::string> error;
  // Run overwrites this; the start value differs from Refused, the kind the tests look for.
  hybrid::diff::DiffError::Kind kind = hybrid::diff::DiffError::Kind::Io;
};

TEST_F(DiffCompare, AddedModifiedAndDeletedFilesAreListedInThatOrderAndOnlyNewOnesCopied) {
  WriteFile(Old("same.txt"), "same");
  WriteFile(Old("changed.txt"), "one");
  WriteFile(Old("gone/old.bin"), "12345");
  WriteFile(New("same.txt"), "same");
  WriteFile(New("changed.txt"), "two!");
  WriteFile(New("added/deep/new.txt"), "new");
  WriteFile(New("b.txt"), "bb");
  ASSERT_TRUE(Run("1.0.1")) << error.value_or("");

  // A list line holds path, size and kind, split by tabs: 0 is added, 1 modified, 2 deleted. The
  // size is that of the new file, so changed.txt shows 4 for "two!"; a deleted file shows its old
  // size, 5 for "12345".
  EXPECT_EQ(ReadFile(Out("Version/1.0.1.txt")),
            "added/deep/new.txt\t3\t0\n"
            "b.txt\t2\t0\n"
            "changed.txt\t4\t1\n"
            "gone/old.bin\t5\t2\n");
  // The check list pairs each path with a name, three spaces apart. Without a map the name is the
  // path itself, and deleted files appear too.
  EXPECT_EQ(ReadFile(Out("CheckList.txt")),
            "added/deep/new.txt   added/deep/new.txt\n"
            "b.txt   b.txt\n"
            "changed.txt   changed.txt\n"
            "gone/old.bin   gone/old.bin\n");
  // Only the added and modified files are copied; the deleted one is not.
  EXPECT_EQ(
      DiffTreeContent(dir.path() / "out" / "1.0.1"),
      (std::map<std::string, std::string>{{"added/deep/new.txt", "new"}, {"b.txt", "bb"}, {"changed.txt", "two!"}}));
  // No temporary file is left anywhere.
  EXPECT_EQ(DiffTreeContent(dir.path() / "out").size(), 5u);
}

// Neither length nor checksum tells these two contents apart, so the change is found only if the
// bytes themselves are compared. same.txt shows that equal content still stays off the list.
TEST_F(DiffCompare, ChangedFileWithTheSameCrcIsListedAsModified) {
  const auto [a, b] = DiffCrcCollision();
  ASSERT_NE(a, b);
  // Guards the premise: without a true collision the test would pass even for a comparison that
  // trusts the checksum.
  ASSERT_EQ(CCRC::CRCck(hybrid::AsBytes(a)), CCRC::CRCck(hybrid::AsBytes(b)));
  WriteFile(Old("collide.txt"), a);
  WriteFile(New("collide.txt"), b);
  WriteFile(Old("same.txt"), a);
  WriteFile(New("same.txt"), a);
  ASSERT_TRUE(Run("2.0"));
  EXPECT_EQ(ReadFile(Out("Version/2.0.txt")), "collide.txt\t5\t1\n");
  EXPECT_EQ(ReadFile(Out("2.0/collide.txt")), b);
}

TEST_F(DiffCompare, LargeBuildsListExactlyTheChangedFiles) {
  // Enough files that they are compared on several threads.
  const auto [a, b] = DiffCrcCollision();
  std::string expected;
  // Indexes 7, 107 and 207 get the colliding pair, and 50, 150 and 250 grow by one byte; the other
  // 294 files are equal on both sides. For 50 the content is just the nine characters of its name,
  // so the expected size is 10.
  for (int i = 0; i < 300; ++i) {
    char name[32];
    // Zero padding makes index order equal to the sorted order of the paths, so the expected list
    // can be built while the files are written.
    std::snprintf(name, sizeof name, "f/%03d.bin", i);
    // The name at the end makes the ordinary contents differ from file to file, and the run of x
    // varies their length from 0 to 49 extra bytes.
    const std::string content = i % 100 == 7 ? a : std::string(static_cast<std::size_t>(i % 50), 'x') + name;
    WriteFile(Old(name), content);
    if (i % 100 == 7) {
      WriteFile(New(name), b);
      expected += std::string(name) + "\t5\t1\n";
    } else if (i % 100 == 50) {
      WriteFile(New(name), content + "!");
      expected += std::string(name) + "\t" + std::to_string(content.size() + 1) + "\t1\n";
    } else {
      WriteFile(New(name), content);
    }
  }
  ASSERT_TRUE(Run("3.0"));
  EXPECT_EQ(ReadFile(Out("Version/3.0.txt")), expected);
  // Three collisions and three grown files make six copies.
  EXPECT_EQ(DiffTreeContent(dir.path() / "out" / "3.0").size(), 6u);
}

// Bookkeeping files are left out at the top and in subfolders alike, in the list and in the
// copies.
TEST_F(DiffCompare, LocalVersionSvnAndStoreFilesAreNeverListed) {
  WriteFile(New("LocalVersion.txt"), "1.0.0");
  WriteFile(New("sub/LocalVersion.txt"), "1.0.0");
  WriteFile(New(".svn/entries"), "x");
  WriteFile(New("sub/.svn/pristine/ab"), "x");
  WriteFile(New(".DS_Store"), "x");
  WriteFile(New("tortoisesvn.ini"), "x");
  // This file differs between the builds and .svn/wc.db exists only in the old one, so without the
  // exclusion they would show up as a modified and a deleted entry.
  WriteFile(Old("LocalVersion.txt"), "0.9.0");
  WriteFile(Old(".svn/wc.db"), "y");
  WriteFile(New("kept.txt"), "k");
  ASSERT_TRUE(Run("1.0.1"));
  EXPECT_EQ(ReadFile(Out("Version/1.0.1.txt")), "kept.txt\t1\t0\n");
  EXPECT_EQ(DiffTreeContent(dir.path() / "out" / "1.0.1"), (std::map<std::string, std::string>{{"kept.txt", "k"}}));
}

TEST_F(DiffCompare, CheckListUsesTheMapWhereItHasAnEntry) {
  WriteFile(New("ui/main.ab"), "m");
  WriteFile(New("ui/other.ab"), "o");
  // The second entry names no file of the build and must not add a line of its own.
  const std::map<std::string, std::string> names{{"ui/main.ab", "MainWindow"}, {"unused", "x"}};
  ASSERT_TRUE(Run("1.1", &names));
  EXPECT_EQ(ReadFile(Out("CheckList.txt")), "ui/main.ab   MainWindow\nui/other.ab   ui/other.ab\n");
  // The update list itself is not renamed.
  EXPECT_EQ(ReadFile(Out("Version/1.1.txt")), "ui/main.ab\t1\t0\nui/other.ab\t1\t0\n");
}

TEST_F(DiffCompare, ExistingCopiesAreReplacedAndTheCheckListRewrittenEachRun) {
  WriteFile(New("a.txt"), "new a");
  WriteFile(Out("1.0.1/a.txt"), "stale");
  // This file is not part of the build. It survives, so the version folder is not emptied before
  // copying, and leftovers of an earlier run with the same version remain there.
  WriteFile(Out("1.0.1/keep.txt"), "other");
  // The old check list is longer than the new one, so leftover lines would show if the file were
  // not replaced as a whole.
  WriteFile(Out("CheckList.txt"), "old lines\nmore\nand more\n");
  ASSERT_TRUE(Run("1.0.1"));
  EXPECT_EQ(ReadFile(Out("1.0.1/a.txt")), "new a");
  EXPECT_EQ(ReadFile(Out("1.0.1/keep.txt")), "other");
  EXPECT_EQ(ReadFile(Out("CheckList.txt")), "a.txt   a.txt\n");
}

// Finding no difference counts as success, with both lists empty.
TEST_F(DiffCompare, IdenticalFoldersGiveEmptyLists) {
  WriteFile(Old("a.txt"), "a");
  WriteFile(New("a.txt"), "a");
  ASSERT_TRUE(Run("1.0.1"));
  EXPECT_EQ(ReadFile(Out("Version/1.0.1.txt")), "");
  EXPECT_EQ(ReadFile(Out("CheckList.txt")), "");
}

TEST_F(DiffCompare, MissingSettingsAreReportedAndNothingIsWritten) {
  LogCapture errors(host::LogType::Error);
  ALBundleFileCompare compare;
  // The version is empty and the two build folders do not exist either. The single message shows
  // that the settings are checked first and the run ends there.
  compare.InitCompareData(dir / "old", dir / "new", "pkg", dir / "out", "");
  EXPECT_FALSE(compare.StartCompare());
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_EQ(errors.messages[0], "CheckCompareData Error");
  EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

// A missing old folder must not pass for an empty build, which would list every file as added. The
// test calls the class directly because Run would create the folder.
TEST_F(DiffCompare, MissingBuildFolderFailsWithoutOutputs) {
  LogCapture errors(host::LogType::Error);
  ALBundleFileCompare compare;
  compare.InitCompareData(dir / "nowhere", dir / "new", "pkg", dir / "out", "1.0.1");
  EXPECT_FALSE(compare.StartCompare());
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_NE(errors.messages[0].find("nowhere"), std::string::npos) << errors.messages[0];
  EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

// Versions that would put files beside or above the export folder.
class DiffCompareVersionName : public DiffCompare, public ::testing::WithParamInterface<const char*> {};

// The version names both the copy folder and the list file, so it has to be a single plain folder
// name. The refusal must come before any output is written.
TEST_P(DiffCompareVersionName, IsRefusedAndNothingIsWritten) {
  LogCapture errors(host::LogType::Error);
  WriteFile(New("a.txt"), "a");
  EXPECT_FALSE(Run(GetParam()));
  EXPECT_EQ(kind, hybrid::diff::DiffError::Kind::Refused);
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_NE(errors.messages[0].find("not a plain folder name"), std::string::npos) << errors.messages[0];
  EXPECT_TRUE(DiffTreeContent(dir.path() / "out").empty());
  // With ".." the copy would go to out/../a.txt, which is this path.
  EXPECT_FALSE(fs::exists(dir.path() / "a.txt"));
}

// "." would mix the copies with the lists in the export folder itself, and "a/b" would nest them.
// The backslash is refused too, even where the platform allows it in a file name.
INSTANTIATE_TEST_SUITE_P(Unsafe, DiffCompareVersionName, ::testing::Values("..", ".", "../escape", "a/b", "a\\b"));

TEST_F(DiffCompare, SymbolicLinkOutOfTheBuildFolderIsRefused) {
  LogCapture errors(host::LogType::Error);
  // The target lies beside the build folders. Following the link would copy its content into the
  // export folder.
  WriteFile(dir / "secret.txt", "secret");
  WriteFile(New("a.txt"), "a");
  fs::create_symlink(dir.path() / "secret.txt", dir.path() / "new" / "leak.txt");
  EXPECT_FALSE(Run("1.0.1"));
  EXPECT_EQ(kind, hybrid::diff::DiffError::Kind::Refused);
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_NE(errors.messages[0].find("outside the build folder"), std::string::npos) << errors.messages[0];
  EXPECT_TRUE(DiffTreeContent(dir.path() / "out").empty());
}

// A link to a folder is refused even when that folder lies inside the build.
TEST_F(DiffCompare, SymbolicLinksToFoldersOrNothingAreRefused) {
  LogCapture errors(host::LogType::Error);
  WriteFile(New("real/a.txt"), "a");
  fs::create_directory_symlink(dir.path() / "new" / "real", dir.path() / "new" / "alias");
  EXPECT_FALSE(Run("1.0.1"));
  // The first link is removed so that the second run can fail on the dangling one alone.
  fs::remove(dir.path() / "new" / "alias");
  fs::create_symlink(dir.path() / "new" / "missing", dir.path() / "new" / "dangling");
  EXPECT_FALSE(Run("1.0.1"));
  ASSERT_EQ(errors.messages.size(), 2u);
  EXPECT_NE(errors.messages[0].find("to a folder"), std::string::npos) << errors.messages[0];
  EXPECT_NE(errors.messages[1].find("names nothing"), std::string::npos) << errors.messages[1];
}

TEST_F(DiffCompare, SymbolicLinkToAFileInsideIsListedWithTheFilesContent) {
  WriteFile(New("real.txt"), "real");
  // The relative target is resolved from the link's own folder, so it points to new/real.txt,
  // inside the build.
  fs::create_symlink("real.txt", dir.path() / "new" / "alias.txt");
  ASSERT_TRUE(Run("1.0.1")) << error.value_or("");
  EXPECT_EQ(ReadFile(Out("Version/1.0.1.txt")), "alias.txt\t4\t0\nreal.txt\t4\t0\n");
  // The copy must be a regular file holding the content; a copied link would depend on a neighbour
  // in the export folder.
  EXPECT_FALSE(fs::is_symlink(dir.path() / "out" / "1.0.1" / "alias.txt"));
  EXPECT_EQ(ReadFile(Out("1.0.1/alias.txt")), "real");
}

TEST_F(DiffCompare, OutputFolderLinkedElsewhereIsNotWrittenThrough) {
  LogCapture errors(host::LogType::Error);
  WriteFile(New("a.txt"), "a");
  fs::create_directories(dir.path() / "elsewhere");
  fs::create_directories(dir.path() / "out");
  // The version name is plain here, but its folder already exists as a link, so the copies would
  // land in elsewhere. Checking the name alone cannot catch this.
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "out" / "1.0.1");
  EXPECT_FALSE(Run("1.0.1"));
  EXPECT_EQ(kind, hybrid::diff::DiffError::Kind::Refused);
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_NE(errors.messages[0].find("outside the output folder"), std::string::npos) << errors.messages[0];
  EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
  // Not even the folder of the update list exists, so the refusal comes before the first write.
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "Version"));
}

// Tabs separate the columns of the update list, so a tab in a name would shift the size and kind
// for whoever reads the line.
TEST_F(DiffCompare, NamesThatCannotBeListedAreRefused) {
  LogCapture errors(host::LogType::Error);
  WriteFile(New("tab\there.txt"), "t");
  EXPECT_FALSE(Run("1.0.1"));
  EXPECT_EQ(kind, hybrid::diff::DiffError::Kind::Refused);
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_NE(errors.messages[0].find("rename it"), std::string::npos) << errors.messages[0];
}

TEST(DiffGetFilePath, PartBehindTheBundleFolder) {
  LogCapture errors(host::LogType::Error);
  // Backslashes become slashes before the search for "ab_ad/", so Windows paths match as well.
  EXPECT_EQ(ALBundleFileCompare::GetFilePath("D:\\build\\ab_ad\\ui\\main.ab"), "ui/main.ab");
  // The path is cut behind the first "ab_ad/"; a later folder of the same name stays in the
  // result.
  EXPECT_EQ(ALBundleFileCompare::GetFilePath("/b/ab_ad/x/ab_ad/y.ab"), "x/ab_ad/y.ab");
  EXPECT_TRUE(errors.messages.empty());
  // Without the folder in the path, the whole path comes back with slashes, and the message logged
  // quotes it as it was passed in.
  EXPECT_EQ(ALBundleFileCompare::GetFilePath("C:\\other\\file.ab"), "C:/other/file.ab");
  EXPECT_EQ(ALBundleFileCompare::GetFilePath(""), "");
  ASSERT_EQ(errors.messages.size(), 2u);
  EXPECT_EQ(errors.messages[0], "##比较出错 szPath:C:\\other\\file.ab Flag:ab_ad/");
  EXPECT_EQ(errors.messages[1], "##GetFilePath Path == null");
}

// ---- The table-driven batch ------------------------------------------------

class DiffBatch : public ::testing::Test {
 protected:
  // The manager is one shared instance. Destroying it keeps the comparisons and error of one test
  // out of the next.
  void TearDown() override { ALFileCompareMgr::Destroy(); }

  // Builds one table row in the column order of kTitle. All rows export to the same out folder, so
  // their lists end up side by side and the check list is shared.
  std::string Line(const std::string& oldDir, const std::string& newDir, const std::string& version) {
    return dir / oldDir + "\tcom.example\t" + dir / newDir + "\t" + dir / ("out") + "\t" + version + "\n";
  }
  // Title columns in an order other than the usual one: cells are found by name.
  static constexpr const char* kTitle =
      "//comparisons\nOldVersionDir\tPackageName\tNewVersionDir\tExportDir\tTargetVersion\n";

  TempDir dir;
};

TEST_F(DiffBatch, RunsEveryLineInOrder) {
  WriteFile(dir / "b100/a.txt", "a");
  WriteFile(dir / "b101/a.txt", "a1");
  WriteFile(dir / "b102/a.txt", "a1");
  WriteFile(dir / "b102/b.txt", "b");
  // The table starts with a UTF-8 byte order mark and a // line; neither may disturb the search
  // for the column titles.
  WriteFile(dir / "table.txt",
            std::string("\xEF\xBB\xBF") + kTitle + Line("b100", "b101", "1.0.1") + Line("b101", "b102", "1.0.2"));
  ASSERT_TRUE(ALFileCompareMgr::GetIns()->BatchCompare(dir / "table.txt"));
  EXPECT_EQ(ALFileCompareMgr::GetIns()->m_lstFileCompare.size(), 2u);
  // From b100 to b101 the file grows from "a" to "a1", hence size 2 and kind 1. From b101 to b102
  // it stays the same and b.txt is new.
  EXPECT_EQ(ReadFile(dir / "out/Version/1.0.1.txt"), "a.txt\t2\t1\n");
  EXPECT_EQ(ReadFile(dir / "out/Version/1.0.2.txt"), "b.txt\t1\t0\n");
  // The check list is that of the last comparison.
  EXPECT_EQ(ReadFile(dir / "out/CheckList.txt"), "b.txt   b.txt\n");
}

TEST_F(DiffBatch, StopsAtTheFirstFailingComparison) {
  LogCapture errors(host::LogType::Error);
  WriteFile(dir / "b100/a.txt", "a");
  WriteFile(dir / "b101/a.txt", "a1");
  // The third row would succeed by itself, since its folders exist; its missing list therefore
  // proves that the batch stopped at row two.
  WriteFile(dir / "table.txt", std::string(kTitle) + Line("b100", "b101", "1.0.1") + Line("b101", "missing", "1.0.2") +
                                   Line("b100", "b101", "1.0.3"));
  EXPECT_FALSE(ALFileCompareMgr::GetIns()->BatchCompare(dir / "table.txt"));
  // The output of the comparison that succeeded is kept; a later failure does not undo it.
  EXPECT_TRUE(fs::exists(dir.path() / "out/Version/1.0.1.txt"));
  EXPECT_FALSE(fs::exists(dir.path() / "out/Version/1.0.2.txt"));
  EXPECT_FALSE(fs::exists(dir.path() / "out/Version/1.0.3.txt"));
  // The failing comparison logs first, then the manager adds a message with the row's number,
  // counted from 1, and its version.
  ASSERT_EQ(errors.messages.size(), 2u);
  EXPECT_NE(errors.messages[1].find("comparison 2 of the table (1.0.2) failed"), std::string::npos)
      << errors.messages[1];
  EXPECT_NE(ALFileCompareMgr::GetIns()->m_szError->find("missing"), std::string::npos);
}

TEST_F(DiffBatch, TableWithoutLinesOrWithoutAColumnOrFileRunsNothing) {
  LogCapture errors(host::LogType::Error);
  WriteFile(dir / "empty.txt", kTitle);
  EXPECT_FALSE(ALFileCompareMgr::GetIns()->LoadCompareConfig(dir / "empty.txt"));
  // This table has a data row but no TargetVersion title. The batch fails before any comparison is
  // stored, as the empty list below shows.
  WriteFile(dir / "short.txt", "OldVersionDir\tNewVersionDir\tExportDir\n" + dir / "a\t" + dir / "b\t" + dir / "out\n");
  EXPECT_FALSE(ALFileCompareMgr::GetIns()->BatchCompare(dir / "short.txt"));
  EXPECT_TRUE(ALFileCompareMgr::GetIns()->m_lstFileCompare.empty());
  EXPECT_FALSE(ALFileCompareMgr::GetIns()->BatchCompare(dir / "none.txt"));
  // One message for each of the three tables, in the order they were tried.
  ASSERT_EQ(errors.messages.size(), 3u);
  EXPECT_EQ(errors.messages[0], "LoadCompareConfig iLineCount == 0");
  EXPECT_NE(errors.messages[1].find("no column \"TargetVersion\""), std::string::npos) << errors.messages[1];
  EXPECT_NE(errors.messages[2].find("none.txt: no such file"), std::string::npos) << errors.messages[2];
  EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

TEST_F(DiffBatch, EmptyCellFailsThatComparison) {
  LogCapture errors(host::LogType::Error);
  WriteFile(dir / "b100/a.txt", "a");
  // Old and new are the same existing folder, so the empty version cell at the end of the row is
  // what makes this comparison fail.
  WriteFile(dir / "table.txt",
            std::string(kTitle) + dir / "b100" + "\tpkg\t" + dir / "b100" + "\t" + dir / "out" + "\t\n");
  EXPECT_FALSE(ALFileCompareMgr::GetIns()->BatchCompare(dir / "table.txt"));
  // The first message comes from the comparison's own settings check, and the batch logs a second
  // one.
  ASSERT_EQ(errors.messages.size(), 2u);
  EXPECT_EQ(errors.messages[0], "CheckCompareData Error");
}

}  // namespace diff_compare_test
