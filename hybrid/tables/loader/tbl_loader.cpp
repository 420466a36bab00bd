/*
 * Loads tab-separated tables in two ways and answers lookups by column name on a current record.
 * Full loads end in ParseInto, which builds a shared block of records that can be reached by index
 * or, after BuildIDLineMap, by id. The streaming walk keeps the whole text instead and refills one
 * record at each GoToNextLine_Virtual. Both ways fill the same column map and set m_pCurrentLine,
 * which the typed getters read through GetStringByName; with no current record they return false.
 */
#include "hybrid/tables/loader/tbl_loader.h"

#include <stdexcept>
#include <type_traits>
#include <utility>

#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/log/tcfc_helpers.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/text_number_format.h"
#include "hybrid/foundation/text_number_parse.h"
#include "hybrid/foundation/utils/play_state.h"
#include "hybrid/tables/drama/logic_vant_drama.h"
#include "hybrid/tables/file_middle/cfile_middle.h"
#include "hybrid/tables/file_middle/path_transforms.h"
#include "hybrid/tables/loader/tbl_line_scan.h"
#include "hybrid/tables/loader/tbl_mem_text.h"
#include "hybrid/tables/strings/tbl_info_base.h"
#include "hybrid/tables/strings/tbl_info_base_static.h"
#include "hybrid/update/paths/app_path.h"

