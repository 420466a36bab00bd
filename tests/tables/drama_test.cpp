// ClogicVANTDrama (the scenario table and its file substitution) and
// CTBLInfoE (server list and pay rates).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "hybrid/foundation/log/tck.h"
#include "hybrid/tables/brief/table_tool_ops.h"
#include "hybrid/tables/brief/tbl_loader_mgr.h"
#include "hybrid/tables/drama/logic_vant_drama.h"
#include "hybrid/tables/drama/tbl_info_e.h"
#include "hybrid/tables/file_middle/cfile_middle.h"
#include "hybrid/tables/loader/tbl_loader.h"
#include "hybrid/update/paths/app_path.h"
#include "tests/tables/tables_test_support.h"

namespace tables_test {
namespace {

using hybrid::ClogicVANTDrama;

// The title row of the scenario table. Record writes its cells in this same order, so names and
// values stay aligned; a column added here reaches the records by itself.
const std::vector<std::string> kColumns = {
    "idDrama",       "TBLFile0",         "TBLFile1",           "Folder_Cell",          "StreamCollection",
    "FigthLevMin",   "BigMapID",         "LoginBehavior",      "IntroduceBehavior",    "StartShowTime",
    "NewHero",       "NewPlayerLuckyDraw", "NewSeasonLuckyDraw", "AchievementLuckyDraw", "NormalLuckDraw",
    "HighLuckDraw",  "HegemonyLuckDraw", "idStrReward",        "CommonHighLuckyDraw",  "CommonLowLuckyDraw",
    "LookFor",       "SeasonMaxPage",    "BigAreaCampOpen",    "bSLGBalanceOpen",      "CityForg",
    "CityTameHorse", "RaisedStorePreview1", "RaisedStorePreview2", "RaisedStorePreview3"};

// One record with sensible defaults; `over` replaces cells by column name.
std::vector<std::string> Record(const std::string& id, const std::map<std::string, std::string>& over = {}) {
  // The folder, the start time and the two City cells need a well-formed value for the load to
  // pass, so they get one here. A test then has to name just the cells it cares about.
  std::map<std::string, std::string> cells = {
      {"idDrama", id}, {"Folder_Cell", "Drama\\S" + id}, {"StreamCollection", "col" + id},
      {"StartShowTime", "2024|3|7"}, {"CityForg", "0:11:12"}, {"CityTameHorse", "0:21"},
      {"BigMapID", "5"}, {"bSLGBalanceOpen", "1"}};
  // Overrides are applied last, so they win over the defaults and can also empty a cell. A name
  // that is not in kColumns has no effect, because the loop below looks up those columns alone.
  for (const auto& [k, v] : over) cells[k] = v;
  std::vector<std::string> row;
  for (const auto& c : kColumns) row.push_back(cells.count(c) ? cells[c] : "");
  return row;
}

// Fixture for the scenario tests. ClogicVANTDrama keeps its records and the current id in static
// state, so a test writes the table first, then loads it, and picks the scenario with SetIdDrama.
class Drama : public TablesFixture {
 protected:
  // Writes the title row and the given records as a UTF-16 table. Calling it again replaces the
  // file but not the records already loaded.
  void PutDrama(const std::vector<std::vector<std::string>>& records) {
    std::vector<std::vector<std::string>> rows = {kColumns};
    rows.insert(rows.end(), records.begin(), records.end());
    // The scenario table lives in the SLG table folder.
    PutResource("config/tbl/SLG/VantDramaInfo.txt", Utf16(Table(rows), true));
  }
};

// A cell "Ship.txt|Ship_S2.txt" pairs a table's file name with its replacement. The folder is kept
// and just the name is exchanged, backslashes come back as slashes, and paths outside the table
// folder are left alone. An id without a record behaves like a scenario without replacements.
TEST_F(Drama, ScenarioReplacesTableFilesWhileCurrent) {
  PutDrama({Record("1"), Record("2", {{"TBLFile0", "Ship.txt|Ship_S2.txt"}})});
  ASSERT_TRUE(ClogicVANTDrama::Init());
  EXPECT_TRUE(ClogicVANTDrama::IsInit());
  EXPECT_EQ(ClogicVANTDrama::TransFilePathByDrama("config/tbl/Ship.txt"), "config/tbl/Ship.txt");
  ClogicVANTDrama::SetIdDrama(2);
  EXPECT_EQ(ClogicVANTDrama::TransFilePathByDrama("config/tbl/Ship.txt"), "config/tbl/Ship_S2.txt");
  EXPECT_EQ(ClogicVANTDrama::TransFilePathByDrama("config\\tbl\\Ship.txt"), "config/tbl/Ship_S2.txt");
  EXPECT_EQ(ClogicVANTDrama::TransFilePathByDrama("config/tbl/Other.txt"), "config/tbl/Other.txt");
  EXPECT_EQ(ClogicVANTDrama::TransFilePathByDrama("ui/Ship.txt"), "ui/Ship.txt");  // not a table path
  EXPECT_EQ(ClogicVANTDrama::GetStrDramaTxt("Ship.txt"), "Ship_S2.txt");
  ClogicVANTDrama::SetIdDrama(3);  // no such scenario
  EXPECT_EQ(ClogicVANTDrama::TransFilePathByDrama("config/tbl/Ship.txt"), "config/tbl/Ship.txt");
}

// The substitution is made when the table is opened, so the id has to be set before
// LoadFromFile_New. The two files differ in one cell, which shows which of them was read.
TEST_F(Drama, TheWalkOfOtherTablesUsesTheSubstitution) {
  PutDrama({Record("2", {{"TBLFile1", "Ship.txt|Ship_S2.txt"}})});
  PutResource("config/tbl/Ship.txt", Utf16("ID\tV\n1\tplain\n", true));
  PutResource("config/tbl/Ship_S2.txt", Utf16("ID\tV\n1\tscenario\n", true));
  ClogicVANTDrama::Init();
  ClogicVANTDrama::SetIdDrama(2);
  hybrid::CTBLLoader load;
  ASSERT_TRUE(load.LoadFromFile_New("config/tbl/Ship.txt", false, false, false, false));
  ASSERT_TRUE(load.GoToNextLine_Virtual());
  std::string v;
  load.GetStringByName("V", v);
  EXPECT_EQ(v, "scenario");
}

// Brief-backed loaders follow the scenario in force: the virtual lookup
// answers the replacement table's loader and caches it under the replaced
// path, apart from the plain table's loader.
TEST_F(Drama, VirtualBriefLoaderUsesTheScenarioReplacement) {
  PutDrama({Record("1"), Record("2", {{"TBLFile0", "Ship.txt|Ship_S2.txt"}})});
  // Each table needs both parts: the converted copy that holds the text and the saved brief that
  // holds the offsets into it. The replacement is an ordinary table with a brief of its own.
  for (const auto& [name, value] : {std::pair<std::string, std::string>{"Ship", "plain"}, {"Ship_S2", "scenario"}}) {
    const std::string rel = "config/tbl/" + name + ".txt";
    PutResource(rel, Utf16("ID\tV\r\n1\t" + value + "\r\n", true));
    std::string copy;
    ASSERT_TRUE(hybrid::CFileMiddle::TransFileText(Res(rel), copy));
    hybrid::table_tool::BuildBrief(Res(rel), "ID", "", false);
  }
  ASSERT_TRUE(ClogicVANTDrama::Init());
  ClogicVANTDrama::SetIdDrama(2);
  auto* mgr = hybrid::CTBLLoaderMgr::Inst();
  hybrid::CTBLLoader* scenario = mgr->GetLoader_Virtual("config/tbl/Ship.txt", false);
  ASSERT_NE(scenario, nullptr);
  ASSERT_NE(scenario->GetLineByIndex(0), nullptr);
  EXPECT_EQ(scenario->GetLineByIndex(0)->vCells, (std::vector<std::string>{"1", "scenario"}));
  // The plain lookup of the replacement's path, in lower case, must meet the same cached loader.
  // Caching it under the requested path would make the lookup of Ship.txt answer with scenario
  // data.
  EXPECT_EQ(mgr->GetLoader("config/tbl/ship_s2.txt", false), scenario);

  hybrid::CTBLLoader* plain = mgr->GetLoader("config/tbl/Ship.txt", false);
  ASSERT_NE(plain, nullptr);
  EXPECT_NE(plain, scenario);
  EXPECT_EQ(plain->GetLineByIndex(0)->vCells, (std::vector<std::string>{"1", "plain"}));
  ClogicVANTDrama::SetIdDrama(1);  // a scenario without replacements
  // With scenario 1 the path stays as it is, so the virtual lookup meets the loader cached for the
  // plain table. Four lookups have made two loaders.
  EXPECT_EQ(mgr->GetLoader_Virtual("config/tbl/Ship.txt", false), plain);
  EXPECT_EQ(mgr->LoaderCount(), 2);
}

// Checks how the cells are taken apart. Several list cells carry a leading part that is not kept:
// "0:11:12" gives 11 and 12, and "x:7:8" gives 7 and 8.
TEST_F(Drama, RecordFields) {
  PutDrama({Record("1", {{"NewHero", "3:101:0:102"},
                         {"FigthLevMin", "88"},
                         {"RaisedStorePreview1", "x:7:8"},
                         {"RaisedStorePreview3", "x:9"},
                         {"BigAreaCampOpen", "0"}}),
            Record("2")});
  ClogicVANTDrama::Init();
  // No id was set in this test, so the current scenario is 1.
  const auto* info = ClogicVANTDrama::DramaInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->strDramaFolder, "Drama/S1");
  EXPECT_EQ(info->strDramaStreamCollection, "col1");
  EXPECT_EQ(info->nFigthLev, 88);
  EXPECT_EQ(info->nBigMapID, 5);
  // The day is the third part of the default "2024|3|7".
  EXPECT_EQ(info->nNewSeasonShowDay, 7);
  // NewHero is read in pairs, and the second number of a pair is nPTTBL: "3:101:0:102" gives two
  // heroes, 101 and 102. An index past the last one answers null.
  ASSERT_EQ(info->GetNewHeroCount(), 2);
  EXPECT_EQ(info->GetVANTDramaNewHero(0)->nPTTBL, 101);
  EXPECT_EQ(info->GetVANTDramaNewHero(1)->nPTTBL, 102);
  EXPECT_EQ(info->GetVANTDramaNewHero(2), nullptr);
  EXPECT_FALSE(info->HaveNewFun());
  EXPECT_EQ(info->lstForgLuckyDraw, (std::vector<int>{11, 12}));
  EXPECT_EQ(info->lstTameHorseLuckyDraw, (std::vector<int>{21}));
  // Previews are numbered from 0 while the columns are numbered from 1. RaisedStorePreview2 is
  // empty, so index 1 holds nothing, yet the third column keeps its index 2.
  ASSERT_TRUE(info->pCargoPreviewInfo.IsHave(0));
  EXPECT_EQ(*info->pCargoPreviewInfo.GetCargoPreview(0), (std::vector<int>{7, 8}));
  EXPECT_FALSE(info->pCargoPreviewInfo.IsHave(1));
  EXPECT_EQ(*info->pCargoPreviewInfo.GetCargoPreview(2), (std::vector<int>{9}));
  EXPECT_FALSE(info->bBigAreaCampOpen);
  EXPECT_TRUE(ClogicVANTDrama::IsSLGBalanceOpen());
  EXPECT_EQ(ClogicVANTDrama::GetSlgFigthLev(), 88);
  // Id 99 has no record; the lookup still answers a loaded folder instead of an empty string.
  EXPECT_EQ(ClogicVANTDrama::GetFolderDramaPath(99), "Drama/S1");
  EXPECT_EQ(ClogicVANTDrama::GetVantDramaInfo(2)->nFigthLev, 150);  // empty cell keeps the default
}

// A second record with the same id does not replace the first as a whole. The file substitutions
// and the folder stay as first read, so B.txt has no replacement, while the map id becomes 2. The
// heroes are replaced, not appended, which leaves the single hero 6.
TEST_F(Drama, RepeatedScenarioTakesMapAndFolderFromTheFirstRecordAndTheRestFromTheLast) {
  PutDrama({Record("4", {{"TBLFile0", "A.txt|A4.txt"}, {"NewHero", "0:5"}, {"BigMapID", "1"}}),
            Record("4", {{"TBLFile0", "B.txt|B4.txt"}, {"Folder_Cell", "Later"}, {"NewHero", "0:6"},
                         {"BigMapID", "2"}})});
  ClogicVANTDrama::Init();
  const auto* info = ClogicVANTDrama::GetVantDramaInfo(4);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->pChgTxt.GetChgTxt("A.txt"), "A4.txt");
  EXPECT_EQ(info->pChgTxt.GetChgTxt("B.txt"), "");
  EXPECT_EQ(info->strDramaFolder, "Drama/S4");
  EXPECT_EQ(info->nBigMapID, 2);
  ASSERT_EQ(info->GetNewHeroCount(), 1);
  EXPECT_EQ(info->GetVANTDramaNewHero(0)->nPTTBL, 6);
}

