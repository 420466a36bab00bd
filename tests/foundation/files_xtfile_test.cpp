// XTFile's file helpers on real files: text encodings and byte-order marks,
// atomic replacement, missing files, MD5 and the directory helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/log/tcfc_helpers.h"
#include "log_test_support.h"

namespace log_test {

namespace fs = std::filesystem;
namespace XTFile = hybrid::XTFile;

class FilesTest : public LogFixture {
 protected:
  // Names in a folder other than the given ones (left-over temporary files).
  std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(FilesTest, EmptyTextLeavesOnlyTheByteOrderMark) {
  std::string path = dir_ / "a/b/empty.txt";
  XTFile::WriteFileTxt(path, "", false, false);
  EXPECT_EQ(ReadFile(path), kBom);

  WriteFile(path, "old content");
  XTFile::WriteFileTxt(path, "", false, false);
  EXPECT_EQ(ReadFile(path), kBom);
}

TEST_F(FilesTest, TextIsWrittenUtf16LeAndAppendedWithoutASecondMark) {
  std::string path = dir_ / "t.txt";
  XTFile::WriteFileTxt(path, "a\u4E2D", false, false);
  EXPECT_EQ(ReadFile(path), kBom + Utf16LE(u"a\u4E2D"));
  XTFile::WriteFileTxt(path, "\r\nz", false, true);
  EXPECT_EQ(ReadFile(path), kBom + Utf16LE(u"a\u4E2D\r\nz"));

  std::string fresh = dir_ / "new/appended.txt";
  XTFile::WriteFileTxt(fresh, "x", false, true);
  EXPECT_EQ(ReadFile(fresh), kBom + Utf16LE(u"x"));
  XTFile::WriteFileTxt(fresh, "", false, true);
  EXPECT_EQ(ReadFile(fresh), kBom + Utf16LE(u"x"));
}

TEST_F(FilesTest, ReplacingWritesLeaveNoTemporaryFiles) {
  std::string folder = dir_ / "state";
  XTFile::WriteFileTxt(folder + "/LocalVersion.txt", "1.0.1", false, false);
  XTFile::WriteFileTxt(folder + "/LocalVersion.txt", "1.0.2", false, false);
  const std::vector<std::uint8_t> bytes = {0, 1, 2, 255};
  XTFile::WriteFileBin(folder + "/data.bin", bytes);
  XTFile::WriteFileBin(folder + "/data.bin", bytes);
  EXPECT_EQ(Listing(folder), (std::vector<std::string>{"LocalVersion.txt", "data.bin"}));
  EXPECT_EQ(XTFile::ReadFileText(folder + "/LocalVersion.txt"), "1.0.2");
  EXPECT_EQ(XTFile::ReadFileBin(folder + "/data.bin"), bytes);
}

TEST_F(FilesTest, FailedReplaceRaisesAndLeavesTheOldStateAlone) {
  std::string folder = dir_ / "state";
  fs::create_directories(folder + "/taken");
  WriteFile(folder + "/taken/inner", "keep");
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  EXPECT_THROW(XTFile::WriteFileBin(folder + "/taken", bytes), std::runtime_error);
  EXPECT_THROW(XTFile::WriteFileTxt(folder + "/taken", "x", false, false), std::runtime_error);
  EXPECT_EQ(Listing(folder), (std::vector<std::string>{"taken"}));
  EXPECT_EQ(ReadFile(folder + "/taken/inner"), "keep");
}

TEST_F(FilesTest, TextIsReadByItsByteOrderMark) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"utf16le", kBom + Utf16LE(u"h\u00E9\u4E2D")},
      {"utf16be", std::string("\xFE\xFF\x00h\x00\xE9\x4E\x2D", 8)},
      {"utf8bom", "\xEF\xBB\xBFh\xC3\xA9\xE4\xB8\xAD"},
      {"utf8", "h\xC3\xA9\xE4\xB8\xAD"},
  };
  for (const Case& c : cases) {
    std::string path = dir_ / c.name;
    WriteFile(path, c.bytes);
    EXPECT_EQ(XTFile::ReadFileText(path), "h\u00E9\u4E2D") << c.name;
  }
  XTFile::WriteFileTxt(dir_ / "round.txt", "line1\r\nline2 \u6587", false, false);
  EXPECT_EQ(XTFile::ReadFileText(dir_ / "round.txt"), "line1\r\nline2 \u6587");
}

