// Table briefs: line scanning over UTF-16 sources with comments and empty
// lines, the dictionary with levels, the stored record byte for byte,
// records read from the converted copy by offset, brief-backed loaders and
// their cache, and damaged briefs and copies.
#include <gtest/gtest.h>

#include "hybrid/foundation/log/tcfc_helpers.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/tables/brief/table_tool_ops.h"
#include "hybrid/tables/brief/tbl_file_brief.h"
#include "hybrid/tables/brief/tbl_file_brief.pb.h"
#include "hybrid/tables/brief/tbl_loader_mgr.h"
#include "hybrid/tables/loader/tbl_loader.h"
#include "tests/tables/file_middle_support.h"

namespace {

using namespace fm_test;
using hybrid::CFileMiddle;
using hybrid::CTBLFileBrief;
using hybrid::CTBLLoader;
using Flag = CTBLFileBrief::EM_Flag;

// --- ReadLine -----------------------------------------------------------------------

TEST(BriefReadLine, CutsAtLfDropsCrAndReportsTheNextStart) {
  // Two bytes a character: "ab" and its CR LF fill bytes 0 to 7, "cd" with a lone LF bytes 8 to
  // 13, and "ef" bytes 14 to 17. The returned value is therefore a byte position, which the next
  // call takes as its start; -1 with an empty optional ends the walk.
  const Bytes buff = B(U16("ab\r\ncd\nef"));
  std::optional<std::string> s;
  EXPECT_EQ(CTBLFileBrief::ReadLine(buff, 0, s), 8);
  EXPECT_EQ(s, "ab");
  EXPECT_EQ(CTBLFileBrief::ReadLine(buff, 8, s), 14);
  EXPECT_EQ(s, "cd");
  EXPECT_EQ(CTBLFileBrief::ReadLine(buff, 14, s), 18);  // no LF: to the end
  EXPECT_EQ(s, "ef");
  EXPECT_EQ(CTBLFileBrief::ReadLine(buff, 18, s), -1);
  EXPECT_EQ(s, std::nullopt);
  // Starting at 1 leaves 17 of the 18 bytes, which cannot be whole two-byte characters.
  EXPECT_THROW(CTBLFileBrief::ReadLine(buff, 1, s), hybrid::CheckError);  // odd remainder
}

// The search for 0A 00 must advance two bytes at a time from the start. A plain byte search would
// match at position 1 and cut U+0A00 in half; the real line end is the pair at position 4, so the
// next start is 6.
TEST(BriefReadLine, LfBytesAcrossTwoCharactersAreNoLineEnd) {
  // U+0A00 U+0100: bytes 00 0A 00 01 hold 0A 00 at an odd position.
  const Bytes buff = {0x00, 0x0A, 0x00, 0x01, 0x0A, 0x00};
  std::optional<std::string> s;
  EXPECT_EQ(CTBLFileBrief::ReadLine(buff, 0, s), 6);
  EXPECT_EQ(s, "\xE0\xA8\x80\xC4\x80");
}

// --- scanning and the dictionary -------------------------------------------------------

// A source with a leading comment, a comment between records and an empty
// line: BOM | "//c1\r\n" | "ID\tName\tLev\r\n" | "//c2\r\n" | "1\tA\t1\r\n" |
// "\r\n" | "2\tB\t3\r\n" | "\tx\r\n".
const std::string kSourceText = "//c1\r\nID\tName\tLev\r\n//c2\r\n1\tA\t1\r\n\r\n2\tB\t3\r\n\tx\r\n";

// Sizes include the line end, and skipped lines still move the offset. The title is 13 characters,
// so it takes 26 bytes from 14 to 39; the comment takes 12 more, which puts the first record at
// 52. The empty line keeps an ordinal with its 4 bytes of CR LF, while the line starting with a
// tab at byte 84 gets none.
TEST(BriefScan, OffsetsCountBytesOfTheSourceWithCommentsAndEmptyLines) {
  CTBLFileBrief brief;
  brief.ScanLines(B(kBom + U16(kSourceText)));
  EXPECT_TRUE(brief.HasFlag(Flag::Line));
  EXPECT_FALSE(brief.HasFlag(Flag::Dict));
  ASSERT_EQ(brief.LineCount(), 4);
  struct Expected {
    int offset, size;
  };
  // "//c1\r\n" with the mark takes bytes 0..13 and no ordinal.
  const Expected lines[] = {{14, 26}, {52, 14}, {66, 4}, {70, 14}};
  // The ordinal is the key given to GetLineByIdx; the idx member inside each entry stays 0 after a
  // scan, so it cannot be used to tell lines apart.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto* l = brief.GetLineByIdx(i);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->idx, 0);
    EXPECT_EQ(l->offset, lines[i].offset);
    EXPECT_EQ(l->size, lines[i].size);
  }
  EXPECT_EQ(brief.GetLineByIdx(4), nullptr);
}