// DramaInfo keeps the record it found first, and SetIdDrama does not drop it. The file
// substitution looks up the id each time, so after a change of id the two can speak of different
// scenarios until PreDestroy.
TEST_F(Drama, CurrentRecordIsCachedUntilPreDestroy) {
  PutDrama({Record("1"), Record("2", {{"BigMapID", "22"}, {"TBLFile0", "S.txt|S2.txt"}})});
  ClogicVANTDrama::Init();
  EXPECT_EQ(ClogicVANTDrama::DramaInfo()->nBigMapID, 5);
  ClogicVANTDrama::SetIdDrama(2);
  EXPECT_EQ(ClogicVANTDrama::DramaInfo()->nBigMapID, 5);  // still the cached record
  EXPECT_EQ(ClogicVANTDrama::TransFilePathByDrama("config/tbl/S.txt"), "config/tbl/S2.txt");  // the id set last
  ClogicVANTDrama::PreDestroy();
  // The message ends in 1 although 2 was the current id before the call.
  EXPECT_TRUE(Warned("**************************PreDestroy::1"));
  EXPECT_EQ(ClogicVANTDrama::idDrama(), 1);
  EXPECT_FALSE(ClogicVANTDrama::IsInit());
  // With the table gone the getters answer neutral values, null, 0, false or an empty string, and
  // do not throw.
  EXPECT_EQ(ClogicVANTDrama::DramaInfo(), nullptr);
  EXPECT_EQ(ClogicVANTDrama::GetSlgFigthLev(), 0);
  EXPECT_FALSE(ClogicVANTDrama::IsSLGBalanceOpen());
  EXPECT_EQ(ClogicVANTDrama::GetFolderDramaPath(1), "");
}

