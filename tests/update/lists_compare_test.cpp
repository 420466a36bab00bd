// Folder comparison helpers and the CRC-16 they were built around.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "hybrid/foundation/log/tck.h"
#include "hybrid/update/batch/al_update_utils.h"
#include "hybrid/update/crc/ccrc.h"
#include "tests/host/platform_test_support.h"

namespace {

using hybrid::ALUpdateUtils;
using hybrid::CCRC;
using host::testing_support::TempDir;
using host::testing_support::WriteFile;
using Paths = std::vector<std::string>;

// Two different texts of the same length with the same CRC-16 (pigeonhole
// over 65537 five-digit texts).
std::pair<std::string, std::string> CrcCollision() {
  std::map<std::uint16_t, std::string> seen;
  // The loop needs no bound: a 16-bit CRC has 65536 values, so a repeat comes at the latest when i
  // is 65536. The padding keeps every text up to there at five digits, which gives both results
  // the same length.
  for (int i = 0;; ++i) {
    char text[8];
    std::snprintf(text, sizeof text, "%05d", i);
    const std::uint16_t crc = CCRC::Update(CCRC::kInitial, hybrid::AsBytes(text));
    // A failed emplace leaves the stored entry alone, so the iterator still holds the earlier text
    // and the pair comes back as earlier, then later.
    auto [it, added] = seen.emplace(crc, text);
    if (!added) return {it->second, text};
  }
}

TEST(ListsCrc, CheckValueAndHexTexts) {
  const CCRC::Bytes crc = CCRC::CRCck(hybrid::AsBytes("123456789"));
  EXPECT_EQ(crc, (CCRC::Bytes{0x4B, 0x37}));
  // The second argument counts bytes, not characters: each byte becomes two capital digits and a
  // space, including a space after the last.
  EXPECT_EQ(CCRC::getHexStr(crc, 2), "4B 37 ");
  EXPECT_EQ(CCRC::getHexStr(crc, 1), "4B ");
  EXPECT_EQ(CCRC::getStrHex("4B 37 "), crc);
  // Reading back is looser than writing: small letters pass, and bytes may stand together without
  // a space.
  EXPECT_EQ(CCRC::getStrHex("4b37 0a"), (CCRC::Bytes{0x4B, 0x37, 0x0A}));
  // Over the first five bytes only, and the running form in two pieces.
  EXPECT_EQ(CCRC::CRCck(hybrid::AsBytes("123456789"), 5), CCRC::CRCck(hybrid::AsBytes("12345")));
  // Update takes the CRC so far as its start value, so feeding "1234" and then "56789" must end
  // where one pass over all nine digits does.
  EXPECT_EQ(CCRC::ToBytes(CCRC::Update(CCRC::Update(CCRC::kInitial, hybrid::AsBytes("1234")),
                                       hybrid::AsBytes("56789"))),
            crc);
  // Empty input is no failure; it still gives two bytes.
  EXPECT_EQ(CCRC::CRCck({}), (CCRC::Bytes{0xFF, 0xFF}));
}

TEST(ListsCrc, OutOfRangeLengthsFailTheCheck) {
  EXPECT_THROW(CCRC::CRCck(hybrid::AsBytes("abc"), 4), hybrid::CheckError);
  EXPECT_THROW(CCRC::CRCck(hybrid::AsBytes("abc"), -1), hybrid::CheckError);
  EXPECT_THROW(CCRC::getHexStr(hybrid::AsBytes("ab"), 3), hybrid::CheckError);
  // Malformed hex text raises a different exception from a bad length: here a lone last digit,
  // below a letter that is no hex digit.
  EXPECT_THROW(CCRC::getStrHex("4B 3"), std::invalid_argument);
  EXPECT_THROW(CCRC::getStrHex("4G"), std::invalid_argument);
}

TEST(ListsCompare, CollectFilesOwnFilesBeforeSubFolders) {
  TempDir dir;
  for (const char* name : {"b.txt", "a.txt", "sub/z.txt", "sub/deep/y.txt", "asub/x.txt", "c.bin"})
    WriteFile(dir / name, name);
  const std::string root = dir.path().generic_string();
  EXPECT_EQ(ALUpdateUtils::CollectFiles(root),
            (Paths{root + "/a.txt", root + "/b.txt", root + "/c.bin", root + "/asub/x.txt", root + "/sub/z.txt",
                   root + "/sub/deep/y.txt"}));
  // The trailing slash must do no harm, and the pattern applies at every depth: five of the six
  // files match, all but c.bin.
  EXPECT_EQ(ALUpdateUtils::CollectFiles(root + "/", "*.txt").size(), 5u);
  EXPECT_TRUE(ALUpdateUtils::CollectFiles(root + "/missing").empty());
}

TEST(ListsCompare, AddedModifiedDeletedByRelativePath) {
  TempDir dir;
  const std::string src = dir / "old";
  const std::string dst = dir / "new";
  WriteFile(src + "/same.txt", "same");
  WriteFile(dst + "/same.txt", "same");
  WriteFile(src + "/sub/changed.txt", "one");
  WriteFile(dst + "/sub/changed.txt", "two");
  // These two differ in length, whereas "one" and "two" above differ only in content, so both ways
  // of being modified are covered.
  WriteFile(src + "/longer.txt", "ab");
  WriteFile(dst + "/longer.txt", "abc");
  WriteFile(src + "/gone.txt", "x");
  WriteFile(dst + "/sub/new.txt", "y");
  // Present only in the new folder, this would count as added if the pattern did not keep it out.
  WriteFile(dst + "/skipped.bin", "z");
  Paths added, modified, deleted;
  ALUpdateUtils::CompareDirectory(added, modified, deleted, src, dst, "*.txt");
  EXPECT_EQ(added, Paths{"sub/new.txt"});
  EXPECT_EQ(modified, (Paths{"longer.txt", "sub/changed.txt"}));
  EXPECT_EQ(deleted, Paths{"gone.txt"});
}

// Same length and same CRC-16, different bytes: the comparison looks at the
// bytes, so the files are different.
TEST(ListsCompare, CrcCollisionIsStillADifferentFile) {
  TempDir dir;
  const auto [first, second] = CrcCollision();
  ASSERT_NE(first, second);
  // Confirms the collision through the public CRC calls; without it the checks below would prove
  // nothing about equal CRCs.
  ASSERT_EQ(CCRC::getHexStr(CCRC::CRCck(hybrid::AsBytes(first)), 2),
            CCRC::getHexStr(CCRC::CRCck(hybrid::AsBytes(second)), 2));
  WriteFile(dir / "old/f.txt", first);
  WriteFile(dir / "new/f.txt", second);
  WriteFile(dir / "copy/f.txt", first);
  EXPECT_FALSE(ALUpdateUtils::IsSameFile(dir / "old/f.txt", dir / "new/f.txt"));
  EXPECT_TRUE(ALUpdateUtils::IsSameFile(dir / "old/f.txt", dir / "copy/f.txt"));
  EXPECT_FALSE(ALUpdateUtils::IsSameFile(dir / "old/f.txt", dir / "missing.txt"));
  // Two folders are not the same file, even though both hold an identical f.txt.
  EXPECT_FALSE(ALUpdateUtils::IsSameFile(dir / "old", dir / "copy"));

  Paths added, modified, deleted;
  ALUpdateUtils::CompareDirectory(added, modified, deleted, dir / "old", dir / "new", "*");
  EXPECT_EQ(modified, Paths{"f.txt"});
}

TEST(ListsCompare, LargeFilesComparedPastTheFirstBlock) {
  TempDir dir;
  std::string content(200000, 'q');
  WriteFile(dir / "a", content);
  // The length stays 200000 and the first difference sits at offset 150000, so neither a size
  // check nor a look at the start of the file can tell the two apart.
  content[150000] = 'r';
  WriteFile(dir / "b", content);
  EXPECT_FALSE(ALUpdateUtils::IsSameFile(dir / "a", dir / "b"));
  WriteFile(dir / "c", content);
  EXPECT_TRUE(ALUpdateUtils::IsSameFile(dir / "b", dir / "c"));
}

}  // namespace
