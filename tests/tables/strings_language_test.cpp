// CTBLInfo_BaseStatic: the device language selection, InitLanguage, and the
// three multilingual configuration tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/text_encoding.h"
#include "hybrid/foundation/utils/time_string_split.h"
#include "hybrid/tables/loader/tbl_loader.h"
#include "hybrid/tables/strings/tbl_info_base_static.h"
#include "tests/tables/tables_test_support.h"

namespace tables_test {
namespace {

using hybrid::CTBLInfo_BaseStatic;
using hybrid::EM_Language;
using host::SystemLanguage;

// The tests write configuration tables, set the device language or the hooks, and then ask the
// CTBLInfo_BaseStatic singleton which language, file path or package record results. The
// update-file table ties device languages to game languages, the cutting table maps a path to its
// version for the current language, and the package table maps a file path to an added path for
// each package. InitLanguage joins the steps: it sets the language on both string singletons,
// loads the start-up strings and passes two of them to the splash hook. It runs once, so a
// language change needs its flags cleared first. Singletons and hooks are reset around every test.
class StringsLanguage : public TablesFixture {
 protected:
  // The title row is added here, so callers pass only records, with cells in the order language,
  // device languages, notice path, update path.
  void PutUpdateFiles(const std::vector<std::vector<std::string>>& records) {
    std::vector<std::vector<std::string>> rows = {{"LanguageType", "SystemLanguageList", "NoticePath", "UpdatePath"}};
    rows.insert(rows.end(), records.begin(), records.end());
    PutResource("Static/Config/MultilingualUpdateFile.txt", Utf16(Table(rows), true));
  }
  void PutStandardUpdateFiles() {
    // The second cell is a list separated by colons, so this row serves both ChineseSimplified and
    // Chinese devices.
    PutUpdateFiles({{"Simplified", "ChineseSimplified:Chinese", "Notice.ini", "Update.ini"},
                    {"English", "English", "Notice_en.ini", "Update_en.ini"},
                    {"Japanese", "Japanese", "Notice_ja.ini", "Update_ja.ini"}});
  }
  // Everything written to the daily log file so far.
  std::string LogFileText() {
    // Lines may still be queued for the file thread, so they are flushed to disk before the files
    // are read.
    hybrid::XFileThread::Inst().Flush();
    std::string all;
    // The log has one folder per day. Reading all of them keeps the text complete when a test runs
    // across midnight.
    for (const auto& day : std::filesystem::directory_iterator(dir_.path() / "cache/Log")) {
      const std::string bytes = ReadFile((day.path() / "Log.txt").string());
      all += hybrid::DecodeTextWithByteOrderMark(hybrid::AsBytes(bytes), hybrid::TextEncoding::Utf16LE);
    }
    return all;
  }
  // The instance is fetched on every call instead of being kept, because a pointer taken before
  // Destroy would no longer be valid after it.
  CTBLInfo_BaseStatic* St() { return CTBLInfo_BaseStatic::Inst(); }
};

TEST_F(StringsLanguage, DeviceLanguageListedForARecordSelectsIt) {
  PutStandardUpdateFiles();
  host::Application::SetSystemLanguage(SystemLanguage::English);
  // No test step loads the table before this, so the query itself has to read it. The second query
  // finds Chinese as the second entry of the Simplified record's list.
  EXPECT_EQ(St()->GetDefaultLanuage(), EM_Language::English);
  host::Application::SetSystemLanguage(SystemLanguage::Chinese);
  EXPECT_EQ(St()->GetDefaultLanuage(), EM_Language::Simplified);
}

TEST_F(StringsLanguage, UnlistedDeviceLanguageFallsBackToTheCoreOrSimplified) {
  PutStandardUpdateFiles();
  host::Application::SetSystemLanguage(SystemLanguage::German);
  // German is in no record and the core hook is still null from the fixture's reset, which leaves
  // Simplified as the last resort.
  EXPECT_EQ(St()->GetDefaultLanuage(), EM_Language::Simplified);  // no core component
  CTBLInfo_BaseStatic::s_dgCoreLanguage = [] { return std::optional<EM_Language>(EM_Language::Japanese); };
  EXPECT_EQ(St()->GetDefaultLanuage(), EM_Language::Japanese);
  // A hook that returns an empty optional counts as having no answer and ends at Simplified, just
  // like no hook at all.
  CTBLInfo_BaseStatic::s_dgCoreLanguage = [] { return std::optional<EM_Language>(); };
  EXPECT_EQ(St()->GetDefaultLanuage(), EM_Language::Simplified);
  // Once the core does name a language, that language must have a record in the table. Korean has
  // none, and the result is a failed check, not a quiet fallback to Simplified.
  CTBLInfo_BaseStatic::s_dgCoreLanguage = [] { return std::optional<EM_Language>(EM_Language::Korean); };
  EXPECT_THROW(St()->GetDefaultLanuage(), hybrid::CheckError);  // the core's language has no record
}

TEST_F(StringsLanguage, WithoutTheTableEveryDeviceLanguageFallsBack) {
  host::Application::SetSystemLanguage(SystemLanguage::English);
  // Without any records even a listed language such as English can't match. The fallback to
  // Simplified works here although Simplified has no record either.
  EXPECT_EQ(St()->GetDefaultLanuage(), EM_Language::Simplified);
  EXPECT_EQ(St()->GetMultilingualUpdateFileCount(), 0);
}

TEST_F(StringsLanguage, UpdateFileRecordsInTableOrder) {
  PutStandardUpdateFiles();
  ASSERT_TRUE(St()->LoadMultilingualUpdateFile(CTBLInfo_BaseStatic::kMultilingualUpdateFilePath));
  EXPECT_EQ(St()->GetMultilingualUpdateFileCount(), 3);
  // The sequence follows the rows of the file, not the order of the enum values, so Japanese from
  // the third row is at index 2. Each entry pairs the language with a pointer to its record.
  const auto order = St()->GetMultilingualUpdateFileEnum();
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0].first, EM_Language::Simplified);
  EXPECT_EQ(order[2].first, EM_Language::Japanese);
  EXPECT_EQ(order[2].second->strNoticePath, "Notice_ja.ini");