// The order follows the records in the table, not the ids: scenario 3 stands first and brings
// Ship_B.txt, then 1 brings Ship_A.txt. Scenario 2 names Ship_B.txt again, which is listed once,
// and both TBLFile columns are searched.
TEST_F(Drama, FillSerizTxtListsDistinctReplacementsInScenarioOrder) {
  PutDrama({Record("3", {{"TBLFile0", "Ship.txt|Ship_B.txt"}}), Record("1", {{"TBLFile0", "Ship.txt|Ship_A.txt"}}),
            Record("2", {{"TBLFile1", "Ship.txt|Ship_B.txt"}}), Record("5")});
  ClogicVANTDrama::Init();
  const auto names = ClogicVANTDrama::FillSerizTxt("config/tbl/Ship.txt");
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names, (std::vector<std::string>{"Ship_B.txt", "Ship_A.txt"}));
  // A path outside the table folder gives no list at all; a table without replacements gives an
  // empty one.
  EXPECT_FALSE(ClogicVANTDrama::FillSerizTxt("ui/Ship.txt").has_value());
  EXPECT_TRUE(ClogicVANTDrama::FillSerizTxt("config/tbl/None.txt")->empty());
}

TEST_F(Drama, MalformedCellsFailTheLoad) {
  // Each entry spoils one cell of a record that would otherwise load. A substitution needs exactly
  // two parts, the start time three, the folder some text, and the City cells a value behind a
  // colon. A preview cell may be empty, but a filled one needs its colon.
  const std::vector<std::map<std::string, std::string>> bad = {
      {{"TBLFile0", "OnlyName.txt"}},  {{"TBLFile0", "a|b|c"}},    {{"Folder_Cell", ""}},
      {{"StartShowTime", "2024|3"}},   {{"CityForg", ""}},         {{"CityForg", "5"}},
      {{"CityTameHorse", "5"}},        {{"RaisedStorePreview2", "5"}},
  };
  for (std::size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    // Drops what an earlier round may have stored, so each bad cell is met by a load that starts
    // without records.
    ClogicVANTDrama::PreDestroy();
    PutDrama({Record("1", bad[i])});
    EXPECT_THROW(ClogicVANTDrama::LoadVantDramaInfo(ClogicVANTDrama::kDramaTablePath), hybrid::CheckError);
  }
  ClogicVANTDrama::PreDestroy();
  // Both cells are well formed, but they name A.txt twice within one record. That is refused with
  // invalid_argument, not with the check error of a malformed cell.
  PutDrama({Record("1", {{"TBLFile0", "A.txt|1"}, {"TBLFile1", "A.txt|2"}})});
  EXPECT_THROW(ClogicVANTDrama::LoadVantDramaInfo(ClogicVANTDrama::kDramaTablePath), std::invalid_argument);
}

