// Table bytes through LoadFromMem and the files around it: hand-written
// UTF-16 fixtures, byte-order marks, odd byte counts, and tables written by
// the file helpers and read back.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/text_utf16.h"
#include "hybrid/tables/loader/tbl_loader.h"
#include "hybrid/tables/loader/tbl_loader_base.h"
#include "hybrid/tables/loader/tbl_mem_text.h"
#include "hybrid/update/paths/app_path.h"
#include "tests/tables/tables_test_support.h"

namespace tables_test {
namespace {

using hybrid::CTBLLoader;
using hybrid::CTBLLoader_Base;
using Bytes = std::vector<std::uint8_t>;
using Cells = std::vector<std::string>;

Bytes Raw(const std::string& s) { return Bytes(s.begin(), s.end()); }

class LoaderMem : public TablesFixture {};

// "ID<TAB>名\r\n7<TAB>x\r\n" spelled out unit by unit.
const std::string kHandTable = std::string(
    "I\0D\0\t\0\x0D\x54\r\0\n\0"
    "7\0\t\0x\0\r\0\n\0",
    22);

TEST_F(LoaderMem, HandWrittenBytesWithEitherMarkOrNone) {
  for (const std::string& mark : {std::string("\xFF\xFE"), std::string("\xFE\xFF"), std::string()}) {
    SCOPED_TRACE(testing::PrintToString(mark));
    const Bytes bytes = Raw(mark + kHandTable);
    CTBLLoader load;
    load.LoadFromMem(bytes, true);
    ASSERT_EQ(load.ColCount(), 2);
    EXPECT_EQ(load.GetColIdxByName("\xE5\x90\x8D"), 1);  // U+540D
    ASSERT_TRUE(load.GoToLineByID(7));
    EXPECT_EQ(load.CurrentLine()->vCells, (Cells{"7", "x"}));

    CTBLLoader_Base base;
    base.LoadFromMem(bytes, true);
    ASSERT_TRUE(base.GoToLineByID(7));
    EXPECT_EQ(base.CurrentLine()->vCells, (Cells{"7", "x"}));
  }
}

TEST_F(LoaderMem, NullBufferChangesNothing) {
  CTBLLoader load;
  load.LoadFromData("ID\n1\n");
  load.LoadFromMem(nullptr, true);
  EXPECT_EQ(load.GetLineCount(), 1);
  CTBLLoader_Base base;
  base.LoadFromData("ID\n1\n");
  base.LoadFromMem(nullptr, true);
  EXPECT_EQ(base.GetLineCount(), 1);
}

TEST_F(LoaderMem, OddByteCountEndsInAReplacementCharacter) {
  const Bytes bytes = Raw("\xFF\xFE" + Utf16("ID\tV\n1\tab") + "c");
  CTBLLoader load;
  load.LoadFromMem(bytes, false);
  ASSERT_EQ(load.GetLineCount(), 1);
  EXPECT_EQ(load.CurrentLine()->vCells[1], "ab\xEF\xBF\xBD");
}

TEST_F(LoaderMem, StrayByteOrderMarks) {
  // A mark inside the text stays in the text: the full loader removes it
  // from a column name, the base loader keeps it there (and then cannot
  // find the column).
  const Bytes bytes = Raw("\xFF\xFE" + Utf16("\xEF\xBB\xBFID\tV\n1\t\xEF\xBB\xBFv\n"));
  CTBLLoader load;
  load.LoadFromMem(bytes, true);
  EXPECT_TRUE(load.ExistName("ID"));
  EXPECT_EQ(load.GetLineIndexByID(1), 0);
  EXPECT_EQ(load.CurrentLine()->vCells[1], "\xEF\xBB\xBFv");

  CTBLLoader_Base base;
  base.LoadFromMem(bytes, false);
  EXPECT_EQ(base.GetColIdxByName("ID"), -1);
  EXPECT_EQ(base.GetColIdxByName("\xEF\xBB\xBFID"), 0);
  std::string v;
  EXPECT_FALSE(base.GetStringByName("ID", v));
  EXPECT_TRUE(messages_.HasWarningStartingWith("TBL:"));
}

TEST_F(LoaderMem, TwoLeadingMarksLeaveOneInTheText) {
  const Bytes bytes = Raw("\xFF\xFE\xFF\xFE" + Utf16("ID\n1\n"));
  CTBLLoader load;
  load.LoadFromMem(bytes, true);
  EXPECT_TRUE(load.ExistName("ID"));  // the second mark is the column name's
  CTBLLoader_Base base;
  base.LoadFromMem(bytes, true);
  EXPECT_FALSE(base.GetColIdxByName("ID") >= 0);
}

TEST_F(LoaderMem, SurrogatePairsAndLoneSurrogates) {
  // U+1F600 as a pair, then a lone high surrogate.
  const std::string units = Utf16("ID\tV\n1\t") + std::string("\x3D\xD8\x00\xDE", 4) + std::string("\x3D\xD8", 2) +
                            Utf16("z\n");
  CTBLLoader load;
  load.LoadFromMem(Raw(units), false);
  EXPECT_EQ(load.CurrentLine()->vCells[1], "\xF0\x9F\x98\x80\xEF\xBF\xBDz");
}

// The decoder against a straightforward unit-by-unit reading.
std::string ReferenceDecode(const Bytes& b) {
  std::size_t start = 0;
  if (b.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) start = 2;
  std::u16string units;
  for (std::size_t i = start; i + 1 < b.size(); i += 2) units.push_back(static_cast<char16_t>(b[i] | (b[i + 1] << 8)));
  std::string out = hybrid::Utf16ToUtf8(units);
  if ((b.size() - start) % 2) out += "\xEF\xBF\xBD";
  return out;
}

TEST_F(LoaderMem, BulkDecodingMatchesUnitByUnitDecoding) {
  std::mt19937 rng(20240307);
  const std::uint16_t pool[] = {'a', '\t', '\r', '\n', 0x7F, 0x80, 0x7FF, 0x800, 0x540D, 0xD83D, 0xDE00, 0xDC00, 0xFFFF, 0xFEFF, 0};
  for (int round = 0; round < 310; ++round) {
    Bytes b;
    // Short texts, and a few long enough to cross the decoder's buffer.
    const int n = round < 300 ? static_cast<int>(rng() % 64) : 20000 + static_cast<int>(rng() % 20000);
    for (int i = 0; i < n; ++i) {
      const bool asciiRun = round >= 305 && rng() % 10 != 0;  // long ASCII runs between others
      const std::uint16_t u = asciiRun           ? static_cast<std::uint16_t>('a' + rng() % 26)
                              : (rng() % 3 == 0) ? static_cast<std::uint16_t>(rng())
                                                 : pool[rng() % std::size(pool)];
      b.push_back(static_cast<std::uint8_t>(u & 0xFF));
      b.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    if (rng() % 4 == 0) b.push_back(static_cast<std::uint8_t>(rng()));
    ASSERT_EQ(hybrid::tbl_mem::DecodeTableBytes(b), ReferenceDecode(b)) << "round " << round;
  }
}

TEST_F(LoaderMem, TableWrittenAsUtf16FileReadsBackExactly) {
  const std::string text = Table({{"ID", "Name", "Note"}, {"1", " spaced ", "文本"}, {"2", "", "x//y"}});
  const std::string path = dir_ / "persistent/Config/Server.txt";
  hybrid::XTFile::WriteFileTxt(path, text);
  EXPECT_EQ(ReadFile(path), "\xFF\xFE" + Utf16(text));  // the bytes on disk

  CTBLLoader load;
  load.LoadFromFileEx(path);
  EXPECT_EQ(load.FileName(), path);
  ASSERT_EQ(load.GetLineCount(), 2);
  EXPECT_EQ(load.GetLineByIndex(0)->vCells, (Cells{"1", " spaced ", "文本"}));
  EXPECT_EQ(load.GetLineByIndex(1)->vCells, (Cells{"2", "", "x//y"}));

  CTBLLoader cfg;
  cfg.LoadFromFileCfg("Server.txt");  // AppPath::ConfigPath() + name
  EXPECT_EQ(cfg.GetLineCount(), 2);
}

TEST_F(LoaderMem, MissingFileForTheExactPathReadRaises) {
  CTBLLoader load;
  EXPECT_ANY_THROW(load.LoadFromFileEx(dir_ / "nothing.txt"));
}

}  // namespace
}  // namespace tables_test
