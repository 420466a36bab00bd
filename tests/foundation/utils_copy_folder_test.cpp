/*
 * Checks that CopyFolder reproduces a directory tree on the real file system, merges into a target
 * that already exists and reports an absent source by throwing. Each test works inside its own
 * TempDir.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hybrid/foundation/utils/al_common_utility.h"
#include "tests/host/platform_test_support.h"

namespace {

namespace AL = hybrid::ALCommonUtility;
namespace fs = std::filesystem;
using host::testing_support::ReadFile;
using host::testing_support::TempDir;
using host::testing_support::WriteFile;

TEST(CopyFolderTest, CopiesTreeOverwritingAndKeepingOtherFiles) {
  TempDir dir;
  const std::string from = dir / "from";
  const std::string to = dir / "out/nested/to";  // missing with its parents
  WriteFile(from + "/a.txt", "new a");
  // The length is passed because the text begins with a zero byte, at which the plain C-string
  // constructor would stop.
  WriteFile(from + "/sub/b.bin", std::string("\0\1\2", 3));
  WriteFile(from + "/sub/deeper/c.txt", "c");
  // An empty folder has no file whose copying would create it, so it must be copied in its own
  // right.
  fs::create_directories(from + "/empty");

  AL::CopyFolder(from, to);
  EXPECT_EQ(ReadFile(to + "/a.txt"), "new a");
  EXPECT_EQ(ReadFile(to + "/sub/b.bin"), std::string("\0\1\2", 3));
  EXPECT_EQ(ReadFile(to + "/sub/deeper/c.txt"), "c");
  EXPECT_TRUE(fs::is_directory(to + "/empty"));
  // Plain "/" joins: no file named with a backslash anywhere.
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find('\\'), std::string::npos) << e.path();

  // Copying again overwrites, and files only the target has stay.
  WriteFile(from + "/a.txt", "newer");
  WriteFile(to + "/mine.txt", "kept");
  AL::CopyFolder(from, to);
  EXPECT_EQ(ReadFile(to + "/a.txt"), "newer");
  EXPECT_EQ(ReadFile(to + "/mine.txt"), "kept");
  EXPECT_EQ(ReadFile(from + "/a.txt"), "newer");  // the source is untouched
}

TEST(CopyFolderTest, MissingSourceThrowsAfterMakingTarget) {
  TempDir dir;
  EXPECT_THROW(AL::CopyFolder(dir / "nothing", dir / "to"), fs::filesystem_error);
  // The throw does not undo the work before it: the new, empty target stays behind.
  EXPECT_TRUE(fs::is_directory(dir / "to"));
  EXPECT_TRUE(fs::is_empty(dir / "to"));
}

}  // namespace