namespace hybrid {

namespace {

constexpr std::string_view kTblFolder = "config/tbl/";
constexpr std::string_view kSlgFolder = "config/tbl/SLG/";
// A column "Name" may have a companion "Name_StringID" whose cells hold string ids; see
// CompanionIndex.
constexpr std::string_view kStringIDSuffix = "_StringID";

// Fills `line` with exactly `count` cells from `pieces`, padding with empty
// strings; existing strings are reused (no allocation for a reused record
// whose cells fit).
void FillCells(std::vector<std::string>& cells, const std::vector<std::string_view>& pieces, std::size_t count) {
  cells.resize(count);
  const std::size_t take = pieces.size() < count ? pieces.size() : count;
  for (std::size_t i = 0; i < take; ++i) cells[i].assign(pieces[i]);
  // The record is reused between rows, so a short row must wipe what the previous row left in its
  // last cells.
  for (std::size_t i = take; i < count; ++i) cells[i].clear();
}

// The SLG rewrite of the streaming walk over the SLG table folder.
std::string ToSlgPath(std::string_view name) {
  std::string path(name);
  // An SLG path also begins with kTblFolder, so without this return it would gain a second "SLG/".
  if (path.compare(0, kSlgFolder.size(), kSlgFolder) == 0) return path;
  std::string out;
  out.reserve(path.size() + 8);
  std::size_t pos = 0;
  // The search runs over the original path and pos moves past each hit, so inserted text is not
  // scanned again: "config/tbl/Item.txt" becomes "config/tbl/SLG/Item.txt".
  for (std::size_t hit = path.find(kTblFolder); hit != std::string::npos; hit = path.find(kTblFolder, pos)) {
    out.append(path, pos, hit - pos);
    out += kSlgFolder;
    pos = hit + kTblFolder.size();
  }
  out.append(path, pos, std::string::npos);
  return out;
}

}  // namespace

CTBLLoader::CTBLLoader() = default;
CTBLLoader::~CTBLLoader() { Dispose(); }

// ---- full loads -------------------------------------------------------------

std::optional<std::string> CTBLLoader::ReadTableText(const std::string& name, bool bFile) {
  if (bFile) return CFileMiddle::LoadTextFromFile(name, CFileMiddle::EM_ReadFlag::NULL_);
  return CFileMiddle::LoadFromFile(name);
}

std::optional<std::string> CTBLLoader::LoadFromFile(std::string_view strFileName, bool bBuildID, bool bCalcMD5,
                                                    bool bFile, bool bArea, bool bUseMT) {
  std::string name(strFileName);
  if (bUseMT) name = CTBLInfo_BaseStatic::Inst()->GetMultilingualFileName(name);
  // Only the audit and package redirections run here; OpenWalk applies the area one as well. The
  // package step receives the path the audit step returned.
  if (bArea) {
    name = TCFC::TransFilePathByAuditMode(name, false);
    name = TCFC::TransFilePathByAPackageName(name, false);
  }
  std::optional<std::string> text = ReadTableText(name, bFile);
  // A failed or empty read returns before any member changes, so the table loaded earlier stays in
  // place. The result is also nullopt after a successful load without bCalcMD5.
  if (!text || text->empty()) {
    TCFC::TWARNING("LoadFromFile Faild:" + name);
    return std::nullopt;
  }
  std::optional<std::string> md5;
  if (bCalcMD5) md5 = TCFC::getMD5Str(*text);
  // Set before ParseInto, whose title check names the file in its message.
  m_strFileName = name;
  ParseInto(*text);
  // Must follow ParseInto, which resets the cursor.
  SetCursorToFirst();
  if (bBuildID) BuildIDLineMap(0);
  return md5;
}

std::string CTBLLoader::LoadFromFile(std::string_view strFileName, std::string_view text) {
  m_strFileName = std::string(strFileName);
  ParseInto(text);
  SetCursorToFirst();
  // The result is always empty: this overload computes no hash, and it builds no id map either.
  return std::string();
}

void CTBLLoader::LoadFromData(std::string_view text) {
  // m_strFileName is not touched, so later log lines carry the name set by an earlier load.
  ParseInto(text);
  SetCursorToFirst();
}

void CTBLLoader::LoadFromMem(std::span<const std::uint8_t> ms, bool bBuildID) {
  // The decoded text may be local because ParseInto copies cells and column names into strings.
  const std::string text = tbl_mem::DecodeTableBytes(ms);
  ParseInto(text);
  SetCursorToFirst();
  if (bBuildID) BuildIDLineMap(0);
}

void CTBLLoader::LoadFromMem(const std::vector<std::uint8_t>* ms, bool bBuildID) {
  if (ms == nullptr) return;
  LoadFromMem(std::span<const std::uint8_t>(*ms), bBuildID);
}

void CTBLLoader::LoadFromFileEx(std::string_view strFileName) {
  std::optional<XTFile::Bytes> bytes = XTFile::ReadCfgFile(strFileName);
  // An unreadable file leaves the current table and its name as they were.
  if (!bytes) return;
  m_strFileName = std::string(strFileName);
  LoadFromMem(&*bytes, false);
}

void CTBLLoader::LoadFromFileCfg(std::string_view strFileName) {
  LoadFromFileEx(AppPath::ConfigPath() + std::string(strFileName));
}

// Unlike the load methods this leaves the cursor null, so a caller must choose a line before any
// lookup.
void CTBLLoader::PraseLine(std::string_view text) { ParseInto(text); }

// Everything is built in locals and moved into the members at the end, so a missing title or a
// duplicate column throws while the former table is still whole. The first line that is neither a
// comment nor begins with a tab is the title.
void CTBLLoader::ParseInto(std::string_view text) {
  std::vector<SLine> records;
  std::vector<std::string_view> pieces;
  std::vector<std::string_view> title;
  bool haveTitle = false;
  std::size_t colCount = 0;
  // A plain local read keeps the file's byte-order mark as U+FEFF; it must
  // not hide a comment or a tab at the start of the first line.
  tbl_scan::ForEachLine(tbl_scan::WithoutByteOrderMark(text), [&](std::string_view line) {
    if (tbl_scan::IsComment(line) || tbl_scan::BeginsWithTab(line)) return;
    if (!haveTitle) {
      // Empty pieces are dropped, so trailing tabs after the last title add no columns.
      tbl_scan::SplitTabsNonEmpty(line, title);
      colCount = title.size();
      TCK::CHECK(colCount > 0, "TBL no title column:" + m_strFileName);
      haveTitle = true;
      return;
    }
    tbl_scan::SplitTabs(line, pieces);
    SLine& rec = records.emplace_back();
    rec.vCells.reserve(colCount);
    // Each record gets exactly colCount cells: with three columns, "5", tab, "ab" becomes {"5",
    // "ab", ""}, and pieces past the third are dropped.
    const std::size_t take = pieces.size() < colCount ? pieces.size() : colCount;
    for (std::size_t i = 0; i < take; ++i) rec.vCells.emplace_back(pieces[i]);
    rec.vCells.resize(colCount);
  });
  // Reached when the text is empty or holds only comments and lines beginning with a tab.
  if (!haveTitle) throw std::out_of_range("Index was out of range. Must be non-negative and less than the size of the collection.");

  TblColumnMap columns;
  for (std::string_view name : title) columns.Add(tbl_scan::WithoutByteOrderMark(name));

  // A new block replaces the old one rather than changing it, so records still held from the
  // former load keep their contents.
  m_vLine = std::make_shared<const std::vector<SLine>>(std::move(records));
  m_mColName2ColIdx = std::move(columns);
  // The cached companion indexes refer to the former column map and would point at wrong columns.
  m_mColName2ColIdx_Ex.clear();
  m_pCurrentLine.reset();
}

void CTBLLoader::SetColumns(const std::vector<std::string_view>& names) {
  TblColumnMap columns;
  for (std::string_view name : names) columns.Add(tbl_scan::WithoutByteOrderMark(name));
  // Assigned only after every name was added, so a duplicate name throws with the former columns
  // intact.
  m_mColName2ColIdx = std::move(columns);
  m_mColName2ColIdx_Ex.clear();
}

void CTBLLoader::SetCursorToFirst() { m_pCurrentLine = GetLineCount() == 0 ? nullptr : MemoryLine(0); }

// The returned pointer aims at one record but owns the whole block. The caller must ensure that a
// block exists and that idx is within it.
CTBLLoader::LinePtr CTBLLoader::MemoryLine(std::size_t idx) const {
  // Shares the block: a held record outlives the next load or Clear().
  return LinePtr(m_vLine, &(*m_vLine)[idx]);
}

// ---- streaming walk ---------------------------------------------------------

bool CTBLLoader::LoadFromFile_New(std::string_view strFileName, bool bBuildID, bool bCalcMD5, bool bFile, bool bArea) {
  return OpenWalk(std::string(strFileName), bBuildID, bCalcMD5, bFile, bArea);
}

bool CTBLLoader::LoadFromFile_Virtual(std::string_view strFileName, bool bBuildID, bool bCalcMD5, bool bFile,
                                      bool bArea) {
  // The SLG folder goes in first, so the language, drama and area steps work on the rewritten
  // path.
  return OpenWalk(ToSlgPath(strFileName), bBuildID, bCalcMD5, bFile, bArea);
}

bool CTBLLoader::OpenWalk(std::string name, bool bBuildID, bool bCalcMD5, bool bFile, bool bArea) {
  // The walk holds a single record at a time, so there are no rows an id map could refer to.
  TCK::CHECK(!bBuildID, "LoadFromFile_New bBuildID must be false:" + name);
  // Each redirection takes the name the previous one returned, so changing their order can change
  // the file that is read.
  name = CTBLInfo_BaseStatic::Inst()->GetMultilingualFileName(name);
  name = ClogicVANTDrama::TransFilePathByDrama(name);
  if (bArea) {
    name = TCFC::TransFilePathByArea(name);
    name = TCFC::TransFilePathByAuditMode(name, false);
    name = TCFC::TransFilePathByAPackageName(name, false);
  }
  std::optional<std::string> text = ReadTableText(name, bFile);
  if (!text || text->empty()) {
    TCFC::TWARNING("LoadFromFile Faild:" + name);
    return false;
  }
  if (bCalcMD5) (void)TCFC::getMD5Str(*text);
  return OpenWalkOverText(std::move(*text), name);
}

bool CTBLLoader::OpenWalkOverText(std::string text, std::string_view name) {
  // The text is stored before it is split because m_vSplit holds views into m_strLineContext.
  m_strLineContext = std::move(text);
  m_strFileName = std::string(name);
  m_nSplitIdx = 0;
  // A fresh record for each walk keeps one still held from an earlier walk from being overwritten.
  m_pOnlyLine = std::make_shared<SLine>();

  const std::string_view all(m_strLineContext);
  const std::size_t end = tbl_scan::FindLineBreak(all, 0);
  // The title must be the very first line and end with a line break. Unlike ParseInto, the walk
  // does not skip comments or blank lines ahead of it, and a title alone without a break is
  // refused.
  if (end == all.size() || end == 0) {
    TCFC::TWARNING("LoadFromFile Faild:" + m_strFileName + " Maybe It's null txt !");
    m_strLineContext.clear();  // nothing to walk after a refused open
    return false;
  }
  // With CR LF endings this lands on the LF, which then counts as an empty line and is skipped by
  // GoToNextLine_Virtual.
  m_nSplitIdx = end + 1;
  tbl_scan::SplitTabsNonEmpty(all.substr(0, end), m_vSplit);
  SetColumns(m_vSplit);
  // The cursor starts on the title row itself, so the first data row needs a call to
  // GoToNextLine_Virtual.
  FillCells(m_pOnlyLine->vCells, m_vSplit, m_vSplit.size());
  m_pCurrentLine = m_pOnlyLine;
  return true;
}

bool CTBLLoader::GoToNextLine_Virtual() {
  const std::string_view all(m_strLineContext);
  while (m_nSplitIdx < all.size()) {
    const std::size_t end = tbl_scan::FindLineBreak(all, m_nSplitIdx);
    const std::string_view line = all.substr(m_nSplitIdx, end - m_nSplitIdx);
    // Moved on before the filter below, so that a skipped line still advances the walk.
    m_nSplitIdx = end + 1;
    if (line.empty() || tbl_scan::IsComment(line) || tbl_scan::BeginsWithTab(line)) continue;
    tbl_scan::SplitTabs(line, m_vSplit);
    // Nothing follows a final tab in the walk's cut.
    if (m_vSplit.size() > 1 && m_vSplit.back().empty()) m_vSplit.pop_back();
    if (!m_pOnlyLine) m_pOnlyLine = std::make_shared<SLine>();
    // Refills the same record in place: a pointer kept from the previous step now shows this row,
    // so copy any cells that must last.
    FillCells(m_pOnlyLine->vCells, m_vSplit, static_cast<std::size_t>(ColCount()));
    m_pCurrentLine = m_pOnlyLine;
    return true;
  }
  // At the end the cursor stays on the last row read.
  return false;
}

// ---- records ----------------------------------------------------------------

bool CTBLLoader::BuildIDLineMap(int nColIndex) {
  // A column out of range leaves the existing id map untouched.
  if (nColIndex < 0 || nColIndex >= ColCount()) return false;
  m_mID2Idx.clear();
  if (!m_vLine) return true;
  const std::vector<SLine>& records = *m_vLine;
  m_mID2Idx.reserve(records.size());
  const auto col = static_cast<std::size_t>(nColIndex);
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The cell is indexed without a check, which relies on the records and the column map coming
    // from the same ParseInto.
    const std::string& cell = records[i].vCells[col];
    std::int32_t id = 0;
    if (ParseIntegerStatus(cell, id) != ParseStatus::Ok) {
      TCFC::TDEBUG("LoadFile=" + m_strFileName + " Failed in Info=" + cell);
      // The row is left out of the id map but can still be reached by index.
      continue;
    }
    // The first row wins for a repeated id: if rows 3 and 8 both hold id 5, then 5 maps to 3.
    m_mID2Idx.try_emplace(id, static_cast<int>(i));
  }
  return true;
}