TEST(BriefScan, OddSourceLengthFailsACheck) {
  CTBLFileBrief brief;
  // The mark takes 2 bytes, "ID" takes 4 and the extra byte makes 7, so the source cannot be split
  // into two-byte characters.
  EXPECT_THROW(brief.ScanLines(B(kBom + U16("ID") + "x")), hybrid::CheckError);
}

// The level is a position in the id's list, and the list is padded with zeros up to it. Ordinal 0
// belongs to the title line, so a 0 can stand for an empty slot: a later add may overwrite it, but
// a slot holding another value may not be set twice.
TEST(BriefDict, LevelsGrowWithZerosAndRepeatsFail) {
  CTBLFileBrief brief;
  brief.AddDict(7, 2, 5);
  EXPECT_EQ(*brief.GetVLevByID(7), (std::vector<int>{0, 0, 5}));
  EXPECT_EQ(brief.GetVLevCountByID(7), 3);
  EXPECT_EQ(brief.GetVLevCountByID(8), 0);
  EXPECT_EQ(brief.GetVLevByID(8), nullptr);
  EXPECT_EQ(brief.GetIdxByID(7, 2), 5);
  // A padded slot answers 0, unlike a level beyond the list, a negative level or an unknown id,
  // which answer -1. Callers have to tell the two apart.
  EXPECT_EQ(brief.GetIdxByID(7, 0), 0);
  EXPECT_EQ(brief.GetIdxByID(7, 3), -1);
  EXPECT_EQ(brief.GetIdxByID(7, -1), -1);
  EXPECT_EQ(brief.GetIdxByID(8, 0), -1);
  // Slot 0 still holds its padding, so this add passes; slot 2 already holds 5, so the next one
  // throws and leaves the 5 in place.
  brief.AddDict(7, 0, 4);  // an empty slot may be filled
  try {
    brief.AddDict(7, 2, 9);
    FAIL() << "repeated (id, level) accepted";
  } catch (const hybrid::CheckError& e) {
    // Only the start of the message is compared, so text added after the count does not matter.
    EXPECT_EQ(std::string(e.what()).rfind("[CHECK]id:7 Lev:2 idx:9 Count:3", 0), 0u) << e.what();
  }
  EXPECT_EQ(brief.GetIdxByID(7, 2), 5);
  EXPECT_THROW(brief.AddDict(7, -1, 1), hybrid::CheckError);
  // Adding entries does not set the Dict flag; this closing call does, and it has to follow the
  // last AddDict.
  brief.FinishAddDict();
  EXPECT_TRUE(brief.HasFlag(Flag::Dict));
}

// --- the stored record ------------------------------------------------------------------

CTBLFileBrief SampleBrief() {
  // A small brief with both flags set, shared by the record tests. Its path, digest, lines and
  // dictionary must stay in step with the bytes in kSampleRecord.
  CTBLFileBrief brief;
  brief.SetFilePath("config/tbl/Item.txt");
  brief.SetMD5("0123");
  // The first line starts at 0 and counts the mark: 2 bytes plus 8 for "ID" and CR LF make 10. The
  // second has three characters, 6 bytes.
  brief.ScanLines(B(kBom + U16("ID\r\n1\r\n")));  // lines (0, 10) and (10, 6)
  brief.AddDict(5, 1, 2);
  brief.FinishAddDict();
  return brief;
}

// Field 11 path, 12 MD5, 13 flag, 14 line map entries (key 1, value 2), 16
// dictionary entries with a packed level list.
const std::string kSampleRecord = std::string("\x5A\x13") + "config/tbl/Item.txt" + "\x62\x04" "0123" + "\x68\x03" +
                                  std::string("\x72\x06\x08\x00\x12\x02\x18\x0A", 8) +
                                  std::string("\x72\x08\x08\x01\x12\x04\x10\x0A\x18\x06", 10) +
                                  std::string("\x82\x01\x08\x08\x05\x12\x04\x0A\x02\x00\x02", 11);

