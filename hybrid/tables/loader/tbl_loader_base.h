// CTBLLoader_Base: the lighter table loader (the string tables load through
// it). Same text format, cursor and typed lookups as CTBLLoader, plus an
// index by the text of a column; no briefs, no companion string columns, no
// comment cutting, no path transforms.
//
// Where it differs from CTBLLoader:
// - Full loads number the lines from 0 including comment lines and skip only
//   "//" lines; line 0 is the title only when it is not a comment (so a table
//   whose first line is a comment has no columns and records without cells).
//   Record lines that begin with a tab are skipped. Column names keep a
//   byte-order mark.
// - GetStringByName gives the whole cell; without a cursor record the value
//   is null (nullopt).
// - GoToLineByIndex logs nothing on failure.
// - The streaming walk (LoadFromFile_New + GoToNextLine_New) reads through
//   CFileMiddle::LoadFromFile and ignores its flags.
// Records handed out stay valid while they are held (they share ownership of
// the record block of their load); the streamed record is one object
// overwritten by every step. A failed parse leaves the
// previous records in place. Not thread-safe: one thread at a time.
#pragma once

#include <cstdint>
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

class CTBLLoader_Base {
 public:
  struct SLine {
    std::vector<std::string> vCells;
  };
  using LinePtr = std::shared_ptr<const SLine>;

  CTBLLoader_Base() = default;
  ~CTBLLoader_Base() = default;
  CTBLLoader_Base(const CTBLLoader_Base&) = delete;
  CTBLLoader_Base& operator=(const CTBLLoader_Base&) = delete;

  // ---- full loads -------------------------------------------------------

  // Reads through CFileMiddle::LoadFromFile (no path transform); false after
  // "LoadFromFile Faild:" + name when the text is missing or empty.
  bool LoadFromFile(std::string_view strFileName, bool bBuildID);
  void LoadFromData(std::string_view text);
  // UTF-16 LE bytes (a leading FF FE or FE FF skipped); null does nothing.
  void LoadFromMem(std::span<const std::uint8_t> ms, bool bBuildID);
  void LoadFromMem(const std::vector<std::uint8_t>* ms, bool bBuildID);
  // XTFile::ReadCfgFile(strFileName) through LoadFromMem without id index.
  void LoadFromFileEx(std::string_view strFileName);
  // LoadFromFileEx(XTAppPath::ConfigPath() + strFileName).
  void LoadFromFileCfg(std::string_view strFileName);
  // Opens (creating it empty when missing) and parses a plain text file
  // (UTF-8 unless it carries another byte-order mark).
  void LoadFileNormal(std::string_view strFileName);

  // ---- streaming walk ---------------------------------------------------

  bool LoadFromFile_New(std::string_view strFileName, bool bBuildID, bool bCalcMD5, bool bFile, bool bArea);
  bool GoToNextLine_New();

  // ---- records and columns ----------------------------------------------

  bool BuildIDLineMap(int col);
  // Maps every record's cell text of a column to its position; a repeated
  // text throws std::invalid_argument. False when col is not a column.
  bool BuildStringLineMap(int col);

  int GetLineCount() const { return m_nLineCount; }
  int ColCount() const { return m_nColCount; }
  int GetColIdxByName(std::string_view name) const { return m_mapColName.Find(name); }
  // The (name, index) pairs of the columns in column order.
  const std::vector<std::pair<std::string, int>>& GetEnumerator_ColName2ColIdx() const {
    return m_mapColName.Entries();
  }

  LinePtr GetLineByIndex(int n) const;
  int GetLineIndexByID(int id) const;
  LinePtr GetLineByID(int id) const;
  bool GoToLineByID(int id);
  bool GoToLineByIndex(int idx);
  int GetLineIndexByString(std::string_view key) const;
  LinePtr GetLineByString(std::string_view key) const;
  bool GoToLineByString(std::string_view key);

  // ---- lookups on the cursor record --------------------------------------

  // The whole cell. nullopt without a cursor record; "" after the
  // "invalid title" warning for an unknown column. True when not empty.
  bool GetStringByName(std::string_view name, std::optional<std::string>& value);
  // The same with null read as "".
  bool GetStringByName(std::string_view name, std::string& value);
  bool GetIntByName(std::string_view name, int& value);
  bool GetInt64ByName(std::string_view name, std::int64_t& value);
  bool GetFloatByName(std::string_view name, float& value);
  bool GetBoolByName(std::string_view name, bool& value);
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

  const std::string& FileName() const { return m_strFileName; }
  const LinePtr& CurrentLine() const { return m_pCurrentLine; }

 private:
  void ParseInto(std::string_view text);
  void SetCursorToFirst();
  std::size_t RecordCount() const;
  LinePtr MemoryLine(std::size_t idx) const;
  const std::string* CursorCell(std::string_view name);

  // The records of the last full load, shared with the records handed out;
  // replaced as a whole, never changed in place. Null when there are none.
  std::shared_ptr<const std::vector<SLine>> m_vecValues;
  TblColumnMap m_mapColName;
  std::unordered_map<int, int> m_mapLineIDs;
  TblStringMap<int> m_mapLineStrings;
  int m_nLineCount = 0;
  int m_nColCount = 0;
  LinePtr m_pCurrentLine;
  std::string m_strFileName;

  // Streaming walk.
  std::string m_strLineContext;
  std::size_t m_nSplitIdx = 0;
  std::shared_ptr<SLine> m_pOnlyLine;
  std::vector<std::string_view> m_vSplit;
};

}  // namespace hybrid