TEST_F(FilesTest, MissingFilesAnswerNullAndTheTextReadWarns) {
  LogCapture warnings(host::LogType::Warning);
  std::string missing = dir_ / "nope.txt";
  EXPECT_EQ(XTFile::ReadFileText(missing), std::nullopt);
  ASSERT_EQ(warnings.messages.size(), 1u);
  EXPECT_EQ(warnings.messages[0], "ReadFileText File Not Exist:" + missing);
  EXPECT_EQ(XTFile::ReadFileBin(missing), std::nullopt);
  EXPECT_EQ(XTFile::GetMD5(missing), std::nullopt);
  EXPECT_EQ(XTFile::ReadFileBin(dir_.path().string()), std::nullopt);  // a directory is no file
  EXPECT_THROW(XTFile::ReadCfgFile(missing), std::runtime_error);
}

TEST_F(FilesTest, RelativePathsHangFromTheRootWithoutASeparator) {
  hybrid::FileRoots::SetRoot(dir_ / "root_");
  XTFile::WriteFileTxt("cfg/a.txt", "v", true, false);
  EXPECT_EQ(ReadFile(dir_ / "root_cfg/a.txt"), kBom + Utf16LE(u"v"));
  EXPECT_EQ(XTFile::ReadFileText("cfg/a.txt", true), "v");
  const std::vector<std::uint8_t> bytes = {9, 8};
  XTFile::WriteFileBin("bin/b", bytes, true);
  EXPECT_EQ(XTFile::ReadFileBin("bin/b", true), bytes);
  EXPECT_EQ(XTFile::ReadFileBin(dir_ / "root_bin/b"), bytes);
}

TEST_F(FilesTest, ConfigFileIsReadWhole) {
  std::string path = dir_ / "Config_Common.txt";
  WriteFile(path, std::string("k=v\0x", 5));
  auto data = XTFile::ReadCfgFile(path);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(std::string(data->begin(), data->end()), std::string("k=v\0x", 5));
  WriteFile(path, "");
  EXPECT_EQ(XTFile::ReadCfgFile(path), XTFile::Bytes{});
}

TEST_F(FilesTest, Md5TextOfFiles) {
  WriteFile(dir_ / "empty", "");
  WriteFile(dir_ / "abc", "abc");
  EXPECT_EQ(XTFile::GetMD5(dir_ / "empty"), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(XTFile::GetMD5(dir_ / "abc"), "900150983cd24fb0d6963f7d28e17f72");
  std::string big(200000, 'x');
  WriteFile(dir_ / "big", big);
  EXPECT_EQ(XTFile::GetMD5(dir_ / "big"), hybrid::TCFC::getMD5Str(big));
}

TEST_F(FilesTest, DirectoryHelpers) {
  std::string deep = dir_ / "x/y/z";
  EXPECT_FALSE(XTFile::ExistDirectory(deep));
  XTFile::CreateDirectory(deep);
  XTFile::CreateDirectory(deep);  // existing: nothing
  XTFile::CreateDirectory(fs::path(dir_ / "info/dir"));
  EXPECT_TRUE(XTFile::ExistDirectory(deep));
  EXPECT_TRUE(XTFile::ExistDirectory(dir_ / "info/dir"));
  EXPECT_FALSE(XTFile::ExistFile(deep));

  WriteFile(deep + "/f", "1");
  EXPECT_TRUE(XTFile::ExistFile(deep + "/f"));
  EXPECT_FALSE(XTFile::ExistDirectory(deep + "/f"));
  EXPECT_THROW(XTFile::DeleteFile(deep), fs::filesystem_error);
  EXPECT_THROW(XTFile::DeleteDirectory(dir_ / "x", false), fs::filesystem_error);
  EXPECT_TRUE(XTFile::ExistFile(deep + "/f"));

  XTFile::DeleteFile(deep + "/f");
  XTFile::DeleteFile(deep + "/f");  // missing: nothing
  EXPECT_FALSE(XTFile::ExistFile(deep + "/f"));
  XTFile::DeleteDirectory(deep, false);
  EXPECT_FALSE(XTFile::ExistDirectory(deep));
  XTFile::DeleteDirectory(dir_ / "x", true);
  XTFile::DeleteDirectory(dir_ / "x", true);  // missing: nothing
  EXPECT_FALSE(XTFile::ExistDirectory(dir_ / "x"));
}

}  // namespace log_test
