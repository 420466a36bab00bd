// CTBLLoader: the full table loader (configuration tables and the game
// code's tables).
//
// A table is text with a title line of column names and one record per line,
// cells separated by tabs (tbl_line_scan.h has the cutting rules). The loader
// keeps every record in file order, indexes them by the id in column 0 when
// asked, and answers typed lookups on a cursor record. A companion column
// "X_StringID" makes the string lookup of X answer the static text of that id
// (CTBLInfo_Base table 0). Instead of the whole table it can also hold a
// stored index (a brief, hybrid/tables/brief/) and read single records from
// the converted local copy on demand, or walk a large table one record at a
// time (LoadFromFile_New / LoadFromFile_Virtual + GoToNextLine_Virtual)
// reusing one record object.
//
// Records handed out (LinePtr) stay valid while they are held: a record of
// the loaded table shares ownership of that table's record block, so a later
// load or Clear() only drops the loader's own hold on it; a record read
// through the brief is a fresh object owned by the pointer. The streamed
// record is one shared object overwritten by every step: copy what you keep.
//
// Failures follow the table rules: missing text is a warning and an empty
// result; structural faults throw (CheckError for failed checks,
// std::invalid_argument for duplicate columns and unknown enumeration names,
// std::out_of_range for a text without any line, the number parser's errors
// for an unparseable companion id). A failed parse leaves the records and
// columns of the previous load in place.
//
// Not thread-safe: one thread at a time per loader (loads may run off the
// main thread).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hybrid/foundation/text_enum.h"
#include "hybrid/tables/loader/tbl_column_map.h"

namespace hybrid {

class CTBLFileBrief;
class CTBLLoader;

// Brief builder delegates: the level of a level cell; a builder that fills
// the loader's brief dictionary itself from (loader, id column, level column).
using DGProcLev = std::function<int(const std::string& strLevCell)>;
using DGProcBuild = std::function<void(CTBLLoader& load, int idCol, int levCol)>;

class CTBLLoader {
 public:
  // One record: its cells in column order (always ColCount() of them).
  struct SLine {
    std::vector<std::string> vCells;
  };
  using LinePtr = std::shared_ptr<const SLine>;

  CTBLLoader();
  ~CTBLLoader();  // Dispose()
  CTBLLoader(const CTBLLoader&) = delete;
  CTBLLoader& operator=(const CTBLLoader&) = delete;

  // ---- full loads -------------------------------------------------------

  // Reads the table through the file layer (bUseMT: language file
  // substitution; bArea: audit-mode and package-name folders; bFile: a plain
  // local file instead of the file layer's source) and parses it. Returns the
  // MD5 text of the table text when bCalcMD5, else nullopt; nullopt also when
  // the text is missing or empty ("LoadFromFile Faild:" + name, the loader
  // keeps its content). bBuildID builds the id index over column 0.
  std::optional<std::string> LoadFromFile(std::string_view strFileName, bool bBuildID, bool bCalcMD5, bool bFile,
                                          bool bArea, bool bUseMT);
  // Parses `text` as the table named strFileName; cursor on record 0;
  // returns the empty string.
  std::string LoadFromFile(std::string_view strFileName, std::string_view text);
  // Parses `text`; cursor on record 0; the file name stays as it was.
  void LoadFromData(std::string_view text);
  // Decodes UTF-16 LE bytes (a leading FF FE or FE FF is skipped), parses
  // them, cursor on record 0, id index when bBuildID. A null buffer does
  // nothing.
  void LoadFromMem(std::span<const std::uint8_t> ms, bool bBuildID);
  void LoadFromMem(const std::vector<std::uint8_t>* ms, bool bBuildID);
  // The file at exactly that path (XTFile::ReadCfgFile) through LoadFromMem,
  // without id index. A missing file raises, as ReadCfgFile does.
  void LoadFromFileEx(std::string_view strFileName);
  // LoadFromFileEx(AppPath::ConfigPath() + strFileName).
  void LoadFromFileCfg(std::string_view strFileName);

  // Cuts `text` into records and the column map, replacing earlier ones.
  void PraseLine(std::string_view text);

  // ---- streaming walk ---------------------------------------------------

  // Opens a walk over the table (bBuildID must be false: checked). The
  // cursor is the title record; false when the text is missing or has no
  // line break (with the warnings of the table rules).
  bool LoadFromFile_New(std::string_view strFileName, bool bBuildID, bool bCalcMD5, bool bFile, bool bArea);
  // The same in the SLG table folder ("config/tbl/" -> "config/tbl/SLG/").
  bool LoadFromFile_Virtual(std::string_view strFileName, bool bBuildID, bool bCalcMD5, bool bFile, bool bArea);
  // Opens a walk over a table's text already read and decoded, named `name`
  // in warnings; false (with the warning) when it has no line break.
  bool OpenWalkOverText(std::string text, std::string_view name);
  // The next record of the walk as the cursor; false at the end (the cursor
  // keeps the last record).
  bool GoToNextLine_Virtual();

  // ---- records and columns ----------------------------------------------

  // Builds the id index over a column (first record of an id wins); false
  // when the column does not exist.
  bool BuildIDLineMap(int nColIndex);

