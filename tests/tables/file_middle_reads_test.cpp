// Reads and writes of the file middle layer against real files: path forms,
// resource and asset-bundle reads, converted copies, the merged
// special-configuration file, binary reads and record files.
#include <gtest/gtest.h>

#include <thread>

#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/text_case.h"
#include "hybrid/tables/brief/tbl_file_brief.pb.h"
#include "tests/tables/file_middle_support.h"

namespace {

using namespace fm_test;
using hybrid::CFileMiddle;
using ReadFlag = CFileMiddle::EM_ReadFlag;

const std::string kItemMd5 = "447b7147e84be512208dcc0995d67ebc";  // MD5("item")

// UTF-16 LE bytes of UTF-8 text.
std::string U16Of(const std::string& utf8) {
  return S(hybrid::EncodeText(utf8, hybrid::TextEncoding::Utf16LE));
}

// --- path forms -------------------------------------------------------------------

TEST_F(FileMiddleFixture, ConvertedCopyPathsAreLowerCasedAndNamedByTheMd5OfTheBareName) {
  // The extension is dropped and the name lower-cased before hashing, so "Item.txt" is stored
  // under the MD5 of "item". The flags ask for a path in the local tree, for the hashed name, and
  // for a check that the file exists; the last is off here, so a path comes back although nothing
  // was written.
  EXPECT_EQ(CFileMiddle::CalcFileFullPath("Config/Tbl/Item.txt", true, true, false),
            Local("config/tbl/" + kItemMd5 + ".proto"));
  // Backslashes become slashes. Without hashing the name keeps its extension, but it is still
  // lower-cased inside the local tree.
  EXPECT_EQ(CFileMiddle::CalcFileFullPath("Config\\Tbl\\Item.txt", true, false, false), Local("config/tbl/item.txt"));
  EXPECT_EQ(CFileMiddle::CalcFileFullPath("Item.txt", true, true, false), Local(kItemMd5 + ".proto"));
  // Outside the local tree the folder keeps its letter case; the stored name
  // is lower-cased as everywhere.
  EXPECT_EQ(CFileMiddle::CalcFileFullPath("/Abs/Dir/Item.TXT", false, true, false), "/Abs/Dir/" + kItemMd5 + ".proto");
  // With neither the local tree nor hashing asked for, the path comes back untouched.
  EXPECT_EQ(CFileMiddle::CalcFileFullPath("/Abs/Dir/Item.TXT", false, false, false), "/Abs/Dir/Item.TXT");
}

TEST_F(FileMiddleFixture, RecordFilePathsHashTheNameWithItsExtension) {
  // Unlike converted copies, the hash covers "item.brf" with its extension, again lower-cased. The
  // suffix ".pn" is added to the name and replaces nothing, as the unhashed form "item.brf.pn"
  // shows.
  EXPECT_EQ(CFileMiddle::CalcPNFilePath("config/tbl/Item.brf", true, true),
            Local("config/tbl/5979899c9f30aa8199cf04316d1746b2.pn"));
  EXPECT_EQ(CFileMiddle::CalcPNFilePath("config/tbl/Item.brf", true, false), Local("config/tbl/item.brf.pn"));
}

TEST_F(FileMiddleFixture, MissingCopyWarnsWithFullAndLogicalPath) {
  // With the existence check on, a missing file gives no path at all, so a caller must test the
  // result before using it.
  EXPECT_EQ(CFileMiddle::CalcFileFullPath("config/tbl/Item.txt", true, true, true), std::nullopt);
  // Both paths are in the message because the hashed name alone does not tell which table was
  // asked for.
  EXPECT_TRUE(messages_.HasWarning("ReadFileText File Not Exist:" + Local("config/tbl/" + kItemMd5 + ".proto") +
                                   " Real:config/tbl/Item.txt"));
  EXPECT_EQ(CFileMiddle::LoadTextFromFile("config/tbl/Item.txt", ReadFlag::_Default), std::nullopt);
}

TEST_F(FileMiddleFixture, PathsLeavingTheLocalTreeNameNoFile) {
  // A file of the requested name is put on disk so that an empty result comes from the path check
  // and not merely from a missing file.
  WriteFile(dir_ / "persistent/secret.txt", "x");
  // The second path enters one folder and climbs two, so it has to be resolved before it is
  // judged; looking at its first part is not enough. The drive letter needs a rule of its own,
  // since POSIX treats "C:/x" as a relative path.
  for (const char* p : {"../secret.txt", "config/../../secret.txt", "/etc/passwd", "C:/x/y.txt"}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(CFileMiddle::CalcFileFullPath(p, true, false, false), std::nullopt);
    EXPECT_EQ(CFileMiddle::CalcPNFilePath(p, true, false), std::nullopt);
    EXPECT_EQ(CFileMiddle::LoadTextFromFile(p, ReadFlag::RelativeRoot), std::nullopt);
    EXPECT_TRUE(messages_.HasWarning(std::string("CFileMiddle path leaves the local resource tree:") + p));
  }
  // Reads answer with no value, but a write to such a path throws, so it cannot go unnoticed that
  // nothing was stored.
  EXPECT_THROW(CFileMiddle::WritePNBytes({1}, "../x.brf", false), std::invalid_argument);
}

TEST(FileMiddlePathTests, TableBinaryAndEncodingTests) {
  // The folder is matched anywhere in the path and with either kind of slash.
  EXPECT_TRUE(CFileMiddle::IsTBL("a/config/tbl/x.txt"));
  EXPECT_TRUE(CFileMiddle::IsTBL("config\\tbl\\x.txt"));
  // The match is case-sensitive, so a path must be lower-cased before it is classified.
  // TransFileText shows the effect: "Config/Tbl/Item.txt" still gets the UTF-16 copy of a table.
  EXPECT_FALSE(CFileMiddle::IsTBL("Config/Tbl/x.txt"));
  EXPECT_TRUE(CFileMiddle::IsTBLBin("config/tbl/seriz/x"));
  EXPECT_TRUE(CFileMiddle::IsTBLBin("config\\replay\\1.bytes"));
  // The folder name alone is not enough; it must stand below the config folders.
  EXPECT_FALSE(CFileMiddle::IsTBLBin("seriz/x"));
  EXPECT_FALSE(CFileMiddle::IsBuildTBLSeriz("config/tbl/x.txt"));
  // The digest has 32 hex digits at two bytes each in UTF-16 and one in UTF-8. With the 4-byte
  // length field this gives the 68-byte and 36-byte headers used by the tests below.
  EXPECT_EQ(CFileMiddle::GetMD5Lenth(hybrid::TextEncoding::Utf16LE), 64);
  EXPECT_EQ(CFileMiddle::GetMD5Lenth(hybrid::TextEncoding::Utf8), 32);
  EXPECT_EQ(CFileMiddle::getMD5Str("hello"), "5d41402abc4b2a76b9719d911017c592");
  EXPECT_THROW(CFileMiddle::CHECK(false, "why"), hybrid::CheckError);
  // The macro above checks only the exception type, so the call is repeated to read its message.
  // If nothing were thrown here, this block would pass silently; the line above covers that case.
  try {
    CFileMiddle::CHECK(false, "why");
  } catch (const hybrid::CheckError& e) {
    EXPECT_STREQ(e.what(), "[CHECK]why");
  }
  EXPECT_TRUE(CFileMiddle::CHECK(true, "unused"));
}

// --- local texts ----------------------------------------------------------------------

TEST_F(FileMiddleFixture, TableCopyIsReadAsUtf16BehindItsSixtyEightByteHeader) {
  const std::string text = "ID\tName\r\n1\tA";
  // The 12 characters take 24 bytes, so the declared length is 92, the exact file size, and no
  // warning may appear. The digest is filler, as only the layout matters here.
  const std::string copy = Le32(68 + 24) + U16(std::string(32, 'f')) + U16(text);
  WriteFile(Local("config/tbl/" + kItemMd5 + ".proto"), Scramble(copy));
  EXPECT_EQ(CFileMiddle::LoadTextFromFile("config/tbl/Item.txt", ReadFlag::_Default), text);
  EXPECT_TRUE(messages_.warnings.empty());
}

TEST_F(FileMiddleFixture, OtherCopiesAreReadAsUtf8BehindTheirThirtySixByteHeader) {
  // The last character takes three bytes in UTF-8. The declared length counts bytes, 36 + 13 = 49;
  // a count of characters would give 47 and cut that character apart.
  const std::string text = "key=value\n\xE4\xB8\xAD";
  const std::string copy = Le32(36 + static_cast<std::uint32_t>(text.size())) + std::string(32, 'f') + text;
  WriteFile(Local("config/ui/5d41402abc4b2a76b9719d911017c592.proto"), Scramble(copy));
  EXPECT_EQ(CFileMiddle::LoadTextFromFile("config/ui/hello.txt", ReadFlag::_Default), text);
  EXPECT_EQ(CFileMiddle::ReadFileTextByte("config/ui/hello.txt", true), B(text));
  // An empty text has no bytes to give.
  WriteFile(Local("config/ui/5d41402abc4b2a76b9719d911017c592.proto"), Scramble(Le32(36) + std::string(32, 'f')));
  EXPECT_EQ(CFileMiddle::ReadFileTextByte("config/ui/hello.txt", true), std::nullopt);
  // For text, an empty copy gives an empty string and a missing one gives no value, a difference
  // the byte read above does not keep.
  EXPECT_EQ(CFileMiddle::LoadTextFromFile("config/ui/hello.txt", ReadFlag::_Default), "");
}

TEST_F(FileMiddleFixture, CopyShorterThanItsDeclaredLengthWarnsAndReadsToItsEnd) {
  const std::string copy = Le32(500) + std::string(32, 'f') + "abc";
  WriteFile(Local("config/ui/5d41402abc4b2a76b9719d911017c592.proto"), Scramble(copy));
  EXPECT_EQ(CFileMiddle::LoadTextFromFile("config/ui/hello.txt", ReadFlag::_Default), "abc");
  // The real length is 4 + 32 + 3 = 39. The warning carries the logical path, not the hashed file
  // name, and the text that is there is still returned.
  EXPECT_TRUE(messages_.HasWarning("ret.Length != nLen ret.Length=39 nLen=500 config/ui/hello.txt"));

  // A file too short to hold the length field.
  WriteFile(Local("config/ui/5d41402abc4b2a76b9719d911017c592.proto"), Scramble("ab"));
  EXPECT_EQ(CFileMiddle::LoadTextFromFile("config/ui/hello.txt", ReadFlag::_Default), "");
  // With no complete length field the declared length is reported as 0, and the two bytes are not
  // taken for text.
  EXPECT_TRUE(messages_.HasWarning("ret.Length != nLen ret.Length=2 nLen=0 config/ui/hello.txt"));
}

TEST_F(FileMiddleFixture, PlainLocalFileIsUtf16AndKeepsItsByteOrderMark) {
  // This file is stored as it is: no scrambling, no header and no hashed name. The flag leaves the
  // given path alone, and the mark stays in the text, whereas the resource reads below remove it.
  const std::string path = dir_ / "Plain/Table.txt";
  WriteFile(path, kBom + U16("A\tB\r\n1\t2"));
  EXPECT_EQ(CFileMiddle::LoadTextFromFile(path, ReadFlag::NULL_), "\xEF\xBB\xBF" "A\tB\r\n1\t2");
}

// --- resource mode -------------------------------------------------------------------

TEST_F(FileMiddleFixture, ResourceModeReadsTheResourceWithoutItsExtension) {
  PutResource("config/tbl/Item.txt", kBom + U16("ID\tName\r\n1\tA"));
  StartEngine();
  // The extension is removed before the resource is looked up, so the call below without one, and
  // with backslashes, reaches the same asset.
  EXPECT_EQ(CFileMiddle::LoadFromFile("config/tbl/Item.txt"), "ID\tName\r\n1\tA");
  EXPECT_EQ(CFileMiddle::LoadFromFile("config\\tbl\\Item"), "ID\tName\r\n1\tA");
  // The bytes are those of the decoded text in UTF-8, without the mark, and not the UTF-16 bytes
  // stored in the file.
  EXPECT_EQ(CFileMiddle::LoadFromFileByte("config/tbl/Item.txt"), B("ID\tName\r\n1\tA"));
  EXPECT_TRUE(CFileMiddle::IsFileExit("config/tbl/Item.txt", false));
  EXPECT_FALSE(CFileMiddle::IsFileExit("config/tbl/Nope.txt", false));

  EXPECT_EQ(CFileMiddle::LoadFromFile("config/tbl/Nope.txt"), std::nullopt);
  // The warning names the path after the extension was removed, since that is the name that was
  // looked up.
  EXPECT_TRUE(messages_.HasWarning("Faild LoadFromFile:config/tbl/Nope"));
}

TEST_F(FileMiddleFixture, ResourceModeOffTheMainThreadReadsTheProjectFileDirectly) {
  PutResource("config/tbl/Item.txt", kBom + U16("ID\tName\r\n1\tA"));
  // One file is a UTF-16 table and the other plain UTF-8, so the direct read has to settle the
  // encoding for each file.
  PutResource("Static/Plain.txt", "utf8 \xE4\xB8\xAD");
  StartEngine();
  // The worker only stores its results in these variables. They are compared after the join, which
  // guarantees that its writes are visible to this thread.
  std::optional<std::string> table, plain, missing;
  bool exists = false;
  std::thread worker([&] {
    table = CFileMiddle::LoadFromFile("config/tbl/Item.txt");
    // No extension is given, so the direct read must find "Plain.txt" from the bare name, just as
    // a resource lookup would.
    plain = CFileMiddle::LoadFromFile("Static/Plain");
    missing = CFileMiddle::LoadFromFile("config/tbl/Nope.txt");
    exists = CFileMiddle::IsFileExit("config/tbl/Item.txt", false);
  });
  worker.join();
  EXPECT_EQ(table, "ID\tName\r\n1\tA");
  EXPECT_EQ(plain, "utf8 \xE4\xB8\xAD");
  EXPECT_EQ(missing, std::nullopt);
  EXPECT_TRUE(exists);
  EXPECT_TRUE(messages_.HasWarning("Faild LoadFromFile:config/tbl/Nope"));
}

TEST_F(FileMiddleFixture, ResourceModeWithoutAnEngineReadsTheProjectFile) {
  PutResource("config/tbl/Item.txt", kBom + U16("ID\r\n1"));
  // The engine was not started, so even the main thread falls back to the file on disk, with the
  // same result: the mark is gone.
  EXPECT_EQ(CFileMiddle::LoadFromFile("config/tbl/Item.txt"), "ID\r\n1");
  EXPECT_EQ(CFileMiddle::LoadFromFile("../secret.txt"), std::nullopt);
}

// --- binary reads -------------------------------------------------------------------

TEST_F(FileMiddleFixture, BinaryReadsFillTheSharedBufferAndGrowItToTwiceTheRequest) {
  // A small request still gets the minimum of 204800 bytes, while 300000 exceeds it and gets twice
  // the request, 600000.
  Bytes& first = CFileMiddle::GetLoadByte(10);
  EXPECT_EQ(first.size(), 204800u);
  EXPECT_EQ(CFileMiddle::GetLoadByte(300000).size(), 600000u);
  // Every call hands out the same object, so a later load overwrites what an earlier caller still
  // refers to. Copy the bytes out before the next read.
  EXPECT_EQ(&CFileMiddle::GetLoadByte(1), &first);

  // The explicit length is needed because the data begins with a zero byte, where a plain literal
  // would end.
  const std::string raw = std::string("\x00\x01\x02\xFF", 4);
  WriteFile(Local("config/replay/" + CFileMiddle::getMD5Str("r1") + ".proto"), Scramble(raw));
  // Starting from -1 shows that the call itself sets the count, on success and on failure alike.
  int n = -1;
  Bytes* buffer = CFileMiddle::LoadBinFromFile("config/replay/r1.bytes", n, ReadFlag::_Default);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(n, 4);
  // The buffer is far larger than the file, so only the first n bytes belong to it; what follows
  // must not be read as content.
  EXPECT_EQ(std::string(buffer->begin(), buffer->begin() + n), raw);

  n = -1;
  EXPECT_EQ(CFileMiddle::LoadBinFromFile("config/replay/none.bytes", n, ReadFlag::_Default), nullptr);
  // On failure the count is 0 along with the null pointer, so a loop over n bytes does nothing.
  EXPECT_EQ(n, 0);
}

TEST_F(FileMiddleFixture, LogicalBinaryFilesComeFromResourcesOrCopiesByMode) {
  PutResource("config/replay/R2.bytes", "\x01\x02\x03");
  StartEngine();
  int n = 0;
  Bytes* buffer = CFileMiddle::LoadFromBinFile("config/replay/R2.bytes", n);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(std::string(buffer->begin(), buffer->begin() + n), "\x01\x02\x03");
  EXPECT_EQ(CFileMiddle::LoadFromBinFile("config/replay/R9.bytes", n), nullptr);
  EXPECT_TRUE(messages_.HasWarning("Faild LoadFromFile:config/replay/R9"));

  // This flag switches the same call from resources to local copies. The copy holds other bytes
  // than the resource, which proves where the second result came from.
  CFileMiddle::m_bAssertBundle = true;
  // Binary copies have no length or digest in front; the file is just the scrambled content.
  WriteFile(Local("config/replay/" + CFileMiddle::getMD5Str("r2") + ".proto"), Scramble("xyz"));
  buffer = CFileMiddle::LoadFromBinFile("config/replay/R2.bytes", n);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(std::string(buffer->begin(), buffer->begin() + n), "xyz");
}

// --- converted copies written by TransFileText ---------------------------------------

TEST_F(FileMiddleFixture, TransFileTextWritesTheTableCopyByteForByte) {
  const std::string text = "ID\tName\r\n1\tA\r\n2\tB\r\n";
  PutResource("Config/Tbl/Item.txt", kBom + U16(text));
  std::string out;
  ASSERT_TRUE(CFileMiddle::TransFileText(Res("Config/Tbl/Item.txt"), out));
  EXPECT_EQ(out, Local("config/tbl/" + kItemMd5 + ".proto"));
  // The 19 characters give 68 + 38 = 106 bytes. The resource began with a byte order mark, which
  // is counted neither in this length nor in the copied text.
  const std::string expected = Le32(68 + 2 * 19) + U16("d832b63600eed0988688f21c73dccb0b") + U16(text);
  EXPECT_EQ(ReadFile(out), Scramble(expected));

  // The asset-bundle read of the same logical file gives the same text.
  CFileMiddle::m_bAssertBundle = true;
  // The mixed-case path finds the copy because writer and reader derive the hashed name in the
  // same way. Changing the rule on one side only would make existing copies unreachable.
  EXPECT_EQ(CFileMiddle::LoadFromFile("Config/Tbl/Item.txt"), text);
  EXPECT_TRUE(CFileMiddle::IsFileExit("config/tbl/Item.txt", false));
}

TEST_F(FileMiddleFixture, TransFileTextWritesOtherTextsAsUtf8AndDataFilesRaw) {
  PutResource("config/ui/ab.txt", "ab");
  PutResource("config/replay/R1.bytes", std::string("\x00\xFE\x01", 3));
  StartEngine();
  std::string out;
  ASSERT_TRUE(CFileMiddle::TransFileText(Res("config/ui/ab.txt"), out));
  EXPECT_EQ(out, Local("config/ui/" + CFileMiddle::getMD5Str("ab") + ".proto"));
  // These are the bytes the format test expects for "ab", so the layer passes the same digest
  // suffix to the encoder as that test does.
  EXPECT_EQ(ReadFile(out), Scramble(Le32(38) + "067608bb1e9c029df804042fa4e499c7" + "ab"));

  ASSERT_TRUE(CFileMiddle::TransFileText(Res("config/replay/R1.bytes"), out));
  EXPECT_EQ(out, Local("config/replay/" + CFileMiddle::getMD5Str("r1") + ".proto"));
  // A replay file counts as binary, so its three bytes are scrambled without a header and without
  // any text decoding. The leading zero byte and 0xFE must survive.
  EXPECT_EQ(ReadFile(out), Scramble(std::string("\x00\xFE\x01", 3)));
}

TEST_F(FileMiddleFixture, TransFileTextRefusesFilesOutsideTheResourcesAndMissingAssets) {
  // The path contains the table folder but lies outside the resource root, so classifying it by
  // folder name alone would wrongly accept it.
  WriteFile(Data("Other/config/tbl/X.txt"), "x");
  // The preset value reveals any refused call that writes to its output argument.
  std::string out = "unchanged";
  EXPECT_FALSE(CFileMiddle::TransFileText(Data("Other/config/tbl/X.txt"), out));
  // The check works on the lower-cased path, and the warning shows it in that form.
  const std::string lowered = hybrid::ToLowerInvariant(Data("Other/config/tbl/X.txt"));
  EXPECT_TRUE(messages_.HasWarning("TransFileText File Not Resources File:" + lowered + " PathName:" +
                                   lowered.substr(0, lowered.rfind('/')) + " strParthRoot:data/resources/"));
  // Inside the folder but not a resource the loader knows.
  PutResource("config/tbl/Y.dat", "y");
  EXPECT_FALSE(CFileMiddle::TransFileText(Res("config/tbl/Y.dat"), out));
  EXPECT_TRUE(messages_.HasWarning("TransFileText File Not Exist:config/tbl/Y"));
  EXPECT_FALSE(CFileMiddle::TransFileText(Res("config/tbl/Missing.txt"), out));
  EXPECT_EQ(out, "unchanged");
  // A refusal has to come before any folder is created, so the local tree stays empty.
  EXPECT_FALSE(std::filesystem::exists(Local("config")));
}

// --- merged special-configuration file ----------------------------------------------

TEST_F(FileMiddleFixture, MergedFileIsBuiltFromResourcesAndServesTheSpecialFiles) {
  PutResource("config/msgDef/A.txt", "a=1");
  PutResource("config/Quest/B.txt", "b");
  StartEngine();
  // Collected entries are static state shared by all callers. Without this reset, entries from an
  // earlier run would end up in the merged file.
  CFileMiddle::ResetMerge();
  EXPECT_TRUE(CFileMiddle::CollectFileText(Res("config/msgDef/A.txt")));
  EXPECT_TRUE(CFileMiddle::CollectFileText(Res("config/Quest/B.txt")));
  EXPECT_TRUE(CFileMiddle::CollectFileText(Res("config/msgDef/A.txt")));  // kept once
  // A resource that cannot be loaded adds nothing, so the count below stays at two.
  EXPECT_FALSE(CFileMiddle::CollectFileText(Res("config/msgDef/None.txt")));
  EXPECT_EQ(CFileMiddle::MergeCount(), 2);
  const std::string path = hybrid::XTAppPath::SpecailConfigPath();
  EXPECT_EQ(path, Local("SpecailConfig/190166455.txt"));
  ASSERT_TRUE(CFileMiddle::MergeFileText(path));

  // Two rows make the header 9 * 2 + 4 = 22. The first entry has 15 + 3 = 18 bytes and spans 22 to
  // 39; the second has 14 + 1 = 15 and spans 40 to 54. Entries keep the order of collection, and
  // keys keep their letter case but lose the extension.
  std::string expected = Le32(22);
  expected += std::string(1, 15) + Le32(22) + Le32(22 + 18 - 1);
  expected += std::string(1, 14) + Le32(40) + Le32(40 + 15 - 1);
  expected += "config/msgDef/A" "a=1" "config/Quest/B" "b";
  EXPECT_EQ(ReadFile(path), Scramble(expected));

  // The call loads the merged file and also switches the layer to asset-bundle mode, so the reads
  // below go to the loaded texts and not to the resources.
  ASSERT_TRUE(CFileMiddle::BuildDictionaries(true));
  EXPECT_TRUE(CFileMiddle::m_bAssertBundle);
  EXPECT_EQ(CFileMiddle::LoadFromFile("config/msgDef/A.txt"), "a=1");
  // Lookups ignore letter case. This method is given the key without an extension, which
  // LoadFromFile removes itself.
  EXPECT_EQ(CFileMiddle::LoadTextFromMerge("Config/msgdef/a"), "a=1");
  EXPECT_EQ(CFileMiddle::LoadFromFile("config/Quest/B"), "b");
  // An unknown special file reads as an empty text and not as no value. Only IsFileExit, used
  // below, tells it from a file that is really empty.
  EXPECT_EQ(CFileMiddle::LoadFromFile("config/msgDef/Gone.txt"), "");
  EXPECT_TRUE(CFileMiddle::IsFileExit("config/msgDef/A.txt", false));
  EXPECT_FALSE(CFileMiddle::IsFileExit("config/msgDef/Gone.txt", false));

  // The load time goes to the daily log file.
  hybrid::XFileThread::Inst().Flush();
  std::string log;
  // The log sits in subfolders, so the search is recursive and gathers each "Log.txt" it finds.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_ / "cache/Log"))
    if (e.path().filename() == "Log.txt") log += ReadFile(e.path().string());
  // The log is stored as UTF-16, so the label, "parsing finished, time taken", is encoded before
  // the search. The measured time after it varies and is left out.
  EXPECT_NE(log.find(U16Of("解析完成 耗时: ")), std::string::npos);

  // Loaded once: a later call answers at once, even after the file changed.
  WriteFile(path, Scramble(Le32(4)));
  // The file on disk now has zero entries, so a second load would lose the text that the next line
  // still finds.
  EXPECT_TRUE(CFileMiddle::BuildDictionaries(true));
  EXPECT_EQ(CFileMiddle::LoadFromFile("config/msgDef/A.txt"), "a=1");
}

TEST_F(FileMiddleFixture, NothingCollectedWritesNoMergedFile) {
  CFileMiddle::ResetMerge();
  const std::string out = dir_ / "merged.txt";
  EXPECT_FALSE(CFileMiddle::MergeFileText(out));
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(FileMiddleFixture, MissingMergedFileIsAnErrorOnlyInAssetBundleMode) {
  // The argument says whether the file is required: false makes its absence a quiet failure, true
  // logs an error.
  EXPECT_FALSE(CFileMiddle::BuildDictionaries(false));
  EXPECT_TRUE(messages_.errors.empty());
  EXPECT_FALSE(CFileMiddle::BuildDictionaries(true));
  ASSERT_EQ(messages_.errors.size(), 1u);
  // The message says that an asset-bundle build needs its config files packed first.
  EXPECT_EQ(messages_.errors[0], "既然是assetbundle版本，就请先打包config文件");
  EXPECT_FALSE(CFileMiddle::IsMergeLoaded());
  // The mode stays switched on although the load failed, so the return value is what tells a
  // caller that no special texts are available.
  EXPECT_TRUE(CFileMiddle::m_bAssertBundle);
}

TEST_F(FileMiddleFixture, MergedFileWithZeroEntriesLoadsNothing) {
  WriteFile(hybrid::XTAppPath::SpecailConfigPath(), Scramble(Le32(4)));
  EXPECT_TRUE(CFileMiddle::BuildDictionaries(true));
  // A file without entries counts as loaded, unlike a missing one, so later calls do not look for
  // it again.
  EXPECT_TRUE(CFileMiddle::IsMergeLoaded());
  EXPECT_EQ(CFileMiddle::LoadTextFromMerge("config/msgDef/A"), "");
}

TEST_F(FileMiddleFixture, MergedFileWithOffsetsOutsideKeepsTheGoodEntriesAndWarns) {
  auto row = [](int keyLength, std::uint32_t start, std::uint32_t end) {
    return std::string(1, static_cast<char>(keyLength)) + Le32(start) + Le32(end);
  };
  const std::uint32_t h = 9 * 3 + 4;
  // The header is 31 bytes. Entry 0 spans 31 to 44: 12 key bytes and "ok". Entry 1 ends far beyond
  // the file. Entry 2 spans 45 to 59, 15 bytes, of which 13 are the key and 2 are "zz".
  std::string file = Le32(h) + row(12, h, h + 13) + row(12, h, 0x7FFFFFFF) + row(13, h + 14, h + 14 + 13 + 1) +
                     "config/IFR/G" "ok" "config/IFR/g2" "zz";
  WriteFile(hybrid::XTAppPath::SpecailConfigPath(), Scramble(file));
  EXPECT_TRUE(CFileMiddle::BuildDictionaries(true));
  EXPECT_EQ(CFileMiddle::LoadTextFromMerge("config/IFR/G"), "ok");
  EXPECT_EQ(CFileMiddle::LoadTextFromMerge("config/IFR/g2"), "zz");
  // The index counts from zero, so entry 1 is the second row. Skipping it does not make the load
  // fail.
  EXPECT_TRUE(messages_.HasWarningStartingWith("BuildDictionaries skipped entry 1 outside the file"));
}

TEST_F(FileMiddleFixture, MergedKeysThatHashAlikeKeepTheFirstText) {
  // Keys are hashed lower-cased, so two spellings of one path collide.
  const std::uint32_t h = 9 * 2 + 4;
  // Ends are inclusive: the first entry spans 22 to 34 and the second 35 to 47, each with 12 key
  // bytes and 1 text byte.
  std::string file = Le32(h) + std::string(1, 12) + Le32(h) + Le32(h + 12) + std::string(1, 12) + Le32(h + 13) +
                     Le32(h + 25) + "config/IFR/A" "1" "config/ifr/a" "2";
  WriteFile(hybrid::XTAppPath::SpecailConfigPath(), Scramble(file));
  EXPECT_TRUE(CFileMiddle::BuildDictionaries(true));
  // The later entry must not overwrite the earlier one, so the order in the file decides which
  // text is served.
  EXPECT_EQ(CFileMiddle::LoadTextFromMerge("config/IFR/A"), "1");
}

// --- serialised record files ------------------------------------------------------------

TEST_F(FileMiddleFixture, RecordFilesAreTheScrambledEncodingAndReadBack) {
  hybrid::pb::FLine line;
  line.set_offset(10);
  line.set_size(8);
  const std::string path = CFileMiddle::WritePNFile(line, "config/tbl/Item.brf", true);
  EXPECT_EQ(path, Local("config/tbl/5979899c9f30aa8199cf04316d1746b2.pn"));
  // 0x10 is field 2 as a varint with value 10, and 0x18 is field 3 with value 8. No header
  // precedes them, so renumbering these fields would make stored files unreadable.
  EXPECT_EQ(ReadFile(path), Scramble(std::string("\x10\x0A\x18\x08", 4)));
  auto back = CFileMiddle::ReadPNFile<hybrid::pb::FLine>("config/tbl/Item.brf", true, true);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->offset(), 10);
  EXPECT_EQ(back->size(), 8);
}

TEST_F(FileMiddleFixture, MissingRecordFileWarnsAndCorruptOneThrows) {
  // A missing file gives no value and a warning, while a corrupt one throws below, so callers have
  // to deal with both outcomes.
  EXPECT_EQ(CFileMiddle::ReadPNFile<hybrid::pb::FLine>("config/tbl/None.brf", true, true), std::nullopt);
  EXPECT_TRUE(messages_.HasWarning("ReadPNFile File Not Exist:" + Local("config/tbl/" +
                                   CFileMiddle::getMD5Str("none.brf") + ".pn") + " Real:config/tbl/None.brf"));
  // A length-delimited field that runs past the end of the record.
  WriteFile(Local("config/tbl/bad.brf.pn"), Scramble(std::string("\x5A\x7F" "abc", 5)));
  // 0x5A announces length-delimited field 11 and 0x7F a length of 127, but only three bytes
  // follow. The parser's failure must surface as an exception, not as a partly filled record.
  EXPECT_THROW(CFileMiddle::ReadPNFile<hybrid::pb::CTBLFileBrief>("config/tbl/bad.brf", true, false),
               std::runtime_error);
}

}  // namespace
