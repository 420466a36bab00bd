// The asset system's file and JSON utilities on real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hybrid/managed_assets/config/file_access.h"
#include "tests/host/platform_test_support.h"

namespace file_access_test {

namespace fs = std::filesystem;
using namespace hybrid::ManagedAssets;
using host::testing_support::ReadFile;
using host::testing_support::WriteFile;

TEST(FileAccess, OpenWriteMoveAndDigest) {
  host::testing_support::TempDir dir;
  // Neither a nor b exists yet, so opening the file has to create the folders above it as well.
  const std::string made = (dir.path() / "a/b/new.txt").string();
  {
    // The inner scope closes the stream, which flushes the text before the file is read back.
    auto f = FileAccessWrappedFunction::OpenOrCreateFile(made);
    ASSERT_NE(f, nullptr);
    *f << "abc";
  }
  EXPECT_EQ(ReadFile(made), "abc");
  {
    auto f = FileAccessWrappedFunction::OpenOrCreateFile(made);  // existing: kept, read and write
    ASSERT_NE(f, nullptr);
    std::string got;
    *f >> got;
    EXPECT_EQ(got, "abc");
  }
  // A plain file stands where a folder would be needed, so the path cannot be created and the
  // result is null.
  WriteFile((dir.path() / "file").string(), "x");
  EXPECT_EQ(FileAccessWrappedFunction::OpenOrCreateFile((dir.path() / "file/sub/x.txt").string()), nullptr);

  const std::string log = (dir.path() / "log/out.txt").string();
  FileAccessWrappedFunction::WriteStringToFile(log, "one", true, true);
  // The third argument chooses between appending and replacing. A line end follows the text with
  // either value of the fourth.
  FileAccessWrappedFunction::WriteStringToFile(log, "two", true, false);
  EXPECT_EQ(ReadFile(log), "one\ntwo\n");
  FileAccessWrappedFunction::WriteStringToFile(log, "only", false, true);
  EXPECT_EQ(ReadFile(log), "only\n");

  fs::create_directories(dir.path() / "to");
  WriteFile((dir.path() / "to/renamed.txt").string(), "old");
  // The file moves into the given folder under the new name, replaces what was there, and the new
  // path is returned.
  const std::string moved = FileAccessWrappedFunction::ReNameFile(log, (dir.path() / "to").string(), "renamed.txt");
  EXPECT_EQ(moved, (dir.path() / "to/renamed.txt").string());
  EXPECT_EQ(ReadFile(moved), "only\n");
  EXPECT_FALSE(fs::exists(log));
  // If the target folder is missing, nothing moves and the old path comes back, so callers can
  // compare the two.
  EXPECT_EQ(FileAccessWrappedFunction::ReNameFile(moved, (dir.path() / "none").string(), "x"), moved);

  WriteFile((dir.path() / "md5.txt").string(), "hello");
  // The digest is expected as lower-case hex.
  EXPECT_EQ(FileAccessWrappedFunction::GetMD5((dir.path() / "md5.txt").string()), "5d41402abc4b2a76b9719d911017c592");
}

TEST(FileAccess, JsonRecordsRoundTripAndMissingInputGivesNothing) {
  host::testing_support::TempDir dir;
  UpdateInfo info;
  info.buildTime = "2026-12-25";
  info.from = "1.0.0";
  info.to = "1.0.1";
  info.updateList = {"ui.ab", "icons.ab"};
  const std::string path = (dir.path() / "cfg/update.json").string();
  // The cfg folder does not exist beforehand; saving creates it.
  JsonSerializationHelper::SaveJsonSerialization(info, path);
  auto back = JsonSerializationHelper::CreateFromJsonFile<UpdateInfo>(path);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->to, "1.0.1");
  EXPECT_EQ(back->updateList, info.updateList);
  // A list left unset comes back empty.
  EXPECT_TRUE(back->deleteList.empty());
  EXPECT_EQ(JsonSerializationHelper::CreateFromJson<UpdateInfo>(""), nullptr);
  EXPECT_EQ(JsonSerializationHelper::CreateFromJsonFile<UpdateInfo>((dir.path() / "none.json").string()), nullptr);
  // Empty text or a missing file gives null, but a field of the wrong type throws, so a caller has
  // to deal with both.
  EXPECT_THROW(JsonSerializationHelper::CreateFromJson<UpdateInfo>(R"({"from": 3})"), std::invalid_argument);
}

}  // namespace file_access_test
