/*
 * Turns tab-separated table text into records and answers typed lookups by column name on a cursor
 * record. Full loads take text from the file layer, memory or a plain file and meet in ParseInto,
 * which replaces columns and records together; SetCursorToFirst then selects record 0. The id and
 * string indexes are built by separate calls after a load and hold positions, which GetLineByIndex
 * turns into records. The walk keeps the text itself and refills one record per step, so
 * LoadFromFile_New must precede GoToNextLine_New. Both ways share the column map and cursor, so
 * the same lookups serve both.
 */
#include "hybrid/tables/loader/tbl_loader_base.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/text_encoding.h"
#include "hybrid/foundation/text_number_parse.h"
#include "hybrid/tables/file_middle/cfile_middle.h"
#include "hybrid/tables/loader/tbl_line_scan.h"
#include "hybrid/tables/loader/tbl_mem_text.h"
#include "hybrid/update/paths/xt_app_path.h"

namespace hybrid {

namespace {

// Makes cells exactly count long: surplus pieces are dropped and absent ones become empty. With
// count 3, the pieces "7", "a" give "7", "a", "".
void FillCells(std::vector<std::string>& cells, const std::vector<std::string_view>& pieces, std::size_t count) {
  cells.resize(count);
  const std::size_t take = pieces.size() < count ? pieces.size() : count;
  for (std::size_t i = 0; i < take; ++i) cells[i].assign(pieces[i]);
  // The walk reuses its record, so cells the new line does not reach would otherwise still show
  // the previous line's text.
  for (std::size_t i = take; i < count; ++i) cells[i].clear();
}

template <class T>
bool ParseLookup(const std::string& text, T& value) {
  // Parsing goes into a local, so a failed parse gives the caller T{} and not a partly written
  // number.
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

// ---- full loads -------------------------------------------------------------

bool CTBLLoader_Base::LoadFromFile(std::string_view strFileName, bool bBuildID) {
  std::optional<std::string> text = CFileMiddle::LoadFromFile(strFileName);
  // The refusal comes before any member changes, so the earlier table, its name and its cursor
  // stay usable.
  if (!text || text->empty()) {
    TCFC::TWARNING("LoadFromFile Faild:" + std::string(strFileName));
    return false;
  }
  m_strFileName = std::string(strFileName);
  ParseInto(*text);
  SetCursorToFirst();
  if (bBuildID) BuildIDLineMap(0);
  return true;
}

void CTBLLoader_Base::LoadFromData(std::string_view text) {
  ParseInto(text);
  SetCursorToFirst();
}

// The file name is not touched here; callers that have one set it first.
void CTBLLoader_Base::LoadFromMem(std::span<const std::uint8_t> ms, bool bBuildID) {
  const std::string text = tbl_mem::DecodeTableBytes(ms);
  ParseInto(text);
  SetCursorToFirst();
  if (bBuildID) BuildIDLineMap(0);
}

void CTBLLoader_Base::LoadFromMem(const std::vector<std::uint8_t>* ms, bool bBuildID) {
  if (ms == nullptr) return;
  LoadFromMem(std::span<const std::uint8_t>(*ms), bBuildID);
}

void CTBLLoader_Base::LoadFromFileEx(std::string_view strFileName) {
  std::optional<XTFile::Bytes> bytes = XTFile::ReadCfgFile(strFileName);
  if (!bytes) return;
  m_strFileName = std::string(strFileName);
  LoadFromMem(&*bytes, false);
}

void CTBLLoader_Base::LoadFromFileCfg(std::string_view strFileName) {
  LoadFromFileEx(XTAppPath::ConfigPath() + std::string(strFileName));
}

void CTBLLoader_Base::LoadFileNormal(std::string_view strFileName) {
  const std::filesystem::path path{std::string(strFileName)};
  // Opening for both reading and writing fails on a missing file, which leads to the creating
  // branch below. It also means that a file without write permission ends in the exception.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!file.is_open()) {
    // Open-or-create: a missing file is made empty.
    file.clear();
    file.open(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    if (!file.is_open()) throw std::runtime_error("Could not open file '" + path.string() + "'.");
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) throw std::runtime_error("Could not read file '" + path.string() + "'.");
  const std::string text = DecodeTextWithByteOrderMark(bytes, TextEncoding::Utf8);
  m_strFileName = std::string(strFileName);
  ParseInto(text);
  SetCursorToFirst();
}

// Scans the whole text into locals and moves them into the members only at the end, so an
// exception on the way leaves the previous table intact. With the title "id", "name", a record
// "7", "a", "x" keeps "7", "a", and a record "7" becomes "7", "".
void CTBLLoader_Base::ParseInto(std::string_view text) {
  std::vector<SLine> records;
  std::vector<std::string_view> pieces;
  TblColumnMap columns;
  std::size_t colCount = 0;
  std::size_t lineNo = 0;
  tbl_scan::ForEachLine(text, [&](std::string_view line) {
    // The number is taken before the comment test, so a leading comment uses up number 0 and no
    // later line can become the title.
    const std::size_t n = lineNo++;
    if (tbl_scan::IsComment(line)) return;
    if (n == 0) {
      // Empty title pieces are dropped, so colCount counts named columns only.
      tbl_scan::SplitTabsNonEmpty(line, pieces);
      for (std::string_view name : pieces) columns.Add(name);
      colCount = pieces.size();
      return;
    }
    if (tbl_scan::BeginsWithTab(line)) return;
    tbl_scan::SplitTabs(line, pieces);
    SLine& rec = records.emplace_back();
    rec.vCells.reserve(colCount);
    const std::size_t take = pieces.size() < colCount ? pieces.size() : colCount;
    for (std::size_t i = 0; i < take; ++i) rec.vCells.emplace_back(pieces[i]);
    // Pads short records, so that the index builders can read vCells[col] for a valid column
    // without checking each record.
    rec.vCells.resize(colCount);
  });
  m_nLineCount = static_cast<int>(records.size());
  m_vecValues = std::make_shared<const std::vector<SLine>>(std::move(records));
  m_mapColName = std::move(columns);
  m_nColCount = static_cast<int>(colCount);
  // The old cursor would keep the previous block alive and answer from it under the new column
  // map; callers choose the new one through SetCursorToFirst.
  m_pCurrentLine.reset();
}

// An empty table leaves a null cursor, which the lookups answer with false.
void CTBLLoader_Base::SetCursorToFirst() { m_pCurrentLine = RecordCount() == 0 ? nullptr : MemoryLine(0); }

std::size_t CTBLLoader_Base::RecordCount() const { return m_vecValues ? m_vecValues->size() : 0; }

// Uses shared_ptr's aliasing constructor: the result points at one record but counts as an owner
// of the whole vector. idx is not checked here, so callers must make sure it lies below
// RecordCount().
CTBLLoader_Base::LinePtr CTBLLoader_Base::MemoryLine(std::size_t idx) const {
  // Shares the block: a held record outlives the next load.
  return LinePtr(m_vecValues, &(*m_vecValues)[idx]);
}

// ---- streaming walk ---------------------------------------------------------

bool CTBLLoader_Base::LoadFromFile_New(std::string_view strFileName, bool, bool, bool, bool) {
  const std::string name(strFileName);
  std::optional<std::string> text = CFileMiddle::LoadFromFile(name);
  m_strLineContext = text ? std::move(*text) : std::string();
  m_strFileName = name;
  m_nSplitIdx = 0;
  m_pOnlyLine = std::make_shared<SLine>();
  const std::string_view all(m_strLineContext);
  const std::size_t end = tbl_scan::FindLineBreak(all, 0);
  // end equal to the text size means that no line break was found, and end 0 means an empty title
  // line; both are refused.
  if (all.empty() || end == all.size() || end == 0) {
    TCFC::TWARNING("LoadFromFile Faild:" + name + " Maybe It's null txt !");
    m_strLineContext.clear();  // nothing to walk after a refused open
    return false;
  }
  // The walk resumes just past the break: a title of 7 characters ends at index 7, and the first
  // record starts at 8.
  m_nSplitIdx = end + 1;
  tbl_scan::SplitTabsNonEmpty(all.substr(0, end), m_vSplit);
  TblColumnMap columns;
  for (std::string_view piece : m_vSplit) columns.Add(piece);
  m_mapColName = std::move(columns);
  // The title becomes the first cursor record, so until the first step a lookup returns the
  // column's own name.
  FillCells(m_pOnlyLine->vCells, m_vSplit, m_vSplit.size());
  m_pCurrentLine = m_pOnlyLine;
  return true;
}

// Steps through the kept text until a line qualifies as a record. At the end it returns false
// without touching the cursor.
bool CTBLLoader_Base::GoToNextLine_New() {
  const std::string_view all(m_strLineContext);
  while (m_nSplitIdx < all.size()) {
    const std::size_t end = tbl_scan::FindLineBreak(all, m_nSplitIdx);
    const std::string_view line = all.substr(m_nSplitIdx, end - m_nSplitIdx);
    // Advancing before the skip test keeps skipped lines from being read again. A last line
    // without a break has end at the text size, so the position passes the end and the loop stops
    // on the next call.
    m_nSplitIdx = end + 1;
    if (line.empty() || tbl_scan::IsComment(line) || tbl_scan::BeginsWithTab(line)) continue;
    tbl_scan::SplitTabs(line, m_vSplit);
    if (m_vSplit.size() > 1 && m_vSplit.back().empty()) m_vSplit.pop_back();
    if (!m_pOnlyLine) m_pOnlyLine = std::make_shared<SLine>();
    FillCells(m_pOnlyLine->vCells, m_vSplit, static_cast<std::size_t>(m_mapColName.Count()));
    m_pCurrentLine = m_pOnlyLine;
    return true;
  }
  return false;
}

// ---- records ----------------------------------------------------------------

bool CTBLLoader_Base::BuildIDLineMap(int col) {
  if (col < 0 || col >= m_nColCount) return false;
  // Cleared only after the column check, so a bad column leaves the earlier index in place.
  m_mapLineIDs.clear();
  if (!m_vecValues) return true;
  const std::vector<SLine>& records = *m_vecValues;
  m_mapLineIDs.reserve(records.size());
  const auto c = static_cast<std::size_t>(col);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string& cell = records[i].vCells[c];
    std::int32_t id = 0;
    if (ParseIntegerStatus(cell, id) != ParseStatus::Ok) {
      TCFC::TDEBUG("LoadFile=" + m_strFileName + " Failed in Info=" + cell);
      continue;
    }
    // try_emplace keeps the first position of a repeated id: ids 5, 7, 5 give 5 at 0 and 7 at 1.
    m_mapLineIDs.try_emplace(id, static_cast<int>(i));
  }
  return true;
}

bool CTBLLoader_Base::BuildStringLineMap(int col) {
  if (col < 0 || col >= m_nColCount) return false;
  // Filled locally and moved in at the end, so a repeated key throws without harming the earlier
  // index. Empty cells are keys too, so two of them count as a repeat.
  TblStringMap<int> map;
  const std::size_t count = RecordCount();
  map.reserve(count);
  const auto c = static_cast<std::size_t>(col);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& cell = (*m_vecValues)[i].vCells[c];
    if (!map.try_emplace(cell, static_cast<int>(i)).second) {
      throw std::invalid_argument("An item with the same key has already been added. Key: " + cell);
    }
  }
  m_mapLineStrings = std::move(map);
  return true;
}

// Negative positions give null, which lets the id and string lookups pass their -1 for "not found"
// straight through.
CTBLLoader_Base::LinePtr CTBLLoader_Base::GetLineByIndex(int n) const {
  if (n < 0 || n >= m_nLineCount || static_cast<std::size_t>(n) >= RecordCount()) return nullptr;
  return MemoryLine(static_cast<std::size_t>(n));
}

int CTBLLoader_Base::GetLineIndexByID(int id) const {
  auto it = m_mapLineIDs.find(id);
  return it == m_mapLineIDs.end() ? -1 : it->second;
}

CTBLLoader_Base::LinePtr CTBLLoader_Base::GetLineByID(int id) const { return GetLineByIndex(GetLineIndexByID(id)); }

bool CTBLLoader_Base::GoToLineByID(int id) { return GoToLineByIndex(GetLineIndexByID(id)); }

// A failed move leaves no cursor at all, not the previous one, so later lookups fail until another
// move or load succeeds.
bool CTBLLoader_Base::GoToLineByIndex(int idx) {
  m_pCurrentLine = GetLineByIndex(idx);
  return m_pCurrentLine != nullptr;
}

int CTBLLoader_Base::GetLineIndexByString(std::string_view key) const {
  auto it = m_mapLineStrings.find(key);
  return it == m_mapLineStrings.end() ? -1 : it->second;
}

CTBLLoader_Base::LinePtr CTBLLoader_Base::GetLineByString(std::string_view key) const {
  return GetLineByIndex(GetLineIndexByString(key));
}

bool CTBLLoader_Base::GoToLineByString(std::string_view key) {
  m_pCurrentLine = GetLineByString(key);
  return m_pCurrentLine != nullptr;
}

// ---- lookups ----------------------------------------------------------------

const std::string* CTBLLoader_Base::CursorCell(std::string_view name) {
  const int col = m_mapColName.Find(name);
  if (col < 0 || static_cast<std::size_t>(col) >= m_pCurrentLine->vCells.size()) {
    TCFC::TWARNING("TBL:" + m_strFileName + " invalid title:" + std::string(name));
    return nullptr;
  }
  return &m_pCurrentLine->vCells[static_cast<std::size_t>(col)];
}

bool CTBLLoader_Base::GetStringByName(std::string_view name, std::optional<std::string>& value) {
  value.reset();
  if (!m_pCurrentLine) return false;
  const std::string* cell = CursorCell(name);
  if (cell == nullptr) {
    // An unknown column yields an engaged empty string, which callers can tell from the nullopt of
    // a missing cursor.
    value.emplace();
    return false;
  }
  value = *cell;
  return !cell->empty();
}

bool CTBLLoader_Base::GetStringByName(std::string_view name, std::string& value) {
  value.clear();
  if (!m_pCurrentLine) return false;
  const std::string* cell = CursorCell(name);
  if (cell == nullptr) return false;
  value = *cell;
  return !cell->empty();
}

bool CTBLLoader_Base::GetIntByName(std::string_view name, int& value) {
  value = 0;
  std::string text;
  // The lookup's false for an empty cell stops the chain before parsing, leaving the 0 set above.
  return GetStringByName(name, text) && ParseLookup(text, value);
}

bool CTBLLoader_Base::GetInt64ByName(std::string_view name, std::int64_t& value) {
  value = 0;
  std::string text;
  return GetStringByName(name, text) && ParseLookup(text, value);
}

bool CTBLLoader_Base::GetFloatByName(std::string_view name, float& value) {
  value = 0;
  std::string text;
  return GetStringByName(name, text) && ParseLookup(text, value);
}

// The return value tells whether a number was read, not what it was: "0" returns true with value
// false, and "2" returns true with value true.
bool CTBLLoader_Base::GetBoolByName(std::string_view name, bool& value) {
  value = false;
  std::string text;
  if (!GetStringByName(name, text)) return false;
  int number = 0;
  if (ParseIntegerStatus(text, number) != ParseStatus::Ok) return false;
  value = number != 0;
  return true;
}

}  // namespace hybrid