CTBLLoader::LinePtr CTBLLoader::GetLineByIndex(int idx) const {
  if (idx < 0) return nullptr;
  // Indexes below the line count come from the loaded block; higher ones are passed to BriefLine.
  if (idx < GetLineCount()) return MemoryLine(static_cast<std::size_t>(idx));
  return BriefLine(idx);
}

int CTBLLoader::GetLineIndexByID(int id) const {
  auto it = m_mID2Idx.find(id);
  return it == m_mID2Idx.end() ? -1 : it->second;
}

CTBLLoader::LinePtr CTBLLoader::GetLineByID(int id) const {
  const int idx = GetLineIndexByID(id);
  return idx < 0 ? nullptr : GetLineByIndex(idx);
}

bool CTBLLoader::GoToLineByIndex(int idx) {
  // A failed move clears the cursor, so later lookups return false instead of reading the previous
  // row.
  m_pCurrentLine = GetLineByIndex(idx);
  if (!m_pCurrentLine) {
    TCFC::TWARNING("GoToLineByIndex(" + ToInvariantString(static_cast<std::int64_t>(idx)) + ") Fail.");
    return false;
  }
  return true;
}

// An unknown id arrives as index -1, which clears the cursor and logs the warning with -1.
bool CTBLLoader::GoToLineByID(int id) { return GoToLineByIndex(GetLineIndexByID(id)); }

