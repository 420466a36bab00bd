/*
 * Reads one language's texts into an id map and resolves ids to texts, following borrowed ids on
 * the way. LoadString does all the writing and raises the loaded flag as its last step; GetString
 * first settles the id through GetTransferID and then looks up the text.
 */
#include "hybrid/tables/strings/tbl_string_data.h"

#include <stdexcept>

#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/text_number_format.h"
#include "hybrid/tables/file_middle/path_transforms.h"
#include "hybrid/tables/loader/tbl_loader_base.h"
#include "hybrid/tables/strings/tbl_info_base_static.h"

namespace hybrid {

namespace {

std::string IntText(int n) { return ToInvariantString(static_cast<std::int64_t>(n)); }

// Double quotes removed, then every "|" a line feed.
void TransText(std::string& text) {
  // "A|B" in quotes becomes A, a line feed and B. Working byte by byte does not harm UTF-8 text,
  // where these two characters cannot occur inside a longer sequence.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '"') continue;
    out.push_back(c == '|' ? '\n' : c);
  }
  text = std::move(out);
}

}  // namespace

bool TBLStringData::LoadString(std::string_view strPath, bool bTrans, EM_Language emLanguage, bool bArea) {
  if (m_bLoadString) return false;
  m_mapString.clear();
  m_mapTransferID.clear();

  // The substitution comes before the folders are inserted, because the cutting records are keyed
  // by the plain path.
  std::string path = CTBLInfo_BaseStatic::Inst()->GetMultilingualFileName(strPath);
  if (bArea) {
    path = TCFC::TransFilePathByAuditMode(path, false);
    path = TCFC::TransFilePathByAPackageName(path, false);
  }

  CTBLLoader_Base load;
  if (!load.LoadFromFile_New(path, false, false, false, false)) return false;

  const std::string column = "String_" + EnumToString(emLanguage);
  try {
    // Id and text of the last accepted row, kept so that a bad row can be located: after row 12
    // "Hello", an id of 0 logs "12 , Hello".
    int prevId = 0;
    std::string prevText;
    while (load.GoToNextLine_New()) {
      int id = 0;
      load.GetIntByName("ID", id);
      if (id <= 0) {
        TCFC::TWARNING(IntText(prevId) + " , " + prevText);
        TCK::CHECK(id > 0, "TBLStringData id must be above 0:" + path);
      }
      int transfer = 0;
      load.GetIntByName("ID_Transfer", transfer);
      // Zero or a negative number means the id has its own text and is not stored.
      if (transfer > 0 && !m_mapTransferID.try_emplace(id, transfer).second) {
        throw std::invalid_argument("An item with the same key has already been added. Key: " + IntText(id));
      }
      if (prevId >= id) TCFC::TERRO("id 要升序 : " + IntText(id));

      std::string text;
      load.GetStringByName(column, text);
      if (bTrans) TransText(text);
      auto [it, inserted] = m_mapString.try_emplace(id, std::move(text));
      if (!inserted) {
        throw std::invalid_argument("An item with the same key has already been added. Key: " + IntText(id));
      }
      prevId = id;
      prevText = it->second;
    }
  } catch (...) {
    // A failed load leaves no half table behind.
    m_mapString.clear();
    m_mapTransferID.clear();
    throw;
  }
  m_bLoadString = true;
  return true;
}

// The limit ends circular transfers. With 1 to 2, 2 to 3 and 3 to 4, id 1 yields 4, and the
// warning appears even though 4 leads nowhere further; with 1 and 2 pointing at each other, id 1
// yields 2.
int TBLStringData::GetTransferID(int nID, int nTimes) const {
  if (nTimes >= 3) {
    TCFC::TWARNING("重复 GetTransferID " + IntText(nID));
    return nID;
  }
  auto it = m_mapTransferID.find(nID);
  if (it == m_mapTransferID.end()) return nID;
  return GetTransferID(it->second, nTimes + 1);
}

std::string TBLStringData::GetString(int nID) const {
  // The final id decides: a transfer to an id without text gives "", even when nID has a text of
  // its own.
  const int id = GetTransferID(nID, 0);
  auto it = m_mapString.find(id);
  if (it != m_mapString.end()) return it->second;
  TCFC::TWARNING("GetString: " + IntText(id));
  return std::string();
}

}  // namespace hybrid
