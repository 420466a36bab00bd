// The atomic replace of state files forces the new content to the device
// before it renames it over the old file: at the moment of the flush the
// target still holds the old content and the temporary file the whole new
// one; after the write the target holds the new content.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hybrid/foundation/files/file_flush.h"
#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/text_encoding.h"
#include "tests/host/platform_test_support.h"

namespace flush_before_rename_test {

namespace fs = std::filesystem;

// Reads the raw bytes in binary mode. A path that cannot be opened gives an empty string, the same
// as an empty file, which is why the hook records the target's existence separately.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One call of the flush hook: the two paths it was given and what stood at each of them at that
// moment.
struct FlushSeen {
  std::string temp;
  std::string target;
  std::string targetAtFlush;
  std::string tempAtFlush;
  bool targetExisted = false;
};

class FlushBeforeRename : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hook runs in the middle of a write, so reading both paths here catches the state between
    // filling the temporary file and the rename. Nothing after the write could show that order.
    hybrid::SetFileFlushHookForTests([this](int fd, const std::string& temp, const std::string& target) {
      FlushSeen seen;
      seen.temp = temp;
      seen.target = target;
      seen.targetExisted = fs::exists(target);
      if (seen.targetExisted) seen.targetAtFlush = Contents(target);
      seen.tempAtFlush = Contents(temp);
      flushes.push_back(seen);
      // The hook still does the real flush, but answers with the error number itself, not with -1;
      // 0 means success.
      return ::fsync(fd) == 0 ? 0 : errno;
    });
  }
  // The hook holds a pointer to this fixture, so it must not stay installed once the test object
  // is gone.
  void TearDown() override { hybrid::SetFileFlushHookForTests(nullptr); }

  host::testing_support::TempDir dir_;
  std::vector<FlushSeen> flushes;
};

TEST_F(FlushBeforeRename, BinaryStateFileIsFlushedWholeBeforeItReplacesTheOld) {
  const std::string path = (dir_.path() / "state.bin").string();
  hybrid::XTFile::WriteFileBin(path, hybrid::AsBytes("old state"));
  ASSERT_EQ(flushes.size(), 1u);
  EXPECT_FALSE(flushes[0].targetExisted);
  // Dropping the first write's record makes index 0 below mean the replacing write.
  flushes.clear();

  hybrid::XTFile::WriteFileBin(path, hybrid::AsBytes("the new state"));
  ASSERT_EQ(flushes.size(), 1u);
  EXPECT_EQ(flushes[0].target, path);
  EXPECT_NE(flushes[0].temp, path);
  EXPECT_EQ(flushes[0].targetAtFlush, "old state");   // not renamed yet
  EXPECT_EQ(flushes[0].tempAtFlush, "the new state");  // every byte written
  EXPECT_EQ(Contents(path), "the new state");
  EXPECT_FALSE(fs::exists(flushes[0].temp));
}

TEST_F(FlushBeforeRename, TextStateFileIsFlushedBeforeTheRenameToo) {
  const std::string path = (dir_.path() / "LocalVersion.txt").string();
  hybrid::XTFile::WriteFileTxt(path, "1.0.1");
  // The stored bytes are kept, not the literal, so the comparisons do not depend on the text
  // encoding.
  const std::string first = Contents(path);
  hybrid::XTFile::WriteFileTxt(path, "1.0.2");
  ASSERT_EQ(flushes.size(), 2u);
  EXPECT_EQ(flushes[1].targetAtFlush, first);
  EXPECT_EQ(flushes[1].tempAtFlush, Contents(path));
  EXPECT_NE(first, Contents(path));
}

TEST_F(FlushBeforeRename, AFailedFlushLeavesTheOldFileAndNoTemporaryFile) {
  const std::string path = (dir_.path() / "state.bin").string();
  hybrid::XTFile::WriteFileBin(path, hybrid::AsBytes("old state"));
  // Takes the place of the recording hook from SetUp and reports a failed flush without touching
  // the device.
  hybrid::SetFileFlushHookForTests([](int, const std::string&, const std::string&) { return EIO; });
  EXPECT_THROW(hybrid::XTFile::WriteFileBin(path, hybrid::AsBytes("new state")), std::exception);
  EXPECT_EQ(Contents(path), "old state");
  // The whole folder is listed, so a temporary file left under whatever name would show up.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"state.bin"});
}

}  // namespace flush_before_rename_test
