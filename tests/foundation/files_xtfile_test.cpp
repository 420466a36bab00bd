// XTFile's file helpers on real files: text encodings and byte-order marks,
// atomic replacement, missing files, MD5 and the directory helpers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "hybrid/foundation/files/file_sync.h"
#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/log/tcfc_helpers.h"
#include "log_test_support.h"

namespace log_test {

namespace fs = std::filesystem;
namespace XTFile = hybrid::XTFile;

// Adds a folder listing to the log fixture, so that tests can prove which files a write left
// behind.
class FilesTest : public LogFixture {
 protected:
  // Names in a folder other than the given ones (left-over temporary files).
  std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order; sorting lets tests compare with a fixed list. The
    // order is by byte, so "LocalVersion.txt" comes before "data.bin".
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(FilesTest, EmptyTextLeavesOnlyTheByteOrderMark) {
  std::string path = dir_ / "a/b/empty.txt";
  // The folders a/b are not made by the test: the write has to create them. The last argument
  // chooses between replacing (false) and appending (true).
  XTFile::WriteFileTxt(path, "", false, false);
  EXPECT_EQ(ReadFile(path), kBom);

  // With content already there, the result must still be the mark alone, which shows that an empty
  // text replaces the file and is not skipped.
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
  // Appending to a file that does not exist yet has to create its folder and start with the mark,
  // as a replacing write does.
  XTFile::WriteFileTxt(fresh, "x", false, true);
  EXPECT_EQ(ReadFile(fresh), kBom + Utf16LE(u"x"));
  // An empty append to a file that already has content adds neither text nor a second mark.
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
  // The target path is a folder with a file in it, so a file cannot be renamed over it. Both
  // writers must raise, remove their temporary file and leave the folder's content as it was.
  fs::create_directories(folder + "/taken");
  WriteFile(folder + "/taken/inner", "keep");
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  EXPECT_THROW(XTFile::WriteFileBin(folder + "/taken", bytes), std::runtime_error);
  EXPECT_THROW(XTFile::WriteFileTxt(folder + "/taken", "x", false, false), std::runtime_error);
  EXPECT_EQ(Listing(folder), (std::vector<std::string>{"taken"}));
  EXPECT_EQ(ReadFile(folder + "/taken/inner"), "keep");
}

// What the device flushes of a replace saw: whether a folder or a file was
// flushed, and the content the target had at that moment.
namespace xtfile_sync_test {
// One recorded flush. The folder flag tells the flush of the file's data from that of its
// directory, and the target's content tells whether the rename had happened by then.
struct Flush {
  bool folder;
  std::string targetContent;
};
// Record receives nothing but a descriptor, so the path to look at, the results and the wanted
// failure reach it through these globals.
std::string g_target;
std::vector<Flush> g_flushes;
// Zero lets the flush succeed; another value is the errno that Record reports.
int g_failWith = 0;

// Stands in for the device flush with the same contract: 0, or -1 with errno set. It does not
// flush anything itself, and it records the call before it fails, so a failing flush is counted
// too.
int Record(int fd) {
  struct stat st {};
  ::fstat(fd, &st);
  g_flushes.push_back({S_ISDIR(st.st_mode), ReadFile(g_target)});
  if (g_failWith != 0) {
    errno = g_failWith;
    return -1;
  }
  return 0;
}

// Installs Record for one test and puts the real flush back.
struct Recording {
  // The globals are reset before Record is installed, so each recording starts with no flushes and
  // no failure left from the one before.
  explicit Recording(std::string target) {
    g_target = std::move(target);
    g_flushes.clear();
    g_failWith = 0;
    previous = hybrid::FileSync::SetSyncFunction(&Record);
  }
  // Restoring in the destructor also covers a test that returns early from a failed ASSERT.
  ~Recording() { hybrid::FileSync::SetSyncFunction(previous); }
  hybrid::FileSync::SyncFunction previous;
};
}  // namespace xtfile_sync_test

TEST_F(FilesTest, TheDataIsOnTheDeviceBeforeTheRenameAndTheFolderAfterIt) {
  using namespace xtfile_sync_test;
  const std::string path = dir_ / "state/History.txt";
  WriteFile(path, "old");
  {
    // The block limits the recording to this one write; its end puts the real flush back before
    // the next block installs Record again.
    Recording rec(path);
    XTFile::WriteFileBin(path, std::vector<std::uint8_t>{'n', 'e', 'w'});
    ASSERT_EQ(g_flushes.size(), 2u);
    EXPECT_FALSE(g_flushes[0].folder);
    EXPECT_EQ(g_flushes[0].targetContent, "old");  // the temporary file, before the rename
    EXPECT_TRUE(g_flushes[1].folder);
    EXPECT_EQ(g_flushes[1].targetContent, "new");  // the folder, after it
  }
  {
    Recording rec(path);
    XTFile::WriteFileTxt(path, "t", false, false);
    ASSERT_EQ(g_flushes.size(), 2u);
    EXPECT_FALSE(g_flushes[0].folder);
    // The target still holds the "new" of the block above, so the text writer too flushes before
    // it renames.
    EXPECT_EQ(g_flushes[0].targetContent, "new");
  }
  // A flush that fails is a failed write: the old file stays, nothing is left.
  {
    Recording rec(path);
    // Set after the constructor, which would reset it to zero.
    g_failWith = EIO;
    EXPECT_THROW(XTFile::WriteFileBin(path, std::vector<std::uint8_t>{'x'}), std::runtime_error);
  }
  // The text "t" from the second block is what must survive the failed write of "x".
  EXPECT_EQ(ReadFile(path), kBom + Utf16LE(u"t"));
  EXPECT_EQ(Listing(dir_ / "state"), (std::vector<std::string>{"History.txt"}));
}

TEST_F(FilesTest, LeftoverTemporaryFilesOfAnEndedRunAreRemoved) {
  const std::string folder = dir_ / "state";
  const std::string path = folder + "/LocalVersion.txt";
  // The numbers have gaps (0, 1, 7, 15), so a cleanup that stops at the first missing number would
  // leave some behind. No process holds a lock on these files, which marks them as left over.
  for (const char* leftover : {".tmp.0", ".tmp.1", ".tmp.7", ".tmp.15"}) WriteFile(path + leftover, "partial");
  // The name has the same ending but belongs to a different target, so writing LocalVersion.txt
  // must not remove it.
  WriteFile(folder + "/Other.txt.tmp.0", "another target's");
  XTFile::WriteFileTxt(path, "1.0.3", false, false);
  EXPECT_EQ(XTFile::ReadFileText(path), "1.0.3");
  EXPECT_EQ(Listing(folder), (std::vector<std::string>{"LocalVersion.txt", "Other.txt.tmp.0"}));
  XTFile::WriteFileTxt(path, "1.0.4", false, false);
  EXPECT_EQ(XTFile::ReadFileText(path), "1.0.4");
}

TEST_F(FilesTest, ATemporaryFileHeldByARunningWriterIsLeftAlone) {
  const std::string folder = dir_ / "state";
  const std::string path = folder + "/data.bin";
  WriteFile(path + ".tmp.0", "being written");
  // A lock taken with flock belongs to the open file description, not to the process, so this
  // descriptor conflicts with one the writer opens itself, even though both are in the same
  // process.
  const int held = ::open((path + ".tmp.0").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  // Number 0 is taken, so the write has to succeed with some other temporary file and leave the
  // locked one untouched.
  XTFile::WriteFileBin(path, std::vector<std::uint8_t>{1, 2});
  EXPECT_EQ(XTFile::ReadFileBin(path), (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(ReadFile(path + ".tmp.0"), "being written");
  ::close(held);  // that writer ended: its file is a leftover now
  // Closing the descriptor released the lock, so this write may clear .tmp.0 away; data.bin alone
  // remains.
  XTFile::WriteFileBin(path, std::vector<std::uint8_t>{3});
  EXPECT_EQ(Listing(folder), (std::vector<std::string>{"data.bin"}));
}

TEST_F(FilesTest, ReplacedFilesKeepTheirModeAndLinksAreWrittenThrough) {
  const std::string folder = dir_ / "state";
  const std::string path = folder + "/secret.txt";
  WriteFile(path, "old");
  // The rename puts a new file in the old one's place, so the mode has to be carried over. Two
  // different modes, 0600 here and 0740 below, show that it comes from the old file and is not a
  // fixed value.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  XTFile::WriteFileTxt(path, "new", false, false);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read);
  XTFile::WriteFileBin(path, std::vector<std::uint8_t>{'b'});
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all | fs::perms::group_read);

  // A relative link, and an absolute link to that link.
  fs::create_directories(dir_ / "real");
  WriteFile(dir_ / "real/Config.txt", "old");
  // A relative link is resolved from the folder that holds the link: state/../real/Config.txt,
  // whatever the working directory is.
  fs::create_symlink("../real/Config.txt", folder + "/Config.txt");
  fs::create_symlink(folder + "/Config.txt", folder + "/Alias.txt");
  // The write has to follow two links, Alias.txt to state/Config.txt to real/Config.txt. Renaming
  // over the given path instead would turn Alias.txt into a plain file and leave the real one old.
  XTFile::WriteFileBin(folder + "/Alias.txt", std::vector<std::uint8_t>{'v', '2'});
  EXPECT_TRUE(fs::is_symlink(folder + "/Config.txt"));
  EXPECT_TRUE(fs::is_symlink(folder + "/Alias.txt"));
  EXPECT_EQ(ReadFile(dir_ / "real/Config.txt"), "v2");
  // The temporary file must not stay beside the real target either.
  EXPECT_EQ(Listing(dir_ / "real"), (std::vector<std::string>{"Config.txt"}));
  // A link to a file that does not exist yet creates that file.
  fs::create_symlink("../real/Later.txt", folder + "/Later.txt");
  XTFile::WriteFileBin(folder + "/Later.txt", std::vector<std::uint8_t>{'l'});
  EXPECT_TRUE(fs::is_symlink(folder + "/Later.txt"));
  EXPECT_EQ(ReadFile(dir_ / "real/Later.txt"), "l");
}

TEST_F(FilesTest, TextIsReadByItsByteOrderMark) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The same three characters in four encodings. The big-endian bytes need their length of 8
  // given, since the third byte is zero and would end a plain C string after the mark.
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
  // The line break must come back as the same two characters, with no translation on either way.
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
  // Unlike the other readers, the config read raises for a missing file and does not answer null.
  EXPECT_THROW(XTFile::ReadCfgFile(missing), std::runtime_error);
}

TEST_F(FilesTest, RelativePathsHangFromTheRootWithoutASeparator) {
  // The root is put in front of the path as plain text: "root_" and "cfg/a.txt" give
  // "root_cfg/a.txt". A root meant as a folder therefore has to end with its own slash.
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
  // The explicit length keeps the zero byte and the "x" after it, so the test shows that reading
  // does not stop at a zero.
  WriteFile(path, std::string("k=v\0x", 5));
  auto data = XTFile::ReadCfgFile(path);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(std::string(data->begin(), data->end()), std::string("k=v\0x", 5));
  WriteFile(path, "");
  // An empty file gives an empty byte array, which is not the same answer as null.
  EXPECT_EQ(XTFile::ReadCfgFile(path), XTFile::Bytes{});
}

TEST_F(FilesTest, Md5TextOfFiles) {
  WriteFile(dir_ / "empty", "");
  WriteFile(dir_ / "abc", "abc");
  // The standard MD5 digests of no input and of "abc", as lower-case hex.
  EXPECT_EQ(XTFile::GetMD5(dir_ / "empty"), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(XTFile::GetMD5(dir_ / "abc"), "900150983cd24fb0d6963f7d28e17f72");
  // For a larger file the digest must equal that of the same bytes hashed in memory.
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
  // Without the recursive flag a folder that still has content is refused, and the file deep below
  // must survive the attempt.
  EXPECT_THROW(XTFile::DeleteDirectory(dir_ / "x", false), fs::filesystem_error);
  EXPECT_TRUE(XTFile::ExistFile(deep + "/f"));

  XTFile::DeleteFile(deep + "/f");
  XTFile::DeleteFile(deep + "/f");  // missing: nothing
  EXPECT_FALSE(XTFile::ExistFile(deep + "/f"));
  // The folder is empty now, so the same non-recursive call succeeds; x and x/y stay for the
  // recursive delete below.
  XTFile::DeleteDirectory(deep, false);
  EXPECT_FALSE(XTFile::ExistDirectory(deep));
  XTFile::DeleteDirectory(dir_ / "x", true);
  XTFile::DeleteDirectory(dir_ / "x", true);  // missing: nothing
  EXPECT_FALSE(XTFile::ExistDirectory(dir_ / "x"));
}

}  // namespace log_test
