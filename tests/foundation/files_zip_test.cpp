// ZIP compression of folders: entry names with and without the asset flag,
// ".svn" folders, file counts, levels and errors, checked by opening the
// archive with libzip and with the unzip program.
#include <gtest/gtest.h>
#include <zip.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "hybrid/foundation/files/zip_compress.h"
#include "log_test_support.h"

namespace log_test {

namespace fs = std::filesystem;
namespace XTFile = hybrid::XTFile;

// One archive entry as read back: its stored name, its unpacked bytes and libzip's compression
// method.
struct Entry {
  std::string name;
  std::string data;
  int method;
};

// Returns the entries in archive order, so comparing names also checks the order in which they
// were written. An archive that cannot be opened fails the test here and gives an empty list, so
// tests that index the result assert its size first.
std::vector<Entry> ReadArchive(const std::string& path) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  EXPECT_NE(za, nullptr) << "libzip error " << err;
  std::vector<Entry> out;
  if (!za) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, i, 0, &st);
    // The size is the unpacked one, so a single read can fill the string; folder entries have size
    // 0.
    std::string data(st.size, '\0');
    if (zip_file_t* f = zip_fopen_index(za, i, 0)) {
      zip_fread(f, data.data(), data.size());
      zip_fclose(f);
    }
    out.push_back({st.name, data, st.comp_method});
  }
  zip_close(za);
  return out;
}

std::vector<std::string> Names(const std::vector<Entry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

// Runs a shell command and returns its standard output. The exit status is not passed on, and a
// command that cannot be started gives an empty string, so callers search the output for the text
// they expect.
std::string RunCommand(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> buf;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    ::pclose(p);
  }
  return out;
}

class FilesZipTest : public LogFixture {
 protected:
  void SetUp() override {
    // This override replaces the base fixture's SetUp, which therefore has to be called by hand.
    LogFixture::SetUp();
    // <tmp>/Assets/StreamingAssets/ab_ad/{a.txt, sub/{b.txt, deeper/c.bytes}, .svn/entries}
    src_ = dir_ / "Assets/StreamingAssets/ab_ad";
    WriteFile(src_ + "/a.txt", "alpha");
    WriteFile(src_ + "/sub/b.txt", "beta");
    WriteFile(src_ + "/sub/deeper/c.bytes", std::string(10000, 'c'));
    WriteFile(src_ + "/.svn/entries", "svn");
  }
  std::string src_;
};

TEST_F(FilesZipTest, AssetFlagCutsEntryNamesToStartAtTheFlag) {
  int count = 0;
  std::string zip = dir_ / "out.zip";
  XTFile::CompressFile(src_, zip, 9, 4096, "ab_ad", count);
  // The count covers files only: a.txt, b.txt and c.bytes. The entries for sub/ and deeper/ do not
  // add to it, nor does the skipped .svn file.
  EXPECT_EQ(count, 3);
  auto entries = ReadArchive(zip);
  // Each folder below the source gets an entry ending in a slash ahead of its content, while the
  // source folder itself gets none. The part of the path before "ab_ad" is cut off.
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"ab_ad/a.txt", "ab_ad/sub/", "ab_ad/sub/b.txt",
                                                      "ab_ad/sub/deeper/", "ab_ad/sub/deeper/c.bytes"}));
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].data, "alpha");
  EXPECT_EQ(entries[4].data, std::string(10000, 'c'));
  EXPECT_EQ(entries[4].method, ZIP_CM_DEFLATE);

  std::string listing = RunCommand("unzip -l '" + zip + "'");
  for (const char* name : {"ab_ad/a.txt", "ab_ad/sub/", "ab_ad/sub/b.txt", "ab_ad/sub/deeper/c.bytes"})
    EXPECT_NE(listing.find(name), std::string::npos) << listing;
  EXPECT_EQ(listing.find(".svn"), std::string::npos) << listing;
  EXPECT_NE(RunCommand("unzip -t '" + zip + "'").find("No errors detected"), std::string::npos);
}

TEST_F(FilesZipTest, WithoutFlagEntryNamesAreTheFolderPathAsGivenMadeRelative) {
  // The count is added to, not set: 10 on entry plus 3 files gives 13. A caller that wants the
  // number for one archive has to start at zero.
  int count = 10;
  std::string zip = dir_ / "plain.zip";
  XTFile::CompressFile(src_, zip, 6, 7, "", count);
  EXPECT_EQ(count, 13);
  // Without a flag the whole path is kept apart from its leading slash, so "/tmp/x" would become
  // "tmp/x".
  std::string base = src_.substr(src_.find_first_not_of('/'));
  EXPECT_EQ(Names(ReadArchive(zip)),
            (std::vector<std::string>{base + "/a.txt", base + "/sub/", base + "/sub/b.txt", base + "/sub/deeper/",
                                      base + "/sub/deeper/c.bytes"}));
  std::string listing = RunCommand("unzip -l '" + zip + "'");
  EXPECT_NE(listing.find(base + "/sub/deeper/c.bytes"), std::string::npos) << listing;
}

