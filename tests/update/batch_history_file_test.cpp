// The update history file: its layout, atomic restarts and cut-short lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hybrid/update/batch/update_history.h"
#include "tests/host/platform_test_support.h"

namespace {

using hybrid::UpdateHistoryFile;
using host::testing_support::ReadFile;
using host::testing_support::TempDir;
using host::testing_support::WriteFile;
using Lines = std::vector<std::string>;

TEST(BatchHistoryFile, HeaderThenOneLinePerEntry) {
  TempDir dir;
  // Nothing here makes the TempCache folder, so Create has to make missing parent folders itself;
  // OpenForAppend throws in that situation.
  const std::string path = dir / "TempCache/History.txt";
  {
    UpdateHistoryFile history;
    history.Create(path, "1.0.3:4");
    EXPECT_TRUE(history.Append("a/b.ab"));
    EXPECT_TRUE(history.Append("c.ab"));
    // Readable while still open: every line is flushed at once.
    EXPECT_EQ(ReadFile(path), "1.0.3:4\na/b.ab\nc.ab\n");
  }
  const auto content = UpdateHistoryFile::Read(path);
  ASSERT_TRUE(content);
  EXPECT_EQ(content->version, "1.0.3");
  // The count comes from the header as written and is not recounted: it stays 4 although only two
  // lines follow.
  EXPECT_EQ(content->entries, 4);
  EXPECT_EQ(content->lines, (Lines{"a/b.ab", "c.ab"}));
  EXPECT_EQ(content->pieces, 4u);
}

TEST(BatchHistoryFile, LineCutShortIsNoEntry) {
  const auto content = UpdateHistoryFile::Parse("1.0.3:4\na/b.ab\nc.a");
  // Only a newline completes an entry. "c.a" could be the start of "c.ab", so it is dropped rather
  // than taken as a path.
  EXPECT_EQ(content.lines, Lines{"a/b.ab"});
  const auto headerOnly = UpdateHistoryFile::Parse("1.0.3:4");
  EXPECT_TRUE(headerOnly.lines.empty());
  EXPECT_EQ(headerOnly.version, "1.0.3");
  const auto noNumber = UpdateHistoryFile::Parse("1.0.3\n");
  EXPECT_EQ(noNumber.version, "1.0.3");
  EXPECT_FALSE(noNumber.entries);
}

TEST(BatchHistoryFile, RestartReplacesTheWholeFileAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir / "History.txt";
  // The old content is 18 bytes and the new one 12, so writing over it in place without truncating
  // would leave the last 6 bytes behind.
  WriteFile(path, "1.0.2:3\nold1\nold2\n");
  UpdateHistoryFile history;
  history.Create(path, "1.0.3:1");
  EXPECT_TRUE(history.Append("new"));
  EXPECT_EQ(ReadFile(path), "1.0.3:1\nnew\n");
  // The folder is listed while the history is still open, so a temporary file waiting for the
  // close would show up as a second name.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"History.txt"});
}

TEST(BatchHistoryFile, MissingFileAndClosedFile) {
  TempDir dir;
  EXPECT_FALSE(UpdateHistoryFile::Read(dir / "none.txt"));
  UpdateHistoryFile history;
  // Appending without an open file is reported by the return value, while a failed open throws and
  // leaves the object closed.
  EXPECT_FALSE(history.Append("x"));
  EXPECT_THROW(history.OpenForAppend(dir / "no/such/folder/History.txt"), std::runtime_error);
  EXPECT_FALSE(history.IsOpen());
}

}  // namespace