// The text is handed over already decoded, so it is not wrapped in Utf16 and no file is written.
// ReadVantDramaInfo fills the same static records as a load from the file, which is why the
// getters and the substitution work without Init.
TEST_F(Drama, ATableTextAlreadyReadIsWalkedLikeItsFile) {
  std::vector<std::vector<std::string>> rows = {kColumns, Record("1"),
                                                Record("2", {{"TBLFile0", "Ship.txt|Ship_S2.txt"}, {"BigMapID", "9"}})};
  hybrid::CTBLLoader load;
  ASSERT_TRUE(load.OpenWalkOverText(Table(rows), "config/tbl/SLG/VantDramaInfo"));
  ClogicVANTDrama::ReadVantDramaInfo(load);
  ASSERT_NE(ClogicVANTDrama::GetVantDramaInfo(2), nullptr);
  EXPECT_EQ(ClogicVANTDrama::GetVantDramaInfo(2)->nBigMapID, 9);
  EXPECT_EQ(ClogicVANTDrama::GetVantDramaInfo(1)->strDramaFolder, "Drama/S1");
  ClogicVANTDrama::SetIdDrama(2);
  EXPECT_EQ(ClogicVANTDrama::TransFilePathByDrama("config/tbl/Ship.txt"), "config/tbl/Ship_S2.txt");

  // A text without a line break opens no walk.
  hybrid::CTBLLoader none;
  // The text has a title but no line end, so opening answers false, and the walk that was not
  // opened yields no line.
  EXPECT_FALSE(none.OpenWalkOverText("idDrama\tBigMapID", "x"));
  EXPECT_FALSE(none.GoToNextLine_Virtual());
}