// ---- lookups ----------------------------------------------------------------

const std::string* CTBLLoader::CursorCell(std::string_view name) {
  // The cursor is dereferenced unchecked, so callers test it first. The returned pointer leads
  // into the current record and should be used before the cursor moves.
  const int col = m_mColName2ColIdx.Find(name);
  if (col < 0 || static_cast<std::size_t>(col) >= m_pCurrentLine->vCells.size()) {
    TCFC::TWARNING("TBL:" + m_strFileName + " invalid title:" + std::string(name));
    return nullptr;
  }
  return &m_pCurrentLine->vCells[static_cast<std::size_t>(col)];
}

int CTBLLoader::CompanionIndex(std::string_view name) {
  auto it = m_mColName2ColIdx_Ex.find(name);
  if (it != m_mColName2ColIdx_Ex.end()) return it->second;
  std::string companion(name);
  companion += kStringIDSuffix;
  const int idx = m_mColName2ColIdx.Find(companion);
  // A miss is stored too, as -1, so a column without a companion builds and searches the longer
  // name only once per column map.
  m_mColName2ColIdx_Ex.emplace(std::string(name), idx);
  return idx;
}

bool CTBLLoader::GetStringByName(std::string_view name, std::string& value) {
  value.clear();
  if (!m_pCurrentLine) return false;
  // The editor outside play mode has no static strings; at run time the
  // companion column is always consulted.
  if (!(TCFC::_IsMainThread() && !IsGamePlaying())) {
    const int companion = CompanionIndex(name);
    if (companion >= 0 && static_cast<std::size_t>(companion) < m_pCurrentLine->vCells.size()) {
      const std::string& cell = m_pCurrentLine->vCells[static_cast<std::size_t>(companion)];
      // An empty companion cell means no text; the plain column is not tried instead.
      if (cell.empty()) return false;
      std::int32_t id = 0;
      const ParseStatus status = ParseIntegerStatus(cell, id);
      if (status != ParseStatus::Ok) {
        TCFC::LOG(cell);
        // A companion cell that is not an integer throws, and so the typed getters built on this
        // method can throw as well.
        detail::ThrowParseFailure(status, detail::IntegerTypeName<std::int32_t>());
      }
      // Text found by id is returned whole, without the cut at "//" that plain cells get below.
      value = CTBLInfo_Base::Inst()->GetStringForTblStatic(id);
      return !value.empty();
    }
  }
  const std::string* cell = CursorCell(name);
  if (cell == nullptr || cell->empty()) return false;
  // "12//note" gives "12"; a cell that begins with "//" gives an empty text and false.
  value.assign(tbl_scan::CutAtComment(*cell));
  return !value.empty();
}