TEST_F(FilesZipTest, SeveralFoldersGoIntoOneArchiveInOrder) {
  WriteFile(dir_ / "Other/ab_ad_extra/x.txt", "x");
  int count = 0;
  std::string zip = dir_ / "two.zip";
  // The flag is looked for as text within the path, not as a whole folder name, so "ab_ad_extra"
  // matches too. The second source lies below the flag, so its names keep the "ab_ad/sub/" in
  // front.
  const std::vector<std::string> dirs = {dir_ / "Other/ab_ad_extra", src_ + "/sub"};
  XTFile::CompressFile(dirs, zip, 1, 64, "ab_ad", count);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(Names(ReadArchive(zip)), (std::vector<std::string>{"ab_ad_extra/x.txt", "ab_ad/sub/b.txt",
                                                               "ab_ad/sub/deeper/", "ab_ad/sub/deeper/c.bytes"}));
}

TEST_F(FilesZipTest, LevelZeroStoresTheFiles) {
  int count = 0;
  std::string zip = dir_ / "stored.zip";
  // Starting from the innermost folder gives a single entry, and level 0 must store its 10000
  // bytes unpacked.
  XTFile::CompressFile(src_ + "/sub/deeper", zip, 0, 4096, "ab_ad", count);
  auto entries = ReadArchive(zip);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].method, ZIP_CM_STORE);
  EXPECT_EQ(entries[0].data, std::string(10000, 'c'));
}

TEST_F(FilesZipTest, AnEmptyFolderGivesAnEmptyArchive) {
  fs::create_directories(dir_ / "ab_ad_empty");
  int count = 0;
  std::string zip = dir_ / "empty.zip";
  // The folder's name holds the flag, so the archive is empty for lack of files and not because
  // the flag was missing.
  XTFile::CompressFile(dir_ / "ab_ad_empty", zip, 9, 4096, "ab_ad", count);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(fs::exists(zip));
  EXPECT_TRUE(ReadArchive(zip).empty());
}

TEST_F(FilesZipTest, ErrorsAreLoggedAndTheEntriesBeforeThemKept) {
  // Log lines are now written on the calling thread, so the day file can be read straight after
  // the call without a flush.
  XTFile::s_bIsThread = false;
  // Pinning the clock fixes the log folder's name to 2024-3-7.
  host::WallClock::Pin(LocalTime(2024, 3, 7, 12, 0, 0));
  LogCapture warnings(host::LogType::Warning);
  // The first folder is fine, the second does not hold the flag.
  WriteFile(dir_ / "NoFlag/y.txt", "y");
  int count = 0;
  std::string zip = dir_ / "partial.zip";
  // The order matters: the good folder comes first, so its entry must survive the error raised by
  // the second.
  const std::vector<std::string> dirs = {src_ + "/sub/deeper", dir_ / "NoFlag"};
  XTFile::CompressFile(dirs, zip, 9, 4096, "ab_ad", count);
  EXPECT_EQ(Names(ReadArchive(zip)), (std::vector<std::string>{"ab_ad/sub/deeper/c.bytes"}));
  ASSERT_EQ(warnings.messages.size(), 1u);
  EXPECT_NE(warnings.messages[0].find("ab_ad"), std::string::npos);
  EXPECT_NE(ReadFile(DayFile("2024-3-7")).find(Utf16LE(u"CompressFile ")), std::string::npos);

  warnings.messages.clear();
  // Deflate levels end at 9, so 12 is refused. The call still returns normally, with one warning.
  XTFile::CompressFile(src_, dir_ / "bad-level.zip", 12, 4096, "ab_ad", count);
  EXPECT_EQ(warnings.messages.size(), 1u);
  warnings.messages.clear();
  XTFile::CompressFile(dir_ / "missing_ab_ad", dir_ / "missing.zip", 9, 4096, "ab_ad", count);
  EXPECT_EQ(warnings.messages.size(), 1u);
}

// A file that cannot be read when the archive is written (here a link to a
// file that is gone) leaves the archive with the entries before it, and no
// older archive at the path.
TEST_F(FilesZipTest, AnUnreadableFileLeavesTheEntriesBeforeItAndNoOlderArchive) {
  XTFile::s_bIsThread = false;
  LogCapture warnings(host::LogType::Warning);
  const std::string folder = dir_ / "Unreadable/ab_ad";
  WriteFile(folder + "/a.txt", "alpha");
  // A dangling link is listed with the folder's files but cannot be opened, so the error comes
  // only when its content is needed.
  fs::create_symlink(dir_ / "gone.txt", folder + "/b.txt");
  // c.txt and sub/d.txt come after the broken link; their absence from the archive shows that
  // writing stops there.
  WriteFile(folder + "/c.txt", "gamma");
  WriteFile(folder + "/sub/d.txt", "delta");
  const std::string zip = dir_ / "out.zip";
  // This text is not a zip archive, so if it were left in place ReadArchive would fail to open it.
  WriteFile(zip, "an older archive");
  int count = 0;
  XTFile::CompressFile(folder, zip, 9, 4096, "ab_ad", count);
  const auto entries = ReadArchive(zip);
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"ab_ad/a.txt"}));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].data, "alpha");
  EXPECT_EQ(count, 2);  // a.txt and the file that failed
  EXPECT_FALSE(warnings.messages.empty());

  // The first file unreadable: an empty archive, not the older one.
  const std::string first = dir_ / "First/ab_ad";
  fs::create_directories(first);
  fs::create_symlink(dir_ / "gone.txt", first + "/a.txt");
  WriteFile(first + "/b.txt", "beta");
  WriteFile(zip, "an older archive");
  // The count accumulates over calls, so it must start again at zero for the 1 expected below.
  count = 0;
  XTFile::CompressFile(first, zip, 9, 4096, "ab_ad", count);
  EXPECT_TRUE(ReadArchive(zip).empty());
  EXPECT_EQ(count, 1);
}

}  // namespace log_test
