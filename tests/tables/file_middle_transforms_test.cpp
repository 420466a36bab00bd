// The table-path transforms of TCFC (area, audit mode, package name, brief
// building) with and without existing variants, and the TCFE utilities.
#include <gtest/gtest.h>

#include "host/core/game_object.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/tables/file_middle/tcfe.h"
#include "hybrid/tables/loader/tbl_loader.h"
#include "tests/tables/file_middle_support.h"

namespace {

using namespace fm_test;
using hybrid::CFileMiddle;
namespace TCFC = hybrid::TCFC;
using Area = TCFC::EMIssuArea;
using Mode = TCFC::EM_AuditMode;

// No file is written and no engine started: the result depends on the text of the path and the
// area alone.
TEST_F(FileMiddleFixture, AreaTransformInsertsTheAreaFolderWithoutTestingExistence) {
  EXPECT_EQ(TCFC::TransFilePathByArea("config/tbl/Item.txt", Area::dw), "config/tbl/dw/Item.txt");
  // Backslashes become slashes when a folder is inserted. With Area::Null, on the next line, the
  // path comes back untouched, backslashes included.
  EXPECT_EQ(TCFC::TransFilePathByArea("config\\tbl\\Item.txt", Area::mosk), "config/tbl/mosk/Item.txt");
  EXPECT_EQ(TCFC::TransFilePathByArea("config\\tbl\\Item.txt", Area::Null), "config\\tbl\\Item.txt");
  EXPECT_EQ(TCFC::TransFilePathByArea("config/ui/Item.txt", Area::dw), "config/ui/Item.txt");
  // The one-argument form takes the area from this global, which ResetLayer sets back to Null.
  TCFC::_EmIssuArea = Area::dw;
  EXPECT_EQ(TCFC::TransFilePathByArea("config/tbl/Item.txt"), "config/tbl/dw/Item.txt");
}

// Both the plain table and its IOS variant exist as resources, and the engine is started so that
// the lookup goes through the host's resource loader.
TEST_F(FileMiddleFixture, AuditTransformKeepsTheVariantOnlyWhenItExists) {
  PutResource("config/tbl/Item.txt", kBom + U16("ID"));
  PutResource("config/tbl/IOS/Item.txt", kBom + U16("ID"));
  StartEngine();
  struct Case {
    Mode mode;
    const char* path;
    const char* expected;
  };
  // Custom and Max name no variant folder. The backslash row shows that the variant is found and
  // returned with forward slashes, and a missing variant falls back to the path that was passed
  // in.
  const Case cases[] = {
      {Mode::Custom, "config/tbl/Item.txt", "config/tbl/Item.txt"},
      {Mode::Max, "config/tbl/Item.txt", "config/tbl/Item.txt"},
      {Mode::IOS, "config/tbl/Item.txt", "config/tbl/IOS/Item.txt"},
      {Mode::IOS, "config\\tbl\\Item.txt", "config/tbl/IOS/Item.txt"},
      {Mode::Andaroid, "config/tbl/Item.txt", "config/tbl/Item.txt"},  // no Andaroid variant
      {Mode::IOS, "config/tbl/Other.txt", "config/tbl/Other.txt"},     // no IOS variant
      {Mode::IOS, "config/ui/Item.txt", "config/ui/Item.txt"},         // not a table
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TCFC::SetAtuditMode(c.mode);
    // The second argument chooses what must exist: false asks for the table itself, true for its
    // brief, as in the next test.
    EXPECT_EQ(TCFC::TransFilePathByAuditMode(c.path, false), c.expected);
  }
}

TEST_F(FileMiddleFixture, AuditTransformForBriefsLooksForTheVariantsBrief) {
  TCFC::SetAtuditMode(Mode::Andaroid);
  // Asked before the record file is written, so the same call gives the plain path here and the
  // variant further down.
  EXPECT_EQ(TCFC::TransFilePathByAuditMode("config/tbl/Item.txt", true), "config/tbl/Item.txt");
  // The record file of the variant's brief: MD5("item.brf") + ".pn".
  WriteFile(Local("config/tbl/andaroid/5979899c9f30aa8199cf04316d1746b2.pn"), "");
  // The record sits in a lower-case folder, yet the returned path keeps the spelling "Andaroid".
  // Its content is empty, so existence alone decides.
  EXPECT_EQ(TCFC::TransFilePathByAuditMode("config/tbl/Item.txt", true), "config/tbl/Andaroid/Item.txt");
  EXPECT_TRUE(CFileMiddle::IsFileExit("Resources/config/tbl/Andaroid/Item.txt", true));
}

TEST_F(FileMiddleFixture, AuditTransformInAssetBundleModeLooksForTheConvertedCopy) {
  // In this mode the variant is looked for as a converted copy under persistent/ab_ad and not as a
  // resource, which is why no PutResource call is needed.
  CFileMiddle::m_bAssertBundle = true;
  TCFC::SetAtuditMode(Mode::IOS);
  EXPECT_EQ(TCFC::TransFilePathByAuditMode("config/tbl/Item.txt", false), "config/tbl/Item.txt");
  // An empty file is enough to make the variant count. The folder on disk is lower-case "ios",
  // while the path returned below says "IOS".
  WriteFile(Local("config/tbl/ios/447b7147e84be512208dcc0995d67ebc.proto"), "");
  EXPECT_EQ(TCFC::TransFilePathByAuditMode("config/tbl/Item.txt", false), "config/tbl/IOS/Item.txt");
}

// The folder is inserted when four things hold together: a channel answers, the package has a row
// for the file, that row names a folder, and the variant exists. The checks below take these away
// one at a time.
TEST_F(FileMiddleFixture, PackageTransformNeedsAChannelATableEntryAndTheVariant) {
  PutResource("config/tbl/Item.txt", kBom + U16("ID"));
  PutResource("config/tbl/pkgA/Item.txt", kBom + U16("ID"));
  // FilePath keys begin with a slash and hold just the file name. Shop.txt has a folder but no
  // file in it, and Empty.txt has a row with an empty AddPath.
  PutResource("config/tbl/Pkg.txt", kBom + U16("PackageName\tFilePath\tAddPath\r\n"
                                               "com.a\t/Item.txt\tpkgA\r\n"
                                               "com.a\t/Shop.txt\tpkgA\r\n"
                                               "com.a\t/Empty.txt\t\r\n"));
  StartEngine();
  auto* store = hybrid::CTBLInfo_BaseStatic::Inst();
  ASSERT_TRUE(store->LoadPackageNameFilePathTrans("config/tbl/Pkg.txt"));
  store->SetPackageName("com.a");

  // Without a channel object nothing changes.
  EXPECT_EQ(TCFC::TransFilePathByAPackageName("config/tbl/Item.txt", false), "config/tbl/Item.txt");
  // Having a value is what counts here; the chain test below gets the same effect with 1.
  TCFC::SetChannelPlatformQuery([] { return std::optional<int>(35005); });
  EXPECT_EQ(TCFC::TransFilePathByAPackageName("config/tbl/Item.txt", false), "config/tbl/pkgA/Item.txt");
  EXPECT_EQ(TCFC::TransFilePathByAPackageName("config/tbl/Shop.txt", false), "config/tbl/Shop.txt");    // no variant
  EXPECT_EQ(TCFC::TransFilePathByAPackageName("config/tbl/Empty.txt", false), "config/tbl/Empty.txt");  // no folder
  EXPECT_EQ(TCFC::TransFilePathByAPackageName("config/tbl/Other.txt", false), "config/tbl/Other.txt");  // no key
  EXPECT_EQ(TCFC::TransFilePathByAPackageName("config/ui/Item.txt", false), "config/ui/Item.txt");
  // The table has no rows for com.b, so the lookup fails although the channel and the variant are
  // still there.
  store->SetPackageName("com.b");
  EXPECT_EQ(TCFC::TransFilePathByAPackageName("config/tbl/Item.txt", false), "config/tbl/Item.txt");
  // A channel query that answers "no channel object".
  store->SetPackageName("com.a");
  // The package name is valid again, so the missing channel is the sole reason the path stays
  // unchanged.
  TCFC::SetChannelPlatformQuery([] { return std::optional<int>(); });
  EXPECT_EQ(TCFC::TransFilePathByAPackageName("config/tbl/Item.txt", false), "config/tbl/Item.txt");
}

TEST_F(FileMiddleFixture, TransformsChainToThreeFolders) {
  PutResource("config/tbl/dw/IOS/pkgA/Item.txt", kBom + U16("ID"));
  // The audit step needs this intermediate file. Without it the path would stay
  // config/tbl/dw/Item.txt, and the package step would then look for config/tbl/dw/pkgA/Item.txt,
  // which does not exist.
  PutResource("config/tbl/dw/IOS/Item.txt", kBom + U16("ID"));
  PutResource("config/tbl/Pkg.txt", kBom + U16("PackageName\tFilePath\tAddPath\r\ncom.a\t/Item.txt\tpkgA\r\n"));
  StartEngine();
  hybrid::CTBLInfo_BaseStatic::Inst()->LoadPackageNameFilePathTrans("config/tbl/Pkg.txt");
  hybrid::CTBLInfo_BaseStatic::Inst()->SetPackageName("com.a");
  TCFC::SetChannelPlatformQuery([] { return std::optional<int>(1); });
  TCFC::_EmIssuArea = Area::dw;
  TCFC::SetAtuditMode(Mode::IOS);
  // Each step works on the previous result, so the order fixes the nesting:
  // config/tbl/dw/Item.txt, then config/tbl/dw/IOS/Item.txt, then the pkgA folder inside that. The
  // key "/Item.txt" still matches after two folders were inserted.
  std::string path = TCFC::TransFilePathByArea("config/tbl/Item.txt");
  path = TCFC::TransFilePathByAuditMode(path, false);
  path = TCFC::TransFilePathByAPackageName(path, false);
  EXPECT_EQ(path, "config/tbl/dw/IOS/pkgA/Item.txt");
}

// These build a target path from text without looking for files, so no fixture is needed. Unlike
// the transforms above they also accept paths outside config/tbl, but a bare file name has no
// folder to extend and stays as it is.
TEST(FileMiddleBriefTransforms, BuildBriefPathsForAuditModes) {
  EXPECT_EQ(TCFC::TransFilePathBuildBrief("config/tbl/Item.txt", Mode::Custom), "config/tbl/Item.txt");
  EXPECT_EQ(TCFC::TransFilePathBuildBrief("config/tbl/Item.txt", Mode::Max), "config/tbl/Item.txt");
  EXPECT_EQ(TCFC::TransFilePathBuildBrief("config\\tbl\\Item.txt", Mode::IOS), "config/tbl/IOS/Item.txt");
  EXPECT_EQ(TCFC::TransFilePathBuildBrief("a/Other.txt", Mode::Andaroid), "a/Andaroid/Other.txt");
  EXPECT_EQ(TCFC::TransFilePathBuildBrief("Other.txt", Mode::Andaroid), "Other.txt");

  // The virtual form puts SLG directly before the file name, after a mode folder if there is one,
  // and does not add it twice when the path already has it.
  EXPECT_EQ(TCFC::TransFilePathBuildBrief_Virtual("config/tbl/Item.txt", Mode::Custom), "config/tbl/SLG/Item.txt");
  EXPECT_EQ(TCFC::TransFilePathBuildBrief_Virtual("config/tbl/SLG/Item.txt", Mode::Max), "config/tbl/SLG/Item.txt");
  EXPECT_EQ(TCFC::TransFilePathBuildBrief_Virtual("config/tbl/Item.txt", Mode::IOS), "config/tbl/IOS/SLG/Item.txt");
}

// --- TCFE ---------------------------------------------------------------------------------

TEST(FileMiddleTcfe, FindBracketsCollectsThePiecesInOrder) {
  using V = std::vector<std::string>;
  EXPECT_EQ(hybrid::TCFE::FindBrackets("a[x]b[y]c", "[", "]"), (V{"x", "y"}));
  // An opening mark without its closing mark yields no piece, but the pieces found before it are
  // kept.
  EXPECT_EQ(hybrid::TCFE::FindBrackets("a[x]b[y", "[", "]"), (V{"x"}));
  // Marks may be longer than one character, and an empty piece between them is still reported.
  EXPECT_EQ(hybrid::TCFE::FindBrackets("[[=L:1=]][[==]]", "[[=", "=]]"), (V{"L:1", ""}));
  EXPECT_EQ(hybrid::TCFE::FindBrackets("no marks", "[", "]"), V{});
}

TEST_F(FileMiddleFixture, TransPlatformReplacesMarkedPiecesByThePayRate) {
  hybrid::ST_QayRate_Platform rate;
  rate.emPlatform = 7;
  rate.szMethod = "Default";
  rate.fRate = 6;
  rate.fPointRate = 1;
  hybrid::CTBLInfoE::Inst()->AddQayRate(rate);

  // L multiplies by fRate: 100 * 6 = 600 and 2 * 6 = 12. The repeated piece must be replaced in
  // both places.
  EXPECT_EQ(hybrid::TCFE::TransPlatform("cost [[=L:100=]] / [[=L:100=]] and [[=L:2=]]", 7), "cost 600 / 600 and 12");
  // An unknown command is replaced by the text EOF with a warning, whereas a wrong number of
  // parts, as in the two lines after it, raises CheckError.
  EXPECT_EQ(hybrid::TCFE::TransPlatform("x[[=Q:1=]]y", 7), "xEOFy");
  EXPECT_TRUE(messages_.HasWarning("invalid cmd:Q"));
  EXPECT_THROW(hybrid::TCFE::TransPlatform("[[=L:1:2=]]", 7), hybrid::CheckError);
  EXPECT_THROW(hybrid::TCFE::TransPlatform("[[=L=]]", 7), hybrid::CheckError);
  // No rate for the platform: unchanged.
  EXPECT_EQ(hybrid::TCFE::TransPlatform("[[=L:1:2=]]", 8), "[[=L:1:2=]]");
  // Without a channel object the platform is -1.
  EXPECT_EQ(hybrid::TCFE::TransPlatform("[[=L:3=]]"), "[[=L:3=]]");
  // The query now supplies the platform for the short form, so the text left alone just before
  // gives 3 * 6 = 18.
  hybrid::TCFC::SetChannelPlatformQuery([] { return std::optional<int>(7); });
  EXPECT_EQ(hybrid::TCFE::TransPlatform("[[=L:3=]]"), "18");
}

TEST(FileMiddleTcfe, DatePartsComeFromAroundTheFormatMarkers) {
  // Starting at -1 shows that the zeros expected further down are really written by the call.
  int y = -1, m = -1, d = -1;
  // The year stands before {0}, the month between {0} and {1}, and the day between {1} and {2}.
  EXPECT_TRUE(hybrid::TCFE::GetDateValueFromFormatString("2024{0}3{1}17{2}", y, m, d));
  EXPECT_EQ(y, 2024);
  EXPECT_EQ(m, 3);
  EXPECT_EQ(d, 17);
  // A failed call still overwrites the outputs: the values of the successful call above are gone,
  // not kept.
  EXPECT_FALSE(hybrid::TCFE::GetDateValueFromFormatString("202{0}3{1}7{2}", y, m, d));  // 14 units
  EXPECT_EQ(y, 0);
  EXPECT_EQ(m, 0);
  EXPECT_EQ(d, 0);
  // Parts read before the bad one survive, so the year is 2024 and the month 0. Callers must test
  // the return value before using any part.
  EXPECT_FALSE(hybrid::TCFE::GetDateValueFromFormatString("2024{0}x{1}17{2}", y, m, d));
  EXPECT_EQ(y, 2024);
  EXPECT_EQ(m, 0);
  EXPECT_FALSE(hybrid::TCFE::GetDateValueFromFormatString("2024-03-17 no markers", y, m, d));
}

TEST_F(FileMiddleFixture, SetActiveGoFindAndHasFlag) {
  EXPECT_EQ(hybrid::TCFE::GoFind<host::Component>(), nullptr);  // no engine
  StartEngine();
  auto go = host::GameObject::Create("G");
  hybrid::TCFE::SetActive(go.get(), false);
  EXPECT_FALSE(go->activeSelf());
  hybrid::TCFE::SetActive(go.get(), true);
  EXPECT_TRUE(go->activeSelf());
  // A null object is accepted and ignored, so callers need no check of their own.
  hybrid::TCFE::SetActive(nullptr, true);
  // All bits of the second argument must be set: 7 & 5 is 5, but 4 & 5 is 4, so one shared bit is
  // not enough.
  EXPECT_TRUE(hybrid::TCFE::HasFlag(7, 5));
  EXPECT_FALSE(hybrid::TCFE::HasFlag(4, 5));
  EXPECT_TRUE(hybrid::TCFE::HasFlag(CFileMiddle::EM_ReadFlag::_Default, CFileMiddle::EM_ReadFlag::Decode));
}

}  // namespace
