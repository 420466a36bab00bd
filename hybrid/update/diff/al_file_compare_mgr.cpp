/*
 * Reads a table of comparisons and runs them one after another. LoadCompareConfig() turns each
 * data line into one entry of m_lstFileCompare, and StartCompare() walks that list and stops at
 * the first failure. BatchCompare() does both and runs nothing when loading fails. Both steps
 * reset the counter and the last error, so these describe the latest call.
 */
#include "hybrid/update/diff/al_file_compare_mgr.h"

#include <exception>
#include <filesystem>

#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/tables/loader/tbl_loader.h"

namespace hybrid {

using diff::DiffError;

void ALFileCompareMgr::Fail(DiffError::Kind kind, const std::string& text) {
  m_szError = text;
  m_eError = kind;
  TCFC::TERRO(text);
}

bool ALFileCompareMgr::BatchCompare(std::string_view path) {
  if (!LoadCompareConfig(path)) return false;
  return StartCompare();
}

bool ALFileCompareMgr::LoadCompareConfig(std::string_view path) {
  // Cleared before the file is even looked at, so a failed load leaves an empty list rather than
  // the previous table's entries.
  m_lstFileCompare.clear();
  m_nCompared = 0;
  m_szError.reset();
  const std::string name(path);
  std::optional<std::string> text;
  try {
    std::error_code ec;
    // With the error code given, a missing path or a folder answers false instead of throwing.
    if (!std::filesystem::is_regular_file(name, ec)) {
      Fail(DiffError::Kind::Io, "cannot read the comparison table " + name + ": no such file");
      return false;
    }
    text = XTFile::ReadFileText(name);
  } catch (const std::exception& e) {
    Fail(DiffError::Kind::Io, "cannot read the comparison table " + name + ": " + e.what());
    return false;
  }
  if (!text) {
    Fail(DiffError::Kind::Io, "cannot read the comparison table " + name);
    return false;
  }

  CTBLLoader table;
  // An empty text or one of line breaks alone is refused here, before the table parser sees it.
  if (text->find_first_not_of("\r\n") == std::string::npos) {
    Fail(DiffError::Kind::Refused, "LoadCompareConfig iLineCount == 0");
    return false;
  }
  try {
    table.LoadFromFile(name, *text);
  } catch (const std::exception& e) {
    Fail(DiffError::Kind::Refused, "the comparison table " + name + " is not a valid table: " + e.what());
    return false;
  }
  if (table.GetLineCount() == 0) {
    Fail(DiffError::Kind::Refused, "LoadCompareConfig iLineCount == 0");
    return false;
  }
  // "PackageName" is not required; without that column its cell simply reads as empty.
  for (const char* column : {"OldVersionDir", "NewVersionDir", "ExportDir", "TargetVersion"}) {
    if (table.GetColIdxByName(column) < 0) {
      Fail(DiffError::Kind::Refused,
           "the comparison table " + name + " has no column \"" + column + "\" in its title line");
      m_lstFileCompare.clear();
      return false;
    }
  }
  // Whole cells: a path may hold "//", which the string lookup would cut as
  // a comment.
  auto cell = [&table](const CTBLLoader::SLine& line, const char* column) {
    const int col = table.GetColIdxByName(column);
    // A row shorter than the title line gives an empty text. For a required column, that
    // comparison's own check then refuses it when it runs.
    return col >= 0 && static_cast<std::size_t>(col) < line.vCells.size() ? line.vCells[col] : std::string();
  };
  for (int i = 0; i < table.GetLineCount(); ++i) {
    const CTBLLoader::LinePtr line = table.GetLineByIndex(i);
    // The entry is built inside the list and then filled. The cells are temporaries, which is fine
    // because InitCompareData copies what it keeps before they go.
    m_lstFileCompare.emplace_back().InitCompareData(cell(*line, "OldVersionDir"), cell(*line, "NewVersionDir"),
                                                    cell(*line, "PackageName"), cell(*line, "ExportDir"),
                                                    cell(*line, "TargetVersion"));
  }
  return true;
}

bool ALFileCompareMgr::StartCompare() {
  m_nCompared = 0;
  m_szError.reset();
  int line = 0;
  for (ALBundleFileCompare& compare : m_lstFileCompare) {
    ++line;
    if (!compare.StartCompare()) {
      // line counts data lines from 1. If the third comparison fails, the message names 3 and
      // m_nCompared stays at 2.
      Fail(compare.m_eError, "comparison " + std::to_string(line) + " of the table (" + compare.m_szTargetVersion +
                                 ") failed: " + compare.m_szError.value_or("") + "; the later ones were not run");
      return false;
    }
    ++m_nCompared;
  }
  return true;
}

}  // namespace hybrid