TEST_F(Drama, SettingTheScenarioIsWrittenToTheFileLog) {
  ClogicVANTDrama::SetIdDrama(7);
  EXPECT_EQ(ClogicVANTDrama::idDrama(), 7);
  // The log is written by another thread, so without this flush the file might not hold the line
  // yet.
  hybrid::XFileThread::Inst().Flush();
  bool found = false;
  // The folder under Log depends on the day, so each one found is searched. The log is UTF-16, and
  // so the text looked for is encoded the same way before the bytes are compared.
  for (const auto& day : std::filesystem::directory_iterator(dir_.path() / "cache/Log")) {
    const std::string bytes = ReadFile((day.path() / "Log.txt").string());
    found |= bytes.find(Utf16("ClogicVANTDrama idDrama::7--")) != std::string::npos;
  }
  EXPECT_TRUE(found);
}

// Both tests use the single CTBLInfoE instance and expect it to hold no servers and no rates when
// they start.
class ServerInfo : public TablesFixture {};

TEST_F(ServerInfo, ServersFromTheConfigFolder) {
  auto* e = hybrid::CTBLInfoE::Inst();
  // A missing file is not an error; the list just stays empty, and a later load with the file in
  // place works.
  e->LoadServerInfo("Server.txt");  // missing: nothing
  EXPECT_EQ(e->GetServerInfoCount(), 0);
  WriteFile(hybrid::AppPath::ConfigPath() + "Server.txt",
            Utf16(Table({{"Id", "Ip", "Port", "Des"}, {"1", "10.0.0.1", "8080", "main"}, {"2", "10.0.0.2", "x", ""}}),
                  true));
  e->LoadServerInfo("Server.txt");
  ASSERT_EQ(e->GetServerInfoCount(), 2);
  EXPECT_EQ(e->GetServerInfo(0)->ip, "10.0.0.1");
  // The first port is read as a number, while the second cell "x" is none and becomes 0; that
  // server is still kept. An index past the end answers null.
  EXPECT_EQ(e->GetServerInfo(0)->port, 8080);
  EXPECT_EQ(e->GetServerInfo(0)->strDesc, "main");
  EXPECT_EQ(e->GetServerInfo(1)->id, 2);
  EXPECT_EQ(e->GetServerInfo(1)->port, 0);
  EXPECT_EQ(e->GetServerInfo(2), nullptr);
  // Appends behind the servers read from the file, so the new one is at index 2.
  e->AddServer("127.0.0.1", 9000);
  ASSERT_EQ(e->EnumServerInfo().size(), 3u);
  EXPECT_EQ(e->EnumServerInfo()[2].port, 9000);
}