// Checks the format in both directions against fixed bytes, so a changed field number shows up
// even if writing and reading still agree with each other. A zero is left out of an entry's value:
// the first line stores size 10 but no offset. The comparison also needs the line entries in key
// order, an order protobuf does not promise for map fields by itself.
TEST(BriefRecord, EncodesWithTheGivenFieldNumbers) {
  EXPECT_EQ(S(SampleBrief().ToBytes()), kSampleRecord);
  CTBLFileBrief back = CTBLFileBrief::FromBytes(B(kSampleRecord));
  EXPECT_EQ(back.FilePath(), "config/tbl/Item.txt");
  EXPECT_EQ(back.MD5(), "0123");
  EXPECT_EQ(back.Flag(), Flag::FULL);
  ASSERT_EQ(back.LineCount(), 2);
  EXPECT_EQ(back.GetLineByIdx(1)->offset, 10);
  EXPECT_EQ(back.GetLineByIdx(1)->size, 6);
  EXPECT_EQ(*back.GetVLevByID(5), (std::vector<int>{0, 2}));
  // The path field announces 0x7F, that is 127 bytes, but two follow, so parsing throws instead of
  // returning a partly filled brief.
  EXPECT_THROW(CTBLFileBrief::FromBytes(B("\x5A\x7F" "ab")), std::runtime_error);
}

TEST_F(FileMiddleFixture, BriefIsSavedAsARecordFileAndParsedBack) {
  // The record path is what follows the Resources folder, with the extension changed to .brf; a
  // path without that folder keeps its name and changes just the extension.
  EXPECT_EQ(CTBLFileBrief::_GetSerizPath("C:/proj/Assets/Resources/config/tbl/Item.txt"), "config/tbl/Item.brf");
  EXPECT_EQ(CTBLFileBrief::_GetSerizPath("Item.txt"), "Item.brf");
  const std::string path = SampleBrief().Seriz();
  // The .brf path is a logical name. On disk the record has another file name, and Parse given the
  // .brf path must arrive at that same file. The content is stored scrambled, so it is compared
  // with the scrambled sample.
  EXPECT_EQ(path, Local("config/tbl/5979899c9f30aa8199cf04316d1746b2.pn"));
  EXPECT_EQ(ReadFile(path), Scramble(kSampleRecord));
  auto back = CTBLFileBrief::Parse("config/tbl/Item.brf");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetIdxByID(5, 1), 2);
  // A missing record is an expected case and gives null; the damaged one in the next test throws.
  EXPECT_EQ(CTBLFileBrief::Parse("config/tbl/None.brf"), nullptr);
}

// The damaged bytes are put where Parse looks for Item's record. The exception passes through
// GetLoader, and the manager must not keep an entry for the path, since a later lookup would find
// a loader without a usable brief.
TEST_F(FileMiddleFixture, CorruptBriefRecordThrowsAndIsNotCached) {
  WriteFile(Local("config/tbl/5979899c9f30aa8199cf04316d1746b2.pn"), Scramble("\x5A\x7F" "ab"));
  EXPECT_THROW(CTBLFileBrief::Parse("config/tbl/Item.brf"), std::runtime_error);
  EXPECT_THROW(hybrid::CTBLLoaderMgr::Inst()->GetLoader("config/tbl/Item.txt", false), std::runtime_error);
  EXPECT_EQ(hybrid::CTBLLoaderMgr::Inst()->LoaderCount(), 0);
}

// --- building from a source table and reading through the copy -------------------------------

class BriefBuildTest : public FileMiddleFixture {
 protected:
  // Puts the source table into the resources, writes its converted copy and
  // builds, saves and returns a loader holding its brief.
  std::string Prepare(const std::string& rel, const std::string& text) {
    // Writes the source with its mark, converts it and hands back the source's resource path. The
    // converted copy has to exist before records are read through a brief; building the brief is
    // left to each test.
    PutResource(rel, kBom + U16(text));
    std::string copy;
    EXPECT_TRUE(CFileMiddle::TransFileText(Res(rel), copy));
    return Res(rel);
  }
};