  int GetLineCount() const { return m_vLine ? static_cast<int>(m_vLine->size()) : 0; }
  int ColCount() const { return m_mColName2ColIdx.Count(); }
  int GetColIdxByName(std::string_view name) const { return m_mColName2ColIdx.Find(name); }
  bool ExistName(std::string_view name) const { return m_mColName2ColIdx.Contains(name); }
  // The (name, index) pairs of the columns in column order.
  const std::vector<std::pair<std::string, int>>& GetEnumerator_ColName2ColIdx() const {
    return m_mColName2ColIdx.Entries();
  }

  // The record at idx; when it is not in memory and a brief is attached,
  // read through the brief (a fresh record every call); null otherwise.
  LinePtr GetLineByIndex(int idx) const;
  int GetLineIndexByID(int id) const;
  LinePtr GetLineByID(int id) const;
  // Cursor moves; on failure the cursor becomes null and the warning
  // "GoToLineByIndex(<index>) Fail." is logged (-1 for an unknown id).
  bool GoToLineByIndex(int idx);
  bool GoToLineByID(int id);

  // ---- lookups on the cursor record --------------------------------------

  // The cell cut at its first "//" (or the companion column's static text);
  // true when the value is not empty.
  bool GetStringByName(std::string_view name, std::string& value);
  // The whole cell, except that a cell beginning with "//" counts as empty.
  bool GetStringByName_JustIgnoreFirstSlash(std::string_view name, std::string& value);
  bool GetIntByName(std::string_view name, int& value);
  bool GetInt64ByName(std::string_view name, std::int64_t& value);
  bool GetFloatByName(std::string_view name, float& value);
  bool GetBoolByName(std::string_view name, bool& value);
  // The cell as a member name or number of T; an unknown name throws
  // std::invalid_argument. False (and T{}) when the string lookup fails.
  template <NamedEnum T>
  bool GetEmByName(std::string_view name, T& value) {
    std::string text;
    if (!GetStringByName(name, text)) {
      value = T{};
      return false;
    }
    value = ParseEnum<T>(text);
    return true;
  }

  // s cut at its first "//".
  static std::string TrimComment(std::string_view s);
  // s unchanged unless it begins with "//", then the empty string.
  static std::string TrimComment_JustFirstSlash(std::string_view s);

  // ---- briefs ------------------------------------------------------------
  // Brief()/SetBrief() and the brief-backed GetLineByIndex are defined with
  // the loader; BuildBriefFromFile, BuildBriefDict, BuildBriefDict_Behavior
  // and GetLineIndexByBriefDict are defined with the brief itself
  // (hybrid/tables/brief/).

  const std::shared_ptr<CTBLFileBrief>& Brief() const { return m_brf; }
  // Attaches a brief: the same one does nothing, null detaches; otherwise the
  // loader is cleared and, when the brief has line positions, its title line
  // becomes the column map.
  void SetBrief(std::shared_ptr<CTBLFileBrief> brf);
  void BuildBriefFromFile(std::string_view strPath, std::string_view strID, std::string_view strLev,
                          const DGProcLev& dgProcLev, const DGProcBuild& dgProcBuild);
  void BuildBriefDict(int idCol, int levCol, const DGProcLev& dgProcLev);
  static void BuildBriefDict_Behavior(CTBLLoader& load, int idCol, int levCol);
  int GetLineIndexByBriefDict(int id, int lev) const;

  // ---- state ---------------------------------------------------------------

  // Forgets file name, records, column map, id index and cursor (not the
  // brief or the streaming state).
  void Clear();
  void Dispose() { Clear(); }

  const std::string& FileName() const { return m_strFileName; }
  const LinePtr& CurrentLine() const { return m_pCurrentLine; }

 private:
  // Builds records and columns from `text` into fresh containers and swaps
  // them in when the whole text parsed.
  void ParseInto(std::string_view text);
  // The column map from title pieces (byte-order mark removed).
  void SetColumns(const std::vector<std::string_view>& names);
  void SetCursorToFirst();
  // Record idx of m_vLine, sharing ownership of the whole block.
  LinePtr MemoryLine(std::size_t idx) const;
  // Record idx read through the attached brief, or null.
  LinePtr BriefLine(int idx) const;
  // The file layer read of Algorithm 1 step 3.
  static std::optional<std::string> ReadTableText(const std::string& name, bool bFile);
  bool OpenWalk(std::string name, bool bBuildID, bool bCalcMD5, bool bFile, bool bArea);
  // The cell of `name` on the cursor record, or nullptr after the
  // "invalid title" warning.
  const std::string* CursorCell(std::string_view name);
  // The companion column index of `name` (cached), or -1.
  int CompanionIndex(std::string_view name);

  // The records of the last load, one block shared with the records handed
  // out; replaced as a whole by a load, never changed in place. Null when
  // there are none.
  std::shared_ptr<const std::vector<SLine>> m_vLine;
  TblColumnMap m_mColName2ColIdx;
  std::unordered_map<int, int> m_mID2Idx;
  LinePtr m_pCurrentLine;
  std::string m_strFileName;
  std::shared_ptr<CTBLFileBrief> m_brf;
  TblStringMap<int> m_mColName2ColIdx_Ex;

  // Streaming walk.
  std::string m_strLineContext;
  std::size_t m_nSplitIdx = 0;
  std::shared_ptr<SLine> m_pOnlyLine;
  std::vector<std::string_view> m_vSplit;
};

}  // namespace hybrid
