// CTBLLoader's full load through the file layer: where the text comes from,
// the path transforms and language substitution applied before the read,
// the MD5 result and what a failed read leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hybrid/foundation/log/tcfc_helpers.h"
#include "hybrid/tables/loader/tbl_loader.h"
#include "tests/tables/tables_test_support.h"

namespace tables_test {
namespace {

using hybrid::CTBLLoader;
using Cells = std::vector<std::string>;

// Loads whole tables through the file layer and judges the result by what the loader then answers:
// its file name, its id index and the record under its cursor. The tests plant UTF-16 text with
// PutResource or WriteFile, and set the language, audit mode, area or package before the load,
// since the path to read is settled during it. Where several tables share a file name, their V
// cells differ, so the value read back shows which file was picked.
class LoaderFile : public TablesFixture {
 protected:
  // Reads V from the record under the cursor. The lookup's bool is dropped: a failed lookup leaves
  // the string empty, which matches none of the values expected here, so the comparison still
  // fails.
  std::string ValueOf(CTBLLoader& load) {
    std::string v;
    load.GetStringByName("V", v);
    return v;
  }
};

TEST_F(LoaderFile, FullLoadWithIdIndexAndMd5) {
  const std::string text = "ID\tV\r\n3\tthree\r\n9\tnine\r\n";
  PutResource("config/tbl/Item.txt", Utf16(text, true));
  CTBLLoader load;
  // The first flag asks for the id index and the second for the MD5. The later ones switch on the
  // plain local read, the folder transforms and the language substitution, in that order.
  const auto md5 = load.LoadFromFile("config/tbl/Item.txt", true, true, false, false, false);
  ASSERT_TRUE(md5.has_value());
  // The digest is that of the decoded UTF-8 text without its mark, not of the UTF-16 bytes planted
  // above.
  EXPECT_EQ(*md5, hybrid::TCFC::getMD5Str(text));
  EXPECT_EQ(load.FileName(), "config/tbl/Item.txt");
  EXPECT_EQ(ValueOf(load), "three");  // cursor on record 0
  ASSERT_TRUE(load.GoToLineByID(9));
  EXPECT_EQ(ValueOf(load), "nine");

  CTBLLoader noMd5;
  EXPECT_FALSE(noMd5.LoadFromFile("config/tbl/Item.txt", false, false, false, false, false).has_value());
  EXPECT_EQ(noMd5.GetLineCount(), 2);
  EXPECT_EQ(noMd5.GetLineIndexByID(9), -1);  // no index asked for
}

TEST_F(LoaderFile, MissingOrEmptyTextWarnsAndKeepsTheEarlierTable) {
  PutResource("config/tbl/Item.txt", Utf16("ID\tV\n1\tkept\n", true));
  PutResource("config/tbl/Empty.txt", Utf16("", true));
  CTBLLoader load;
  load.LoadFromFile("config/tbl/Item.txt", true, false, false, false, false);
  // An empty optional means failure only if the MD5 was asked for; a good load without it returns
  // none as well, as noMd5 shows in the test above. That is why both failing loads here pass true
  // for it.
  EXPECT_FALSE(load.LoadFromFile("config/tbl/Nope.txt", true, true, false, false, false).has_value());
  EXPECT_TRUE(Warned("LoadFromFile Faild:config/tbl/Nope.txt"));
  EXPECT_FALSE(load.LoadFromFile("config/tbl/Empty.txt", true, true, false, false, false).has_value());
  EXPECT_TRUE(Warned("LoadFromFile Faild:config/tbl/Empty.txt"));
  EXPECT_EQ(load.FileName(), "config/tbl/Item.txt");
  EXPECT_EQ(load.GetLineIndexByID(1), 0);
  EXPECT_EQ(ValueOf(load), "kept");
}

TEST_F(LoaderFile, PlainLocalFileIsReadWithoutTheFileLayerSource) {
  const std::string path = Local("src/config/tbl/item.txt");
  WriteFile(path, Utf16("ID\tV\r\n1\tlocal\r\n", true));
  CTBLLoader load;
  // The MD5 flag is set along with the plain read so that has_value can stand for success.
  ASSERT_TRUE(load.LoadFromFile(path, false, true, true, false, false).has_value());
  EXPECT_TRUE(load.ExistName("ID"));  // the mark kept by the plain read is dropped from the name
  EXPECT_EQ(ValueOf(load), "local");
}

TEST_F(LoaderFile, LanguageSubstitutionWhenAsked) {
  PutResource("config/tbl/Cut.txt",
              Utf16(Table({{"Simplified_FilePaht", "English_FilePaht", "LineNumberCheck", "CurlyBracesCheck"},
                           {"config/tbl/Hero.txt", "config/tbl/en/Hero.txt", "1", "0"}}),
                    true));
  PutResource("config/tbl/Hero.txt", Utf16("ID\tV\n1\tzh\n", true));
  PutResource("config/tbl/en/Hero.txt", Utf16("ID\tV\n1\ten\n", true));
  auto* st = hybrid::CTBLInfo_BaseStatic::Inst();
  ASSERT_TRUE(st->LoadMultilingualTBLCutting("config/tbl/Cut.txt"));
  st->SetLanguage(hybrid::EM_Language::English);

  CTBLLoader mt;
  // With the last flag set, config/tbl/Hero.txt is found in the cutting table and replaced by
  // config/tbl/en/Hero.txt, and FileName reports the replaced path. The loader below differs in
  // that flag alone and reads the path as given, although the language is still English.
  mt.LoadFromFile("config/tbl/Hero.txt", false, false, false, false, true);
  EXPECT_EQ(mt.FileName(), "config/tbl/en/Hero.txt");
  EXPECT_EQ(ValueOf(mt), "en");
  CTBLLoader plain;
  plain.LoadFromFile("config/tbl/Hero.txt", false, false, false, false, false);
  EXPECT_EQ(ValueOf(plain), "zh");
}

TEST_F(LoaderFile, AuditFolderWhenAskedAndTheFileExistsButNoAreaFolder) {
  PutResource("config/tbl/Shop.txt", Utf16("ID\tV\n1\tplain\n", true));
  PutResource("config/tbl/Andaroid/Shop.txt", Utf16("ID\tV\n1\taudit\n", true));
  PutResource("config/tbl/mosk/Shop.txt", Utf16("ID\tV\n1\tarea\n", true));
  hybrid::TCFC::SetAtuditMode(hybrid::TCFC::EM_AuditMode::Andaroid);
  // The area is set and its mosk folder also holds a Shop.txt, yet the load must read "audit". The
  // streaming walk, by contrast, can read from an area folder when its last flag is set.
  hybrid::TCFC::_EmIssuArea = hybrid::TCFC::EMIssuArea::mosk;

  CTBLLoader area;
  area.LoadFromFile("config/tbl/Shop.txt", false, false, false, true, false);
  EXPECT_EQ(ValueOf(area), "audit");
  CTBLLoader plain;
  plain.LoadFromFile("config/tbl/Shop.txt", false, false, false, false, false);
  EXPECT_EQ(ValueOf(plain), "plain");
  CTBLLoader other;  // no audit variant: the path as given
  PutResource("config/tbl/Other.txt", Utf16("ID\tV\n1\tother\n", true));
  other.LoadFromFile("config/tbl/Other.txt", false, false, false, true, false);
  EXPECT_EQ(ValueOf(other), "other");
}

TEST_F(LoaderFile, PackageFolderFromThePackageNameTable) {
  PutResource("config/tbl/Pkg.txt", Utf16(Table({{"PackageName", "FilePath", "AddPath"},
                                                  {"com.game.a", "/Shop.txt", "pa"}}),
                                           true));
  PutResource("config/tbl/Shop.txt", Utf16("ID\tV\n1\tplain\n", true));
  PutResource("config/tbl/pa/Shop.txt", Utf16("ID\tV\n1\tpackage\n", true));
  auto* st = hybrid::CTBLInfo_BaseStatic::Inst();
  ASSERT_TRUE(st->LoadPackageNameFilePathTrans("config/tbl/Pkg.txt"));
  st->SetPackageName("com.game.a");
  hybrid::TCFC::SetChannelPlatformQuery([] { return std::optional<int>(1); });

  CTBLLoader load;
  // The row for com.game.a pairs /Shop.txt with pa, so config/tbl/Shop.txt turns into
  // config/tbl/pa/Shop.txt: the added folder goes right before the file name.
  load.LoadFromFile("config/tbl/Shop.txt", false, false, false, true, false);
  EXPECT_EQ(ValueOf(load), "package");
}

}  // namespace
}  // namespace tables_test