// An empty level column name puts each id at level 1. Dictionary values count the title as 0, and
// the loader's line index is one less: id 20 is stored as 2 and answered as 1. For id 10 at level
// 0 the padding 0 becomes -1, the same answer as for an unknown id.
TEST_F(BriefBuildTest, BriefOfATableWithoutLevelsAnswersLevelOne) {
  const std::string src = Prepare("config/tbl/Item.txt", "ID\tName\r\n10\tA\r\n20\tB\r\n");
  CTBLLoader loader;
  loader.BuildBriefFromFile(src, "ID", "", nullptr, nullptr);
  ASSERT_NE(loader.Brief(), nullptr);
  // The plain read keeps the byte-order mark in the text it hashes.
  EXPECT_EQ(loader.Brief()->MD5(), hybrid::TCFC::getMD5Str("\xEF\xBB\xBF" "ID\tName\r\n10\tA\r\n20\tB\r\n"));
  EXPECT_EQ(loader.Brief()->Flag(), Flag::FULL);
  EXPECT_EQ(loader.GetLineIndexByBriefDict(20, 1), 1);
  EXPECT_EQ(loader.GetLineIndexByBriefDict(10, 1), 0);
  EXPECT_EQ(loader.GetLineIndexByBriefDict(10, 0), -1);
  EXPECT_EQ(loader.GetLineIndexByBriefDict(30, 1), -1);
  // The brief has three lines, the title and two records, and the loader has two records, so the
  // counts agree and no warning is due.
  EXPECT_FALSE(messages_.HasWarningStartingWith("LineCount is difference!"));
}

// The delegate turns the level cell into a number, here its length: "a" gives 1, "bb" 2 and "ccc"
// 3. Without a delegate the cell itself is read as the number.
TEST_F(BriefBuildTest, LevelColumnAndLevelDelegate) {
  const std::string src = Prepare("config/tbl/Lev.txt", "ID\tLev\r\n1\ta\r\n1\tbb\r\n2\tccc\r\n");
  CTBLLoader loader;
  loader.BuildBriefFromFile(src, "ID", "Lev", [](const std::string& cell) { return static_cast<int>(cell.size()); },
                            nullptr);
  EXPECT_EQ(loader.GetLineIndexByBriefDict(1, 1), 0);
  EXPECT_EQ(loader.GetLineIndexByBriefDict(1, 2), 1);
  EXPECT_EQ(loader.GetLineIndexByBriefDict(2, 3), 2);
  CTBLLoader plain;
  const std::string src2 = Prepare("config/tbl/Lev2.txt", "ID\tLev\r\n1\t1\r\n1\t1\r\n");
  // Both records are id 1 at level 1, so the second one meets a filled dictionary slot.
  EXPECT_THROW(plain.BuildBriefFromFile(src2, "ID", "Lev", nullptr, nullptr), hybrid::CheckError);
  const std::string src3 = Prepare("config/tbl/Lev3.txt", "ID\tLev\r\nx\t1\r\n");
  // The id cell "x" is not a number. The test accepts any exception type here.
  EXPECT_ANY_THROW(plain.BuildBriefFromFile(src3, "ID", "Lev", nullptr, nullptr));
}

// The id is the number before the E, and its records fill levels from 0 upward: 10E1 and 10E2
// become id 10 at levels 0 and 1, and 11E1 starts again at level 0. The stored ordinals 1, 2 and 3
// run on over the ids, with the title as 0.
TEST_F(BriefBuildTest, BehaviorIdsCountLevelsPerId) {
  const std::string src = Prepare("config/tbl/Beh.txt", "ID\tV\r\n10E1\ta\r\n10E2\tb\r\n11E1\tc\r\n");
  CTBLLoader loader;
  loader.BuildBriefFromFile(src, "ID", "", nullptr, &CTBLLoader::BuildBriefDict_Behavior);
  const CTBLFileBrief& brief = *loader.Brief();
  EXPECT_EQ(brief.GetIdxByID(10, 0), 1);
  EXPECT_EQ(brief.GetIdxByID(10, 1), 2);
  EXPECT_EQ(brief.GetIdxByID(11, 0), 3);
  EXPECT_EQ(loader.GetLineIndexByBriefDict(11, 0), 2);
  CTBLLoader bad;
  const std::string src2 = Prepare("config/tbl/Beh2.txt", "ID\tV\r\n10\ta\r\n");
  // The cell "10" has no E part, so it cannot be split into id and level and the check fails.
  EXPECT_THROW(bad.BuildBriefFromFile(src2, "ID", "", nullptr, &CTBLLoader::BuildBriefDict_Behavior),
               hybrid::CheckError);
}