  const auto* en = St()->GetMultilingualUpdateFileByLanguage(EM_Language::English);
  ASSERT_NE(en, nullptr);
  EXPECT_EQ(en->strUpdatePath, "Update_en.ini");
  EXPECT_EQ(St()->GetMultilingualUpdateFileByLanguage(EM_Language::Korean), nullptr);
  // This overload searches the device-language lists. ChineseSimplified leads to the Simplified
  // record, and a device language in no list gives null, as an unlisted game language does in the
  // other overload.
  EXPECT_EQ(St()->GetMultilingualUpdateFileByLanguage(SystemLanguage::ChineseSimplified)->eLanguage,
            EM_Language::Simplified);
  EXPECT_EQ(St()->GetMultilingualUpdateFileByLanguage(SystemLanguage::Thai), nullptr);

  const std::string log = LogFileText();
  EXPECT_NE(log.find("▲▲▲LoadMultilingualUpdateFile--"), std::string::npos);
  EXPECT_NE(log.find("##LoadMultilingualShow LanguageType = Japanese--"), std::string::npos);
}

TEST_F(StringsLanguage, MalformedUpdateFileTablesAreErrors) {
  const std::vector<std::vector<std::vector<std::string>>> bad = {
      {{"Simplified", "Klingon", "", ""}},                                       // unknown device language
      {{"Simplified", "English", "", ""}, {"English", "English", "", ""}},       // device language twice
      {{"English", "English", "", ""}, {"English", "Japanese", "", ""}},         // language twice
      {{"Elvish", "English", "", ""}},                                           // unknown language
  };
  for (std::size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    // Each case starts from a fresh singleton. Otherwise records kept from an earlier case could
    // cause a duplicate error and hide whether the present table is refused for its own fault.
    CTBLInfo_BaseStatic::Destroy();
    PutUpdateFiles(bad[i]);
    EXPECT_THROW(St()->LoadMultilingualUpdateFile(CTBLInfo_BaseStatic::kMultilingualUpdateFilePath),
                 std::invalid_argument);
  }
}