bool CTBLLoader::GetStringByName_JustIgnoreFirstSlash(std::string_view name, std::string& value) {
  value.clear();
  if (!m_pCurrentLine) return false;
  const std::string* cell = CursorCell(name);
  if (cell == nullptr || cell->empty()) return false;
  // Only a leading "//" blanks the cell, so "a//b" is kept whole. The companion column is not
  // consulted here.
  if (!tbl_scan::IsComment(*cell)) value = *cell;
  return !value.empty();
}

namespace {

// The typed parse of a looked-up text: the value on success, 0 otherwise.
template <class T>
bool ParseLookup(const std::string& text, T& value) {
  T parsed{};
  ParseStatus status;
  if constexpr (std::is_floating_point_v<T>) {
    status = ParseFloatStatus(text, parsed);
  } else {
    status = ParseIntegerStatus(text, parsed);
  }
  value = status == ParseStatus::Ok ? parsed : T{};
  return status == ParseStatus::Ok;
}

}  // namespace

bool CTBLLoader::GetIntByName(std::string_view name, int& value) {
  // Cleared first, so a missing or unparsable cell leaves 0 along with the false result; the
  // 64-bit and float getters do the same.
  value = 0;
  std::string text;
  return GetStringByName(name, text) && ParseLookup(text, value);
}

bool CTBLLoader::GetInt64ByName(std::string_view name, std::int64_t& value) {
  value = 0;
  std::string text;
  return GetStringByName(name, text) && ParseLookup(text, value);
}

bool CTBLLoader::GetFloatByName(std::string_view name, float& value) {
  value = 0;
  std::string text;
  return GetStringByName(name, text) && ParseLookup(text, value);
}

bool CTBLLoader::GetBoolByName(std::string_view name, bool& value) {
  value = false;
  std::string text;
  if (!GetStringByName(name, text)) return false;
  int number = 0;
  if (ParseIntegerStatus(text, number) != ParseStatus::Ok) return false;
  // The result tells whether a number was read, not its value: "0" returns true with value false,
  // "2" returns true with value true, and text that is not an integer returns false.
  value = number != 0;
  return true;
}

std::string CTBLLoader::TrimComment(std::string_view s) { return std::string(tbl_scan::CutAtComment(s)); }

std::string CTBLLoader::TrimComment_JustFirstSlash(std::string_view s) {
  return tbl_scan::IsComment(s) ? std::string() : std::string(s);
}

// ---- state ------------------------------------------------------------------

void CTBLLoader::Clear() {
  m_strFileName.clear();
  // Only this loader's share of the block is released; records held elsewhere stay valid.
  m_vLine.reset();
  m_mColName2ColIdx.Clear();
  m_mColName2ColIdx_Ex.clear();
  m_mID2Idx.clear();
  m_pCurrentLine.reset();
}

}  // namespace hybrid