// Asking a loader without a brief is tolerated with a warning and -1, whereas building a
// dictionary without one is a failed check.
TEST_F(BriefBuildTest, DictionaryBeforeItIsReadyWarns) {
  CTBLLoader loader;
  EXPECT_EQ(loader.GetLineIndexByBriefDict(1, 1), -1);
  EXPECT_TRUE(messages_.HasWarning("Brief do not prepare."));
  EXPECT_THROW(loader.BuildBriefDict(0, -1, nullptr), hybrid::CheckError);
}

TEST_F(BriefBuildTest, LeadingCommentTitleIsReadFromItsOwnOffset) {
  const std::string src = Prepare("config/tbl/Lead.txt", kSourceText);
  CTBLFileBrief brief;
  // LoadFromFile scans the source for offsets, and LoadFileLine then applies those offsets to the
  // converted copy. Both therefore have to describe the same text.
  brief.LoadFromFile(src);
  EXPECT_EQ(brief.FilePath(), src);
  // The title starts at byte 14 of the source, behind the marked comment.
  EXPECT_EQ(brief.LoadFileLine(0), "ID\tName\tLev");
  EXPECT_EQ(brief.LoadFileLine(3), "2\tB\t3");
}

// The plain read of the source keeps its byte-order mark in the text; the
// comment behind it is still a comment, so the title is the second line.
TEST_F(BriefBuildTest, BriefOfASourceWhoseFirstLineIsAComment) {
  const std::string src = Prepare("config/tbl/Lead.txt", kSourceText);
  CTBLLoader builder;
  builder.BuildBriefFromFile(src, "ID", "Lev", nullptr, nullptr);
  EXPECT_EQ(builder.GetEnumerator_ColName2ColIdx(),
            (std::vector<std::pair<std::string, int>>{{"ID", 0}, {"Name", 1}, {"Lev", 2}}));
  // The two comments, the empty line and the line starting with a tab are no records for the full
  // load, so two remain, and the dictionary numbers those two.
  ASSERT_EQ(builder.GetLineCount(), 2);
  EXPECT_EQ(builder.GetLineByIndex(0)->vCells, (std::vector<std::string>{"1", "A", "1"}));
  EXPECT_EQ(builder.GetLineIndexByBriefDict(1, 1), 0);
  EXPECT_EQ(builder.GetLineIndexByBriefDict(2, 3), 1);
  // The brief must be saved before Parse can find it; the reader then gets its columns and records
  // from the stored brief and the converted copy, without the builder.
  builder.Brief()->Seriz();
  CTBLLoader reader;
  reader.SetBrief(CTBLFileBrief::Parse(CTBLFileBrief::_GetSerizPath(src)));
  EXPECT_EQ(reader.GetColIdxByName("Lev"), 2);
  ASSERT_NE(reader.GetLineByIndex(0), nullptr);
  EXPECT_EQ(reader.GetLineByIndex(0)->vCells, (std::vector<std::string>{"1", "A", "1"}));

  // The same for a tab line first and for the full load of that text.
  CTBLLoader tab;
  // The mark stands before the tab, yet the line must still count as one that starts with a tab.
  // Otherwise it would be taken as the title and the column ID would not be found.
  tab.LoadFromData("\xEF\xBB\xBF\tnote\nID\n5\n");
  EXPECT_EQ(tab.GetColIdxByName("ID"), 0);
  EXPECT_EQ(tab.GetLineCount(), 1);
}

// The title first, then a comment, records around an empty line and a line
// beginning with a tab.
const std::string kMixedText = "ID\tName\tLev\r\n//c2\r\n1\tA\t1\r\n\r\n2\tB\t3\r\n\tx\r\n";