TEST_F(StringsLanguage, TablesAlreadyLoadedReadLikeTheirFiles) {
  auto loaded = [](const std::vector<std::vector<std::string>>& rows) {
    auto load = std::make_unique<hybrid::CTBLLoader>();
    const std::string text = Utf16(Table(rows), true);
    // The bytes in text live only until the lambda returns, while the loader is read afterwards,
    // so this depends on the loader keeping no view into them.
    load->LoadFromMem(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), false);
    return load;
  };
  // The temporary loader lives until the end of the whole statement, which covers the read.
  // English:Thai gives one record that is found through either device language.
  St()->ReadMultilingualUpdateFile(*loaded({{"LanguageType", "SystemLanguageList", "NoticePath", "UpdatePath"},
                                            {"English", "English:Thai", "Notice_en.ini", "Update_en.ini"}}));
  ASSERT_EQ(St()->GetMultilingualUpdateFileCount(), 1);
  EXPECT_EQ(St()->GetMultilingualUpdateFileByLanguage(SystemLanguage::Thai)->strNoticePath, "Notice_en.ini");
  EXPECT_THROW(St()->ReadMultilingualUpdateFile(*loaded({{"LanguageType", "SystemLanguageList"}, {"English", "Klingon"}})),
               std::invalid_argument);

  St()->ReadPackageNameFilePathTrans(*loaded({{"PackageName", "FilePath", "AddPath"}, {"com.a", "ui/Logo", "A"}}));
  ASSERT_NE(St()->GetAppFileTransData("com.a"), nullptr);
  EXPECT_EQ(St()->GetAppFileTransData("com.b"), nullptr);

  // The Simplified path is the key and the English path is the answer once English is set. A path
  // without a record, such as config/tbl/T, comes back unchanged.
  St()->ReadMultilingualTBLCutting(*loaded({{"Simplified_FilePaht", "English_FilePaht"}, {"config/tbl/S", "config/tbl/S_en"}}));
  St()->SetLanguage(EM_Language::English);
  EXPECT_EQ(St()->GetMultilingualFileName("config/tbl/S"), "config/tbl/S_en");
  EXPECT_EQ(St()->GetMultilingualFileName("config/tbl/T"), "config/tbl/T");
}

TEST_F(StringsLanguage, UpdateFileTableLoadsOnce) {
  PutStandardUpdateFiles();
  St()->InitLanguage_Pre();
  EXPECT_TRUE(St()->IsInitLanguageTBL());
  // The file on disk now holds a single record, but the second call does not read it again, so the
  // count stays at 3.
  PutUpdateFiles({{"Korean", "Korean", "", ""}});
  St()->InitLanguage_Pre();
  EXPECT_EQ(St()->GetMultilingualUpdateFileCount(), 3);
}

