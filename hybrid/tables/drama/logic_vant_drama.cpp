/*
 * Holds scenario records read from a table and uses the current scenario's record to swap table
 * file names and answer settings queries. Init loads the table once through LoadVantDramaInfo and
 * ReadVantDramaInfo, which fill the shared DramaState; SetIdDrama picks the scenario, and
 * TransFilePathByDrama looks up its replacement names. Paths pass through unchanged until records
 * are loaded. PreDestroy resets the state, after which Init can load again.
 */
#include "hybrid/tables/drama/logic_vant_drama.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "hybrid/foundation/log/log_file.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/singletons/process_slot.h"
#include "hybrid/foundation/text_number_format.h"
#include "hybrid/foundation/text_number_parse.h"
#include "hybrid/foundation/text_split.h"
#include "hybrid/tables/file_middle/cfile_middle.h"
#include "hybrid/tables/loader/tbl_loader.h"

namespace hybrid {

namespace {

constexpr int kChgTxtColumns = 30;
constexpr int kPreviewColumns = 3;

// Records sit behind unique_ptr so that pointers handed out stay good when the map grows. m_vOrder
// holds the map's ids once each; the two are filled and cleared together.
struct DramaState {
  int m_idDrama = 1;
  // Scenario id to record, and the ids in table order.
  std::unordered_map<int, std::unique_ptr<ST_VANTDramaInfo>> m_mDicVANTDrama;
  std::vector<int> m_vOrder;
  // Borrowed from m_mDicVANTDrama and filled by DramaInfo on first use; null means not looked up
  // yet or not found.
  const ST_VANTDramaInfo* m_mDramaInfo = nullptr;
  bool m_bInit = false;
};

DramaState& State() { return detail::ProcessSlot<DramaState, ClogicVANTDrama>(); }

std::string IntText(int n) { return ToInvariantString(static_cast<std::int64_t>(n)); }

std::string Slashed(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// The ":"-separated parts after the first, as integers.
std::vector<int> TailInts(const std::vector<std::string>& parts) {
  std::vector<int> out;
  // The first part is passed over unread: "2:11:12" gives {11, 12}.
  for (std::size_t i = 1; i < parts.size(); ++i) out.push_back(ParseInt32(parts[i]));
  return out;
}

int IntCell(CTBLLoader& load, std::string_view name) {
  int value = 0;
  load.GetIntByName(name, value);
  return value;
}

// The columns read only from the first record of a scenario id.
void ReadFirstRecordColumns(CTBLLoader& load, ST_VANTDramaInfo& info) {
  std::string cell;
  for (int i = 0; i < kChgTxtColumns; ++i) {
    if (!load.GetStringByName("TBLFile" + IntText(i), cell)) continue;
    const std::vector<std::string> pair = Split(cell, U'|');
    TCK::CHECK(pair.size() == 2, "VantDramaInfo TBLFile" + IntText(i) + " must be name|replacement:" + cell);
    // try_emplace keeps the earlier pair and reports false, so a file name listed twice for one
    // scenario throws instead of one replacement silently winning.
    if (!info.pChgTxt.m_mDicChgTxt.try_emplace(pair[0], pair[1]).second) {
      throw std::invalid_argument("An item with the same key has already been added. Key: " + pair[0]);
    }
  }
  load.GetStringByName("Folder_Cell", cell);
  TCK::CHECK(!cell.empty(), "VantDramaInfo Folder_Cell is empty");
  info.strDramaFolder = Slashed(cell);
  load.GetStringByName("StreamCollection", info.strDramaStreamCollection);
}

// Runs for every record of a scenario id, so a later record overrides an earlier one. The lists
// are cleared or assigned afresh rather than added to, which keeps entries from piling up.
void ReadOtherColumns(CTBLLoader& load, ST_VANTDramaInfo& info) {
  std::string cell;
  if (load.GetStringByName("FigthLevMin", cell)) info.nFigthLev = ParseInt32(cell);
  info.nBigMapID = IntCell(load, "BigMapID");
  info.m_nLoginBehavior = IntCell(load, "LoginBehavior");
  info.m_nDramaBehavior = IntCell(load, "IntroduceBehavior");

  load.GetStringByName("StartShowTime", cell);
  const std::vector<std::string> showTime = Split(cell, U'|');
  TCK::CHECK(showTime.size() == 3, "VantDramaInfo StartShowTime must have three parts:" + cell);
  // All three parts must be present, though only the last is used: a cell "a|b|7" gives 7.
  info.nNewSeasonShowDay = ParseInt32(showTime[2]);

  info.m_lstNewHero.clear();
  load.GetStringByName("NewHero", cell);
  const std::vector<std::string> heroes = Split(cell, U':');
  // Index 0 is skipped as in TailInts, and ids of 0 or less are dropped: "3:501:0:502" gives
  // heroes 501 and 502.
  for (std::size_t i = 1; i < heroes.size(); ++i) {
    const int id = ParseInt32(heroes[i]);
    if (id <= 0) continue;
    ST_vANTDramaNewHero hero;
    hero.nPTTBL = id;
    info.m_lstNewHero.push_back(std::move(hero));
  }

  info.idNewPlayerLuckyDraw = IntCell(load, "NewPlayerLuckyDraw");
  info.idNewSeasonLuckyDraw = IntCell(load, "NewSeasonLuckyDraw");
  info.idAchievementLuckyDraw = IntCell(load, "AchievementLuckyDraw");
  info.idNormalLuckyDraw = IntCell(load, "NormalLuckDraw");
  info.idHighLuckyDraw = IntCell(load, "HighLuckDraw");
  info.idHegemonyLuckyDraw = IntCell(load, "HegemonyLuckDraw");
  info.m_idStrReward = IntCell(load, "idStrReward");
  info.idCommonHighLuckyDraw = IntCell(load, "CommonHighLuckyDraw");
  info.idCommonLowLuckyDraw = IntCell(load, "CommonLowLuckyDraw");
  info.idLookForLuckyDraw = IntCell(load, "LookFor");
  info.nSeasonMaxPage = IntCell(load, "SeasonMaxPage");
  info.bBigAreaCampOpen = IntCell(load, "BigAreaCampOpen") > 0;
  info.bSLGBalanceOpen = IntCell(load, "bSLGBalanceOpen") > 0;

  const bool forg = load.GetStringByName("CityForg", cell);
  TCK::CHECK(forg, "VantDramaInfo CityForg is empty");
  const std::vector<std::string> forgParts = Split(cell, U':');
  TCK::CHECK(forgParts.size() >= 2, "VantDramaInfo CityForg needs two parts:" + cell);
  info.lstForgLuckyDraw = TailInts(forgParts);

  const bool horse = load.GetStringByName("CityTameHorse", cell);
  TCK::CHECK(horse, "VantDramaInfo CityTameHorse is empty");
  const std::vector<std::string> horseParts = Split(cell, U':');
  TCK::CHECK(horseParts.size() >= 2, "VantDramaInfo CityTameHorse needs two parts:" + cell);
  info.lstTameHorseLuckyDraw = TailInts(horseParts);

  info.pCargoPreviewInfo = ST_CargoPreview();
  for (int i = 1; i <= kPreviewColumns; ++i) {
    if (!load.GetStringByName("RaisedStorePreview" + IntText(i), cell)) continue;
    const std::vector<std::string> parts = Split(cell, U':');
    TCK::CHECK(parts.size() >= 2, "VantDramaInfo RaisedStorePreview" + IntText(i) + " needs two parts:" + cell);
    // Column numbers start at 1 and preview indexes at 0: RaisedStorePreview2 with "2:11:12" adds
    // 11 and 12 under 1.
    for (int id : TailInts(parts)) info.pCargoPreviewInfo.AddCargoPreview(i - 1, id);
  }
}

// The file name after the last "/" of a slashed path.
std::string FileNameOf(const std::string& slashed) {
  const std::size_t at = slashed.rfind('/');
  return at == std::string::npos ? slashed : slashed.substr(at + 1);
}

}  // namespace

bool ClogicVANTDrama::Init() {
  if (!State().m_bInit) {
    // Set before the load, so an Init call made while the table is loading returns at once instead
    // of starting a second load.
    State().m_bInit = true;
    LoadVantDramaInfo(kDramaTablePath);
  }
  return true;
}

bool ClogicVANTDrama::IsInit() { return State().m_bInit; }

void ClogicVANTDrama::LoadVantDramaInfo(std::string_view strPath) {
  CTBLLoader load;
  if (!load.LoadFromFile_Virtual(strPath, false, false, false, true)) return;
  ReadVantDramaInfo(load);
}

// Records with ids 5, 5, 6 give m_vOrder {5, 6}: the second 5 finds the existing record and goes
// through ReadOtherColumns only, so the TBLFile pairs, folder and stream collection stay those of
// the first.
void ClogicVANTDrama::ReadVantDramaInfo(CTBLLoader& load) {
  DramaState& s = State();
  while (load.GoToNextLine_Virtual()) {
    const int id = IntCell(load, "idDrama");
    auto it = s.m_mDicVANTDrama.find(id);
    ST_VANTDramaInfo* info = nullptr;
    if (it == s.m_mDicVANTDrama.end()) {
      auto made = std::make_unique<ST_VANTDramaInfo>();
      info = made.get();
      s.m_mDicVANTDrama.emplace(id, std::move(made));
      s.m_vOrder.push_back(id);
      ReadFirstRecordColumns(load, *info);
    } else {
      info = it->second.get();
    }
    ReadOtherColumns(load, *info);
  }
}

int ClogicVANTDrama::idDrama() { return State().m_idDrama; }

void ClogicVANTDrama::SetIdDrama(int id) {
  State().m_idDrama = id;
  XTFile::Log("ClogicVANTDrama idDrama::" + IntText(id));
}

const ST_VANTDramaInfo* ClogicVANTDrama::DramaInfo() {
  DramaState& s = State();
  // Only a found record is remembered; after a null result the next call looks again, so a call
  // made before the load does not settle the answer.
  if (s.m_mDramaInfo == nullptr) s.m_mDramaInfo = GetVantDramaInfo(s.m_idDrama);
  return s.m_mDramaInfo;
}

// The record belongs to the state and is freed by PreDestroy, so callers must not keep the pointer
// past that.
const ST_VANTDramaInfo* ClogicVANTDrama::GetVantDramaInfo(int id) {
  const DramaState& s = State();
  auto it = s.m_mDicVANTDrama.find(id);
  return it == s.m_mDicVANTDrama.end() ? nullptr : it->second.get();
}

int ClogicVANTDrama::GetSlgFigthLev() {
  const ST_VANTDramaInfo* info = DramaInfo();
  return info == nullptr ? 0 : info->nFigthLev;
}

bool ClogicVANTDrama::IsSLGBalanceOpen() {
  const ST_VANTDramaInfo* info = DramaInfo();
  return info != nullptr && info->bSLGBalanceOpen;
}

std::string ClogicVANTDrama::GetFolderDramaPath(int /*id*/) {
  const ST_VANTDramaInfo* info = DramaInfo();
  return info == nullptr ? std::string() : info->strDramaFolder;
}

std::string ClogicVANTDrama::GetStrDramaTxt(std::string_view fileName) {
  // Looks the current id up on each call, so a new SetIdDrama value takes effect here at once.
  const ST_VANTDramaInfo* info = GetVantDramaInfo(State().m_idDrama);
  return info == nullptr ? std::string() : info->pChgTxt.GetChgTxt(fileName);
}

// If the current scenario maps a.txt to b.txt, the table path dir\a.txt becomes dir/b.txt. Only
// the name is matched, and a path without a replacement comes back with its own separators.
std::string ClogicVANTDrama::TransFilePathByDrama(std::string_view path) {
  if (!CFileMiddle::IsTBL(path)) return std::string(path);
  if (State().m_mDicVANTDrama.empty()) return std::string(path);
  const std::string slashed = Slashed(path);
  const std::size_t at = slashed.rfind('/');
  const std::string name = at == std::string::npos ? slashed : slashed.substr(at + 1);
  const std::string replacement = GetStrDramaTxt(name);
  if (replacement.empty()) return std::string(path);
  const std::string directory = at == std::string::npos ? std::string() : slashed.substr(0, at);
  return directory + "/" + replacement;
}

// nullopt means the path is not a table, an empty list that no scenario replaces it. Walking
// m_vOrder keeps the result in table order, which the unordered map could not give, and a name
// shared by several scenarios is listed once.
std::optional<std::vector<std::string>> ClogicVANTDrama::FillSerizTxt(std::string_view path) {
  if (!CFileMiddle::IsTBL(path)) return std::nullopt;
  const std::string name = FileNameOf(Slashed(path));
  const DramaState& s = State();
  std::vector<std::string> out;
  for (int id : s.m_vOrder) {
    const std::string replacement = s.m_mDicVANTDrama.at(id)->pChgTxt.GetChgTxt(name);
    if (replacement.empty()) continue;
    if (std::find(out.begin(), out.end(), replacement) == out.end()) out.push_back(replacement);
  }
  return out;
}

void ClogicVANTDrama::PreDestroy() {
  DramaState& s = State();
  s.m_idDrama = 1;
  // The borrowed pointer must be dropped along with the records cleared below, or DramaInfo would
  // return freed memory.
  s.m_mDramaInfo = nullptr;
  s.m_bInit = false;
  s.m_mDicVANTDrama.clear();
  s.m_vOrder.clear();
  TCFC::TWARNING("**************************PreDestroy::" + IntText(1));
}

}  // namespace hybrid
