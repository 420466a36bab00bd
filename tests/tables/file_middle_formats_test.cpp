// Byte-exact fixtures of the stored formats of the file middle layer: the
// scrambling, converted copies, the merged special-configuration file and
// the local version file, each written and read, plus their damaged forms.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "hybrid/foundation/log/tck.h"
#include "hybrid/tables/file_middle/byte_scramble.h"
#include "hybrid/tables/file_middle/converted_copy.h"
#include "hybrid/tables/file_middle/local_version.h"
#include "hybrid/tables/file_middle/merged_config.h"
#include "tests/tables/file_middle_support.h"

namespace {

using namespace fm_test;
using hybrid::CFileMiddle;

// --- scrambling -------------------------------------------------------------

TEST(FileMiddleScramble, AddsTheConstantThenComplementsAndUndoesItself) {
  // All 256 byte values are tried. In arithmetic modulo 256, ~(x + K) equals 255 - x - K, and
  // applying that twice gives x back, so one call serves for both scrambling and descrambling.
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  Bytes once = all;
  hybrid::ShiftBytes(once, kConstant);
  EXPECT_EQ(once[0x00], 0xC4);  // ~(0x00 + 0x3B)
  EXPECT_EQ(once[0xC4], 0x00);  // ~(0xC4 + 0x3B) = ~0xFF
  EXPECT_EQ(once[0xFF], 0xC5);  // ~(0xFF + 0x3B = 0x3A)
  EXPECT_EQ(S(once), Scramble(S(all)));
  EXPECT_EQ(Unscramble(S(once)), S(all));
  hybrid::ShiftBytes(once, kConstant);
  EXPECT_EQ(once, all);
}

TEST_F(FileMiddleFixture, ShiftByteRangesUseTheDeploymentConstantAndRejectRangesOutside) {
  Bytes bytes = B("abcdef");
  CFileMiddle::Code_ShiftByte(bytes, 6);
  EXPECT_EQ(S(bytes), Scramble("abcdef"));
  // Any range descrambles by itself.
  CFileMiddle::Decode_ShiftByte(bytes, 2, 3);
  // The arguments are start 2 and count 3, so only "cde" becomes readable. This works because a
  // byte's result depends on neither its position nor its neighbours.
  EXPECT_EQ(S(bytes).substr(2, 3), "cde");
  Bytes before = bytes;
  // Start 4 plus count 3 ends at 7, one past the six bytes. The next call covers a start before
  // the buffer.
  EXPECT_THROW(CFileMiddle::Decode_ShiftByte(bytes, 4, 3), std::out_of_range);
  EXPECT_THROW(CFileMiddle::Decode_ShiftByte(bytes, -1, 1), std::out_of_range);
  // The range has to be checked before the first byte changes. A rejected call that had already
  // flipped bytes 4 and 5 would leave a buffer that is partly scrambled, with nothing to tell the
  // caller which part.
  EXPECT_EQ(bytes, before);
}

// --- converted copies -----------------------------------------------------------

TEST(FileMiddleConvertedCopy, Utf8CopyIsLengthDigestAndText) {
  // 38 is the size of the whole copy: 4 length bytes, 32 digest characters and 2 text bytes. The
  // length field counts itself and the digest, so the text size is the declared length minus 36.
  const std::string expected = Le32(38) + "067608bb1e9c029df804042fa4e499c7" + "ab";
  EXPECT_EQ(S(hybrid::EncodeConvertedCopy("ab", /*bUnicode=*/false, kSuffix)), expected);
  auto r = hybrid::DecodeConvertedCopy(B(expected), /*bHeader=*/true, /*bUnicode=*/false);
  EXPECT_EQ(r.text, "ab");
  EXPECT_FALSE(r.lengthMismatch);
}

TEST(FileMiddleConvertedCopy, Utf16CopyHasTheSixtyFourByteDigest) {
  const std::string text = "ID\tName\r\n1\tA\r\n2\tB\r\n";
  // The text has 19 characters, so the declared length is 4 + 64 + 38 = 106 bytes. The digest's 32
  // hex digits are stored as UTF-16 like the text, which doubles them to 64 bytes, and no byte
  // order mark stands in front of the text.
  const std::string expected = Le32(4 + 64 + 2 * 19) + U16("d832b63600eed0988688f21c73dccb0b") + U16(text);
  EXPECT_EQ(S(hybrid::EncodeConvertedCopy(text, /*bUnicode=*/true, kSuffix)), expected);
  EXPECT_EQ(hybrid::DecodeConvertedCopy(B(expected), true, true).text, text);
}

TEST(FileMiddleConvertedCopy, ShortOrLyingHeadersNeverReadOutsideTheBuffer) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
    bool mismatch;
  };
  // The digest is only filler here; the cases turn on the length field alone.
  const std::string digest(32, '0');
  // With "abc" the file holds 36 + 3 = 39 bytes. A declared 100 is clipped to 39 and gives "abc";
  // 37 leaves 37 - 36 = 1 byte, "a". 0xFFFFFFF0 read as a signed number is -16, and 10 ends inside
  // the 36-byte header, so both give no text. Two bytes cannot hold the length field and count as
  // a mismatch, while a file of zero bytes does not.
  const Case cases[] = {
      {"declares more than the file holds", Le32(100) + digest + "abc", "abc", true},
      {"declares less: text cut at the declared end", Le32(37) + digest + "abc", "a", true},
      {"declares a negative length", Le32(0xFFFFFFF0u) + digest + "abc", "", true},
      {"declared end inside the header", Le32(10) + digest + "abc", "", true},
      {"shorter than the length field", std::string("\x05\x00", 2), "", true},
      {"empty", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = hybrid::DecodeConvertedCopy(B(c.bytes), true, false);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.lengthMismatch, c.mismatch);
  }
}