TEST_F(StringsLanguage, InitLanguageSetsBothStoresLoadsStringsAndTitlesOnce) {
  PutStandardUpdateFiles();
  PutResource("Static/Config/StaticString.txt",
              Utf16(Table({{"ID", "ID_Transfer", "String_Simplified", "String_English"},
                           {"10011", "", "标题", "Title"},
                           {"10012", "", "等待", "Waiting"}}),
                    true));
  std::vector<std::string> titles;
  // The hook writes into a local vector by reference. The fixture sets the hook back to null in
  // TearDown, so it does not stay installed for the next test.
  CTBLInfo_BaseStatic::s_dgSplashTitles = [&](const std::string& t, const std::string& w) {
    titles = {t, w};
  };
  // One call has to reach both singletons with the language and the font offset. It also loads the
  // texts of 10011 and 10012, which arrive at the hook in that order.
  St()->InitLanguage(EM_Language::English, 2);
  EXPECT_EQ(St()->Language(), EM_Language::English);
  EXPECT_EQ(St()->FontOffset(), 2);
  EXPECT_EQ(hybrid::CTBLInfo_Base::Inst()->Language(), EM_Language::English);
  EXPECT_EQ(hybrid::CTBLInfo_Base::Inst()->FontOffset(), 2);
  EXPECT_TRUE(St()->IsLoadString());
  EXPECT_EQ(St()->GetString(10011), "Title");
  EXPECT_EQ(titles, (std::vector<std::string>{"Title", "Waiting"}));
  EXPECT_TRUE(St()->IsInitLanguageTBL());

  St()->InitLanguage(EM_Language::Simplified, 0);  // once only
  EXPECT_EQ(St()->Language(), EM_Language::English);
  EXPECT_EQ(St()->GetString(10011), "Title");

  // A language change: clear both flags, then init again.
  St()->SetInitLanguage(false);
  // The init flag lets InitLanguage run again, and the load flag lets the string table be read
  // again, this time from the Simplified column. The hook is then called a second time with the
  // new titles.
  St()->SetIsLoad(false);
  St()->InitLanguage(EM_Language::Simplified, 0);
  EXPECT_EQ(St()->GetString(10012), "等待");
  EXPECT_EQ(titles[0], "标题");
}

TEST_F(StringsLanguage, DateTextsComeFromTheStartUpStrings) {
  PutStandardUpdateFiles();
  PutResource("Static/Config/StaticString.txt",
              Utf16(Table({{"ID", "ID_Transfer", "String_Simplified", "String_English"},
                           {"10025", "", "{0}年{1}月{2}日", "{0}/{1}/{2}"},
                           {"10026", "", "{1} {0}, {2}", "{0} {1}, {2}"},
                           {"10029", "", "3月", "Mar"}}),
                    true));
  St()->InitLanguage(EM_Language::English, 0);
  // English takes the month name from 10029 and fills 10026 with month, day and year: {0} is Mar,
  // {1} is 7 and {2} is 2024. Pattern 10025 would have given 2024/3/7.
  EXPECT_EQ(hybrid::TimeStringSplit::GetStringByDateTime_Base(2024, 3, 7), "Mar 7, 2024");
  St()->SetInitLanguage(false);
  St()->SetIsLoad(false);
  St()->InitLanguage(EM_Language::Simplified, 0);
  // Simplified uses 10025 instead, with the plain numbers in the order year, month, day. Its 10026
  // would have put the day first.
  EXPECT_EQ(hybrid::TimeStringSplit::GetStringByDateTime_Base(2024, 3, 7), "2024年3月7日");
}