// The brief gives the empty line an ordinal and the full load does not. It has 4 lines where the
// loader's 2 records and the title make 3, so building warns but goes on.
TEST_F(BriefBuildTest, CommentsAndEmptyLinesShiftTheBriefAgainstTheLoader) {
  const std::string src = Prepare("config/tbl/Mixed.txt", kMixedText);
  CTBLLoader builder;
  builder.BuildBriefFromFile(src, "ID", "", nullptr, nullptr);
  EXPECT_TRUE(messages_.HasWarning("LineCount is difference!Brief.LineCount:4 GetLineCount():2"));
  const auto* lines = &builder.Brief()->Lines();
  ASSERT_EQ(lines->size(), 4u);
  EXPECT_EQ(lines->at(0).offset, 0);
  // With the title first, the mark belongs to its line: 2 bytes plus 26 give 28. The comment fills
  // bytes 28 to 39, hence the next offset of 40.
  EXPECT_EQ(lines->at(0).size, 28);
  EXPECT_EQ(lines->at(1).offset, 40);
  EXPECT_EQ(lines->at(2).offset, 54);
  EXPECT_EQ(lines->at(2).size, 4);
  EXPECT_EQ(lines->at(3).offset, 58);
  builder.Brief()->Seriz();

  // Read back at run time: only the title is read, from the converted copy.
  auto brief = CTBLFileBrief::Parse(CTBLFileBrief::_GetSerizPath(src));
  ASSERT_NE(brief, nullptr);
  EXPECT_EQ(brief->LoadFileLine(0), "ID\tName\tLev");
  EXPECT_EQ(brief->LoadFileLine(1), "1\tA\t1");
  // An empty line is present and gives an empty string; an ordinal past the last line gives no
  // value at all.
  EXPECT_EQ(brief->LoadFileLine(2), "");
  EXPECT_EQ(brief->LoadFileLine(3), "2\tB\t3");
  EXPECT_EQ(brief->LoadFileLine(4), std::nullopt);
  CTBLLoader loader;
  loader.SetBrief(brief);
  EXPECT_EQ(loader.ColCount(), 3);
  // SetBrief reads the title for the columns but loads no records, so the count stays 0 although
  // GetLineByIndex can fetch them.
  EXPECT_EQ(loader.GetLineCount(), 0);
  auto first = loader.GetLineByIndex(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->vCells, (std::vector<std::string>{"1", "A", "1"}));
  // Here the index counts the brief's lines behind the title, empty ones included. Record "2" is
  // therefore at index 2, while a full load of the same table has it at index 1.
  EXPECT_EQ(loader.GetLineByIndex(1), nullptr);  // the empty line
  auto third = loader.GetLineByIndex(2);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->vCells[1], "B");
  // Read afresh on every call.
  auto again = loader.GetLineByIndex(2);
  // Both results are still held, so two different addresses prove two separate objects.
  EXPECT_NE(again.get(), third.get());
  EXPECT_EQ(again->vCells, third->vCells);
}

TEST_F(BriefBuildTest, TitleFirstSourceReadsLineZeroBehindTheHeader) {
  const std::string src = Prepare("config/tbl/Plain.txt", "ID\tName\r\n1\tA\r\n");
  CTBLLoader builder;
  builder.BuildBriefFromFile(src, "ID", "", nullptr, nullptr);
  EXPECT_EQ(builder.Brief()->GetLineByIdx(0)->offset, 0);
  // The mark's 2 bytes and nine characters of 2 bytes each make 20. The text read back below has
  // no mark in it.
  EXPECT_EQ(builder.Brief()->GetLineByIdx(0)->size, 20);
  EXPECT_EQ(builder.Brief()->LoadFileLine(0), "ID\tName");
  EXPECT_EQ(builder.Brief()->LoadFileLine(1), "1\tA");
}

TEST_F(BriefBuildTest, CopyShorterThanTheBriefFailsACheckWithoutReadingPastIt) {
  const std::string src = Prepare("config/tbl/Item.txt", "ID\tName\r\n1\tA\r\n2\tB\r\n");
  CTBLLoader builder;
  builder.BuildBriefFromFile(src, "ID", "", nullptr, nullptr);
  const std::string copy = Local("config/tbl/447b7147e84be512208dcc0995d67ebc.proto");
  std::string bytes = ReadFile(copy);
  WriteFile(copy, bytes.substr(0, bytes.size() - 6));  // the last record cut short
  EXPECT_EQ(builder.Brief()->LoadFileLine(1), "1\tA");
  EXPECT_THROW(builder.Brief()->LoadFileLine(2), hybrid::CheckError);

  // A brief whose line lies before the copy's text.
  CTBLFileBrief bad = CTBLFileBrief::FromBytes(B(std::string("\x5A\x13") + "config/tbl/Item.txt" +
                                                 std::string("\x68\x01\x72\x08\x08\x01\x12\x04\x10\x01\x18\x02", 12)));
  EXPECT_THROW(bad.LoadFileLine(1), hybrid::CheckError);
  // A line that does not end where its bytes end.
  CTBLFileBrief off = CTBLFileBrief::FromBytes(B(std::string("\x5A\x13") + "config/tbl/Item.txt" +
                                                 std::string("\x68\x01\x72\x08\x08\x01\x12\x04\x10\x14\x18\x0C", 12)));
  // Offset 20 is where the first record starts, but size 12 ends at 32 while that record ends at
  // 30. The line found has to end exactly where the brief says.
  EXPECT_THROW(off.LoadFileLine(1), hybrid::CheckError);
}