// Rates are found by platform and method, and leaving out the method means "Default". The quotient
// of the two rates is cut to an integer before it is multiplied: 6.5 / 1 becomes 6 and gives 600
// for 100, not 650, and 10 / 3 becomes 3 and gives 300.
TEST_F(ServerInfo, PayRates) {
  auto* e = hybrid::CTBLInfoE::Inst();
  EXPECT_EQ(e->GetQayRate(1), nullptr);
  hybrid::ST_QayRate_Platform rate;
  rate.emPlatform = 1;
  rate.szMethod = "Default";
  rate.fRate = 6.5f;
  rate.fPointRate = 1;
  e->AddQayRate(rate);
  // The same variable is changed and added again. The first entry must still answer 600
  // afterwards, so the list has to hold its own copy.
  rate.szMethod = "Card";
  rate.fRate = 10;
  rate.fPointRate = 3;
  e->AddQayRate(rate);
  ASSERT_NE(e->GetQayRate(1), nullptr);
  EXPECT_EQ(e->GetQayRate(1)->TransPTL(100), 600);  // the integer part of 6.5 / 1
  EXPECT_EQ(e->GetQayRate(1, "Card")->TransPTL(100), 300);
  EXPECT_EQ(e->GetQayRate(1, "None"), nullptr);
  EXPECT_EQ(e->GetQayRate(2), nullptr);
  hybrid::ST_QayRate_Platform zero;
  zero.fRate = 5;
  EXPECT_EQ(zero.TransPTL(100), 0);  // a zero point rate gives no points instead of a fault
}

// The quotient of the two single-precision rates is taken in single
// precision: in double these rates give one point less (6, 8, 22).
TEST_F(ServerInfo, PayRateQuotientInSinglePrecision) {
  struct Case {
    float rate, pointRate;
    int points, expected;
  };
  // 0.7f / 0.1f lies just under 7 and rounds to 7 in single precision; cut to an integer in double
  // it would be 6. The case with 100 points shows how the lost unit would grow, 600 instead of
  // 700, and the last case shows that a negative amount keeps its sign: -2 times 23 is -46.
  for (const Case& c : {Case{0.7f, 0.1f, 1, 7}, Case{0.9f, 0.1f, 1, 9}, Case{2.3f, 0.1f, 1, 23},
                        Case{0.7f, 0.1f, 100, 700}, Case{2.3f, 0.1f, -2, -46}}) {
    hybrid::ST_QayRate_Platform rate;
    rate.fRate = c.rate;
    rate.fPointRate = c.pointRate;
    EXPECT_EQ(rate.TransPTL(c.points), c.expected) << c.rate << "/" << c.pointRate << " x " << c.points;
  }
}

}  // namespace
}  // namespace tables_test