TEST_F(StringsLanguage, LanguageCuttingTable) {
  PutResource("config/tbl/Cutting.txt",
              Utf16(Table({{"Simplified_FilePaht", "Traditional_FilePaht", "English_FilePaht", "LineNumberCheck",
                            "CurlyBracesCheck"},
                           {"config/tbl/Hero", "config/tbl/tw/Hero", "config/tbl/en/Hero", "1", "0"},
                           {"config/tbl/Item", "", "config/tbl/en/Item", "0", "2"},
                           {"config/tbl/Hero", "config/tbl/tw/Hero2", "config/tbl/en/Hero2", "0", "0"},
                           {"config/tbl/UndueWord", "", "", "", ""}}),
                    true));
  // The UndueWord row has no path for any other language. That is only worth a warning, and the
  // load still succeeds.
  ASSERT_TRUE(St()->LoadMultilingualTBLCutting("config/tbl/Cutting.txt"));
  EXPECT_TRUE(Warned("UndueWord Not Have Multilingual"));

  EXPECT_EQ(St()->GetMultilingualFileName("config/tbl/Hero"), "config/tbl/Hero");  // no language chosen yet
  St()->SetLanguage(EM_Language::English);
  EXPECT_EQ(St()->GetMultilingualFileName("config/tbl/Hero"), "config/tbl/en/Hero");  // the first record wins
  EXPECT_EQ(St()->GetMultilingualFileName("config/tbl/en/Hero"), "config/tbl/en/Hero");  // not a key
  EXPECT_EQ(St()->GetMultilingualFileName("config/tbl/Other"), "config/tbl/Other");
  St()->SetLanguage(EM_Language::Traditional);
  // An empty cell is not the same as a missing record. Item has a record, so its empty Traditional
  // path is returned as it is, while an unknown key returns itself.
  EXPECT_EQ(St()->GetMultilingualFileName("config/tbl/Item"), "");  // an empty cell maps to the empty path
  St()->SetLanguage(EM_Language::Korean);
  EXPECT_EQ(St()->GetMultilingualFileName("config/tbl/Item"), "");  // a missing column reads as empty

  const auto* hero = St()->GetMultilingualTBLCutting("config/tbl/Hero");
  ASSERT_NE(hero, nullptr);
  // The first Hero row has 1 here and the later one has 0, so this also shows that the later row
  // does not overwrite the record.
  EXPECT_TRUE(hero->m_bLineNumberCheck);
  EXPECT_FALSE(hero->m_bCurlyBracesCheck);
  // The cell holds 2 and still reads as true, so the flag is not limited to the value 1.
  EXPECT_TRUE(St()->GetMultilingualTBLCutting("config/tbl/Item")->m_bCurlyBracesCheck);
}

TEST_F(StringsLanguage, PackageNamePathTable) {
  PutResource("config/tbl/PackagePath.txt",
              Utf16(Table({{"PackageName", "FilePath", "AddPath"},
                           {"com.a", "/Shop.txt", "pa"},
                           {"com.a", "/Shop.txt", "second"},
                           {"com.a", "/Hero.txt", "ph"},
                           {"com.b", "/Shop.txt", "pb"}}),
                    true));
  ASSERT_TRUE(St()->LoadPackageNameFilePathTrans("config/tbl/PackagePath.txt"));
  // The rows of one package are gathered in a single record that holds several file paths. When a
  // path repeats, as /Shop.txt does for com.a, the first added path stays.
  const auto* a = St()->GetAppFileTransData("com.a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->strPackageName, "com.a");
  EXPECT_EQ(a->GetAddPath("/Shop.txt"), "pa");
  EXPECT_EQ(a->GetAddPath("/Hero.txt"), "ph");
  // An unknown file path gives an empty text, whereas an unknown package gives a null record that
  // callers must check.
  EXPECT_EQ(a->GetAddPath("/None.txt"), "");
  // An empty name stands for the current package. Until SetPackageName is called there is none, so
  // the answer is null; afterwards the same call finds com.b.
  EXPECT_EQ(St()->GetAppFileTransData(""), nullptr);  // no package name yet
  St()->SetPackageName("com.b");
  EXPECT_EQ(St()->GetAppFileTransData("")->GetAddPath("/Shop.txt"), "pb");
  EXPECT_EQ(St()->GetAppFileTransData("com.c"), nullptr);
}

TEST_F(StringsLanguage, MissingConfigurationTablesLoadAsEmpty) {
  // A missing file counts as a successful load for these two tables, unlike a string table, where
  // it returns false. Path lookups then simply return their input.
  EXPECT_TRUE(St()->LoadMultilingualTBLCutting("config/tbl/None.txt"));
  EXPECT_TRUE(St()->LoadPackageNameFilePathTrans("config/tbl/None.txt"));
  EXPECT_EQ(St()->GetMultilingualFileName("config/tbl/None.txt"), "config/tbl/None.txt");
}

}  // namespace
}  // namespace tables_test