// --- the loader cache -------------------------------------------------------------------

TEST_F(BriefBuildTest, ManagerCachesOneLoaderPerPathInAnyLetterCase) {
  const std::string src = Prepare("config/tbl/Item.txt", "ID\tName\r\n1\tA\r\n");
  // Saves the brief under the path that GetLoader derives from the table path, so it has to come
  // before the first lookup.
  hybrid::table_tool::BuildBrief(src, "ID", "", false);
  auto* mgr = hybrid::CTBLLoaderMgr::Inst();
  CTBLLoader* a = mgr->GetLoader("config/tbl/Item.txt", false);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(mgr->GetLoader("CONFIG/tbl/item.TXT", false), a);
  EXPECT_EQ(a->ColCount(), 2);
  EXPECT_EQ(a->GetLineByIndex(0)->vCells[1], "A");
  EXPECT_EQ(a->GetLineIndexByBriefDict(1, 1), 0);

  // A table without a brief gives null and a warning and is not remembered, so the count stays at
  // the one loader found before.
  EXPECT_EQ(mgr->GetLoader("config/tbl/None.txt", false), nullptr);
  EXPECT_TRUE(messages_.HasWarning("CTBLFileBrief Parse Fail:config/tbl/None.txt"));
  EXPECT_EQ(mgr->LoaderCount(), 1);
  // Destroy drops the cached loaders and the next Inst starts empty. The pointer held in a must
  // not be used after this.
  hybrid::CTBLLoaderMgr::Destroy();
  EXPECT_EQ(hybrid::CTBLLoaderMgr::Inst()->LoaderCount(), 0);
}

TEST_F(BriefBuildTest, VirtualLoadersAreCachedUnderTheScenarioPath) {
  const std::string src = Prepare("config/tbl/Item.txt", "ID\tName\r\n1\tA\r\n");
  hybrid::table_tool::BuildBrief(src, "ID", "", false);
  // Without a scenario table the substitution keeps the path.
  auto* mgr = hybrid::CTBLLoaderMgr::Inst();
  CTBLLoader* v = mgr->GetLoader_Virtual("config/tbl/Item.txt", false);
  ASSERT_NE(v, nullptr);
  // Both lookups share one cache: the virtual one found no replacement, so it stored the loader
  // under the plain path, where the lower-case lookup finds it.
  EXPECT_EQ(mgr->GetLoader("config/tbl/item.txt", false), v);
}

TEST_F(BriefBuildTest, ManagerUsesTheAuditVariantsBriefWhenItExists) {
  const std::string base = Prepare("config/tbl/Item.txt", "ID\tName\r\n1\tBase\r\n");
  const std::string ios = Prepare("config/tbl/IOS/Item.txt", "ID\tName\r\n1\tIos\r\n");
  hybrid::table_tool::BuildBrief(base, "ID", "", false);
  hybrid::table_tool::BuildBrief(ios, "ID", "", false);
  // The mode alone changes nothing for a lookup with false; the second argument decides whether
  // the IOS folder's table is preferred.
  hybrid::TCFC::SetAtuditMode(hybrid::TCFC::EM_AuditMode::IOS);
  CTBLLoader* plain = hybrid::CTBLLoaderMgr::Inst()->GetLoader("config/tbl/Item.txt", false);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->GetLineByIndex(0)->vCells[1], "Base");
  // Empties the cache, so the next lookup has to choose its brief anew and cannot be answered by
  // the loader of the base table.
  hybrid::CTBLLoaderMgr::Destroy();
  CTBLLoader* area = hybrid::CTBLLoaderMgr::Inst()->GetLoader("config/tbl/Item.txt", true);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->GetLineByIndex(0)->vCells[1], "Ios");
}

}  // namespace
