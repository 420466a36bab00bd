// The brief-building operations of CTBLLoader (declared with the loader):
// building a brief from a source table, filling its dictionary, and looking
// records up through it.
#include <string>

#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/text_number_parse.h"
#include "hybrid/tables/brief/tbl_file_brief.h"
#include "hybrid/tables/loader/tbl_loader.h"

namespace hybrid {

namespace {

// The checks both dictionary builders make before walking the records.
void CheckDictColumns(const CTBLLoader& load, int idCol, int levCol) {
  TCK::CHECK(load.Brief() != nullptr, "BuildBriefDict without a brief");
  TCK::CHECK(idCol >= 0 && idCol < load.ColCount(), "BuildBriefDict id column " + std::to_string(idCol));
  // Only the upper bound is tested, since -1 stands for a table without a level column.
  TCK::CHECK(levCol < load.ColCount(), "BuildBriefDict level column " + std::to_string(levCol));
}

// Record i of the loaded table, checked to hold the two columns.
CTBLLoader::LinePtr CheckedRecord(const CTBLLoader& load, int i, int idCol, int levCol) {
  CTBLLoader::LinePtr line = load.GetLineByIndex(i);
  TCK::CHECK(line != nullptr, "BuildBriefDict record " + std::to_string(i));
  const int need = std::max(idCol, levCol);
  TCK::CHECK(static_cast<int>(line->vCells.size()) > need, "BuildBriefDict record " + std::to_string(i));
  return line;
}

}  // namespace

// The source is read twice: by the brief for byte ranges, then by this loader for the cells that
// fill the dictionary.
void CTBLLoader::BuildBriefFromFile(std::string_view strPath, std::string_view strID, std::string_view strLev,
                                    const DGProcLev& dgProcLev, const DGProcBuild& dgProcBuild) {
  if (!m_brf) SetBrief(std::make_shared<CTBLFileBrief>());
  m_brf->LoadFromFile(strPath);
  auto md5 = LoadFromFile(strPath, /*bBuildID=*/false, /*bCalcMD5=*/true, /*bFile=*/true, /*bArea=*/false,
                          /*bUseMT=*/true);
  m_brf->SetMD5(md5.value_or(std::string()));
  // The brief counts the title line and the loader does not, hence the + 1. The dictionary pairs
  // record i with ordinal i + 1, so the two counts have to agree for its entries to point at the
  // right lines.
  if (m_brf->LineCount() != GetLineCount() + 1)
    TCFC::TWARNING("LineCount is difference!Brief.LineCount:" + std::to_string(m_brf->LineCount()) +
                   " GetLineCount():" + std::to_string(GetLineCount()));
  const int idCol = GetColIdxByName(strID);
  const int levCol = strLev.empty() ? -1 : GetColIdxByName(strLev);
  // A dgProcBuild replaces BuildBriefDict altogether, so it must also call FinishAddDict, as
  // BuildBriefDict_Behavior does; dgProcLev is then not used.
  if (dgProcBuild)
    dgProcBuild(*this, idCol, levCol);
  else
    BuildBriefDict(idCol, levCol, dgProcLev);
}

void CTBLLoader::BuildBriefDict(int idCol, int levCol, const DGProcLev& dgProcLev) {
  CheckDictColumns(*this, idCol, levCol);
  const int count = GetLineCount();
  for (int i = 0; i < count; ++i) {
    LinePtr line = CheckedRecord(*this, i, idCol, levCol);
    const int id = ParseInt32(line->vCells[static_cast<std::size_t>(idCol)]);
    // Without a level column each record goes to level 1, giving the list {0, ordinal}, and an id
    // that occurs twice fails AddDict's check.
    int level = 1;
    if (levCol >= 0) {
      const std::string& cell = line->vCells[static_cast<std::size_t>(levCol)];
      level = dgProcLev ? dgProcLev(cell) : ParseInt32(cell);
    }
    m_brf->AddDict(id, level, i + 1);
  }
  m_brf->FinishAddDict();
}

// Levels come from position, not from a column. Ids 12E0, 12E1, 15E0 in the first three records
// give 12 the list {1, 2} and 15 the list {3}. Records of one id must be adjacent: if 12 came back
// later it would restart at level 0 and fail AddDict's check.
void CTBLLoader::BuildBriefDict_Behavior(CTBLLoader& load, int idCol, int levCol) {
  CheckDictColumns(load, idCol, levCol);
  const int count = load.GetLineCount();
  int prevId = 0;
  int prevLevel = 0;
  for (int i = 0; i < count; ++i) {
    LinePtr line = CheckedRecord(load, i, idCol, levCol);
    const std::string& cell = line->vCells[static_cast<std::size_t>(idCol)];
    const auto e = cell.find('E');
    TCK::CHECK(e != std::string::npos, "BuildBriefDict_Behavior id without E:" + cell);
    const int id = ParseInt32(std::string_view(cell).substr(0, e));
    const int level = id == prevId ? prevLevel + 1 : 0;
    load.m_brf->AddDict(id, level, i + 1);
    prevId = id;
    prevLevel = level;
  }
  load.m_brf->FinishAddDict();
}

int CTBLLoader::GetLineIndexByBriefDict(int id, int lev) const {
  if (!m_brf || !m_brf->HasFlag(CTBLFileBrief::EM_Flag::Dict)) {
    TCFC::TWARNING("Brief do not prepare.");
    return -1;
  }
  const int entry = m_brf->GetIdxByID(id, lev);
  // Ordinal 3 becomes record index 2; an unused level (0) and an absent entry (-1) both become -1.
  return entry <= 0 ? -1 : entry - 1;
}

}  // namespace hybrid
