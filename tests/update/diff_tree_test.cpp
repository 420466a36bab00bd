// The version diff's writers: what is left on disk when a write fails or the
// program is interrupted in the middle of one.
#include "hybrid/update/diff/diff_tree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "hybrid/foundation/files/file_sync.h"
#include "tests/host/platform_test_support.h"

namespace diff_tree_test {

namespace fs = std::filesystem;
using host::testing_support::ReadFile;
using host::testing_support::TempDir;
using host::testing_support::WriteFile;

int CountEntries(const fs::path& folder) {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++n;
  return n;
}

// What the flush hook saw: how many temporary files existed while it ran.
fs::path g_diffTreeFolder;
int g_diffTreeTempsSeen = 0;

int FailingSync(int) {
  errno = EIO;
  return -1;
}

// Stands in for an interrupt arriving while the file is being written.
int InterruptingSync(int) {
  for (const auto& entry : fs::directory_iterator(g_diffTreeFolder))
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) ++g_diffTreeTempsSeen;
  hybrid::diff::RemovePendingFiles();
  return 0;
}

class DiffTreeWrite : public ::testing::Test {
 protected:
  void TearDown() override { hybrid::FileSync::SetSyncFunction(nullptr); }
  TempDir dir;
};

TEST_F(DiffTreeWrite, FailedFlushKeepsTheOldFileAndLeavesNoTemporaryFile) {
  WriteFile(dir / "out/list.txt", "old");
  hybrid::FileSync::SetSyncFunction(&FailingSync);
  try {
    hybrid::diff::WriteFileReplacing(dir.path() / "out", dir.path() / "out/list.txt", "new");
    FAIL() << "the write should fail";
  } catch (const hybrid::diff::DiffError& e) {
    EXPECT_EQ(e.kind(), hybrid::diff::DiffError::Kind::Io);
    EXPECT_NE(std::string(e.what()).find("cannot write"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadFile(dir / "out/list.txt"), "old");
  EXPECT_EQ(CountEntries(dir.path() / "out"), 1);
}

TEST_F(DiffTreeWrite, InterruptRemovesTheFileBeingWrittenAndNothingReachesTheTarget) {
  WriteFile(dir / "source.bin", std::string(100000, 's'));
  fs::create_directories(dir.path() / "out");
  g_diffTreeFolder = dir.path() / "out";
  g_diffTreeTempsSeen = 0;
  hybrid::FileSync::SetSyncFunction(&InterruptingSync);
  EXPECT_THROW(hybrid::diff::CopyFileReplacing(dir.path() / "out", dir.path() / "out/copy.bin", dir / "source.bin"),
               hybrid::diff::DiffError);
  EXPECT_EQ(g_diffTreeTempsSeen, 1);
  EXPECT_EQ(CountEntries(dir.path() / "out"), 0);
  // Once done, a file is no longer pending: a later interrupt leaves it alone.
  hybrid::FileSync::SetSyncFunction(nullptr);
  hybrid::diff::CopyFileReplacing(dir.path() / "out", dir.path() / "out/copy.bin", dir / "source.bin");
  hybrid::diff::RemovePendingFiles();
  EXPECT_EQ(fs::file_size(dir.path() / "out/copy.bin"), 100000u);
}

TEST_F(DiffTreeWrite, CopiesReplaceTheirTargetsOnlyWhenAllAreWritten) {
  WriteFile(dir / "out/v/a.txt", "old a");
  WriteFile(dir / "src/a.txt", "new a");
  WriteFile(dir / "src/b.txt", "new b");
  const fs::path out = dir.path() / "out";
  EXPECT_THROW(hybrid::diff::CopyFilesReplacing(
                   out, {{out / "v/a.txt", dir / "src/a.txt"}, {out / "v/sub/c.txt", dir / "src/missing.txt"}}),
               hybrid::diff::DiffError);
  EXPECT_EQ(ReadFile(dir / "out/v/a.txt"), "old a");
  EXPECT_EQ(CountEntries(out / "v"), 1);
  hybrid::diff::CopyFilesReplacing(out,
                                   {{out / "v/a.txt", dir / "src/a.txt"}, {out / "v/sub/b.txt", dir / "src/b.txt"}});
  EXPECT_EQ(ReadFile(dir / "out/v/a.txt"), "new a");
  EXPECT_EQ(ReadFile(dir / "out/v/sub/b.txt"), "new b");
  EXPECT_EQ(CountEntries(out / "v"), 2);
  EXPECT_EQ(CountEntries(out / "v/sub"), 1);
}

// An output folder named relative to the working folder, not made yet, is
// the folder the files go to, not "outside" it.
TEST_F(DiffTreeWrite, RelativeOutputFolderThatDoesNotExistYetTakesTheFiles) {
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  EXPECT_NO_THROW(hybrid::diff::WriteFileReplacing("new-out", "new-out/sub/list.txt", "x"));
  EXPECT_THROW(hybrid::diff::WriteFileReplacing("other", "new-out/list.txt", "x"), hybrid::diff::DiffError);
  fs::current_path(before);
  EXPECT_EQ(ReadFile(dir / "new-out/sub/list.txt"), "x");
}

TEST_F(DiffTreeWrite, SameContentComparesBytesAcrossBlocks) {
  // Equal up to the last byte of the second 256 KiB block.
  std::string a(512 * 1024 + 10, 'a');
  std::string b = a;
  b[512 * 1024 - 1] = 'b';
  WriteFile(dir / "a", a);
  WriteFile(dir / "b", b);
  WriteFile(dir / "c", a);
  WriteFile(dir / "short", a.substr(1));
  EXPECT_FALSE(hybrid::diff::SameContent(dir / "a", dir / "b"));
  EXPECT_TRUE(hybrid::diff::SameContent(dir / "a", dir / "c"));
  EXPECT_FALSE(hybrid::diff::SameContent(dir / "a", dir / "short"));
  EXPECT_THROW(hybrid::diff::SameContent(dir / "a", dir / "missing"), hybrid::diff::DiffError);
}

}  // namespace diff_tree_test