TEST(FileMiddleConvertedCopy, WithoutHeaderTheWholeBufferIsUtf16AndKeepsTheMark) {
  auto r = hybrid::DecodeConvertedCopy(B(kBom + U16("A\tB")), /*bHeader=*/false, /*bUnicode=*/true);
  // The mark is decoded like any other character and comes out as its three UTF-8 bytes. The
  // literal is split because a hex escape would otherwise swallow the following "A" as another hex
  // digit.
  EXPECT_EQ(r.text, "\xEF\xBB\xBF" "A\tB");
  // Without a header there is no declared length to disagree with.
  EXPECT_FALSE(r.lengthMismatch);
}

// --- merged special-configuration file ----------------------------------------------

TEST(FileMiddleMergedConfig, LayoutIsHeaderTableThenKeysAndTexts) {
  // Two entries: header 9 * 2 + 4 = 22; data at 22.
  const std::string k1 = "config/msgDef/A", t1 = "x=1";
  // The empty text checks that an entry may consist of its key alone.
  const std::string k2 = "config/Quest/B", t2 = "";
  std::string expected = Le32(22);
  // A row takes 9 bytes: key length, start and end, where the end is the last byte of the entry
  // and not one past it. The first entry spans 22 to 39, so its text has 39 - 22 + 1 - 15 = 3
  // bytes. The second starts at 40 and ends at 53, which leaves 53 - 40 + 1 - 14 = 0.
  expected += std::string(1, static_cast<char>(k1.size())) + Le32(22) + Le32(22 + 15 + 3 - 1);
  expected += std::string(1, static_cast<char>(k2.size())) + Le32(40) + Le32(40 + 14 - 1);
  expected += k1 + t1 + k2 + t2;
  EXPECT_EQ(S(hybrid::EncodeMergedConfig({{k1, t1}, {k2, t2}})), expected);

  auto parsed = hybrid::DecodeMergedConfig(B(expected));
  ASSERT_EQ(parsed.entries.size(), 2u);
  EXPECT_EQ(parsed.entries[0].key, k1);
  EXPECT_EQ(parsed.entries[0].text, t1);
  EXPECT_EQ(parsed.entries[1].key, k2);
  EXPECT_EQ(parsed.entries[1].text, "");
  EXPECT_TRUE(parsed.problems.empty());
}

TEST(FileMiddleMergedConfig, NoEntriesIsAFourByteHeader) {
  EXPECT_EQ(S(hybrid::EncodeMergedConfig({})), Le32(4));
  auto parsed = hybrid::DecodeMergedConfig(B(Le32(4)));
  EXPECT_TRUE(parsed.entries.empty());
  EXPECT_TRUE(parsed.problems.empty());
}

TEST(FileMiddleMergedConfig, KeysTheLengthByteCannotDescribeAreRefused) {
  EXPECT_THROW(hybrid::EncodeMergedConfig({{std::string(256, 'a'), "t"}}), hybrid::CheckError);
  // This key is short enough, but its 15 characters take 16 bytes, so a character count and a byte
  // count would disagree about where the text begins.
  EXPECT_THROW(hybrid::EncodeMergedConfig({{"config/msgDef/\xC3\xA9", "t"}}), hybrid::CheckError);
}

TEST(FileMiddleMergedConfig, EntriesOutsideTheFileAreSkippedAndReported) {
  const std::string good = "config/IFR/G" "ok";
  // The rows are built by hand because the encoder has no way to produce offsets that contradict
  // the data.
  auto row = [](int keyLength, std::uint32_t start, std::uint32_t end) {
    return std::string(1, static_cast<char>(keyLength)) + Le32(start) + Le32(end);
  };
  // Four rows: good, end past the file, negative start, key longer than the data.
  const std::uint32_t header = 9 * 4 + 4;
  // The header is 40 bytes and the data 14, so valid offsets run from 40 to 53. Row two ends at
  // 540, row three starts at -1 when read as signed, and row four claims a 200-byte key in a span
  // of 4 bytes.
  std::string file = Le32(header) + row(12, header, header + 13) + row(12, header, header + 500) +
                     row(1, 0xFFFFFFFFu, header) + row(200, header, header + 3) + good;
  auto parsed = hybrid::DecodeMergedConfig(B(file));
  ASSERT_EQ(parsed.entries.size(), 1u);
  EXPECT_EQ(parsed.entries[0].key, "config/IFR/G");
  EXPECT_EQ(parsed.entries[0].text, "ok");
  // One problem is reported for each bad row, and a bad row does not stop the rows around it from
  // being read.
  EXPECT_EQ(parsed.problems.size(), 3u);

  // A table that claims more rows than the file holds is read as far as it goes.
  std::string cut = Le32(9 * 1000 + 4) + row(12, 13, 26);
  // The file is 13 bytes long: the header and a single row whose data would begin at 13, right at
  // the end. The missing 999 rows are reported as one problem, not one each.
  auto partial = hybrid::DecodeMergedConfig(B(cut));
  EXPECT_TRUE(partial.entries.empty());
  ASSERT_EQ(partial.problems.size(), 2u);  // the one row's data, then the missing rows
  EXPECT_NE(partial.problems[1].find("cut short"), std::string::npos);

  // Two bytes cannot hold the 4-byte header; this is reported as a problem and not thrown.
  EXPECT_EQ(hybrid::DecodeMergedConfig(B(std::string("\x10\x00", 2))).problems.size(), 1u);
}

// --- local version file ------------------------------------------------------------

TEST(FileMiddleLocalVersion, TextIsMarkerLineThenVersion) {
  EXPECT_EQ(S(hybrid::EncodeLocalVersion("1.2.3")), "abcdef\nversion:1.2.3");
  struct Case {
    std::string text;
    std::string version;
  };
  // The version is taken from the second line. If that line has a colon, the part between the
  // first and second colon counts, so "version:1.0:extra" gives "1.0"; otherwise the whole line
  // does. An empty second line is accepted and gives an empty version.
  const Case cases[] = {
      {"abcdef\nversion:1.2.3", "1.2.3"},
      {"abcdef\nversion:1.2.3\r\n", "1.2.3"},
      {"abcdef\n2.0.1", "2.0.1"},
      {"abcdef\nversion:1.0:extra", "1.0"},
      {"abcdef\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hybrid::DecodeLocalVersion(B(c.text)), c.version);
  }
}

TEST(FileMiddleLocalVersion, OneLineIsAFailedCheck) {
  // A valid label does not help when the marker line is missing, since the version is looked for
  // on line two only.
  EXPECT_THROW(hybrid::DecodeLocalVersion(B("version:1.2.3")), hybrid::CheckError);
  EXPECT_THROW(hybrid::DecodeLocalVersion(B("")), hybrid::CheckError);
}

TEST_F(FileMiddleFixture, LocalVersionFileIsWrittenScrambledAndReadBack) {
  const std::string path = hybrid::CResPath::GetLocalPath("LocalVersion.txt");
  CFileMiddle::SaveLocalVer(path, "1.2.3");
  EXPECT_EQ(ReadFile(path), Scramble("abcdef\nversion:1.2.3"));
  EXPECT_EQ(CFileMiddle::ParseLocalVer(path), "1.2.3");

  // A hand-written file of an older writer without the "version:" label.
  WriteFile(path, Scramble("abcdef\r\n0.9.7\r\n"));
  EXPECT_EQ(CFileMiddle::ParseLocalVer(path), "0.9.7");
}

TEST_F(FileMiddleFixture, LocalVersionFileMissingIsNoneAndOneLineIsAnError) {
  const std::string path = hybrid::CResPath::GetLocalPath("LocalVersion.txt");
  // A missing file yields a version that callers can compare as usual, while a damaged one throws
  // below, so the two cases stay distinguishable.
  EXPECT_EQ(CFileMiddle::ParseLocalVer(path), "0.0.0");
  WriteFile(path, Scramble("version:1.2.3"));
  EXPECT_THROW(CFileMiddle::ParseLocalVer(path), hybrid::CheckError);
  // The damaged file is left as it was.
  EXPECT_EQ(ReadFile(path), Scramble("version:1.2.3"));
}

TEST_F(FileMiddleFixture, LocalVersionFileIsReplacedAtomically) {
  const std::string path = hybrid::CResPath::GetLocalPath("LocalVersion.txt");
  CFileMiddle::SaveLocalVer(path, "1.0.0");
  // A reader that holds the old file open still sees the whole old content:
  // the new file is renamed over it rather than rewritten in place.
  std::ifstream reader(path, std::ios::binary);
  // The second text is longer and different, so a rewrite in place would show through the reader,
  // which has not read anything yet.
  CFileMiddle::SaveLocalVer(path, "2.0.0-with-a-longer-text");
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string old((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
  EXPECT_EQ(old, Scramble("abcdef\nversion:1.0.0"));
  EXPECT_EQ(CFileMiddle::ParseLocalVer(path), "2.0.0-with-a-longer-text");
  // No temporary file is left beside it.
  int files = 0;
  // The whole folder is counted, so a leftover is found whatever its name.
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

}  // namespace
