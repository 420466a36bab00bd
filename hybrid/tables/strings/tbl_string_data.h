// TBLStringData: one string table, text id to text, read in one language.
//
// The table file has the columns "ID" (ascending ids above 0), the optional
// "ID_Transfer" (an id whose text this id borrows) and one text column per
// language, "String_" + the language's value name; only the asked language's
// column is read. The file is walked with CTBLLoader_Base's streaming walk
// after the language file substitution (and, with bArea, the audit-mode and
// package-name folders).
//
// A loaded table refuses to load again until SetIsLoadString(false).
// Lookups only read the maps and may run on any thread once loading is
// complete; loading is main-thread work.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "hybrid/tables/strings/em_language.h"

namespace hybrid {

class TBLStringData {
 public:
  // False (and nothing changes) when already loaded or when the walk cannot
  // be opened. An id not above 0 fails a check; a repeated id or transfer
  // throws std::invalid_argument; either leaves the table empty and not
  // loaded. bTrans removes every '"' and turns every "|" into a line feed.
  bool LoadString(std::string_view strPath, bool bTrans, EM_Language emLanguage, bool bArea);

  // The text of the id after up to three transfers; "" with the warning
  // "GetString: " + id when there is none.
  std::string GetString(int nID) const;
  // The id reached by following transfers from nID, nTimes steps made so far
  // (at most three in all, then the warning "重复 GetTransferID " + id).
  int GetTransferID(int nID, int nTimes) const;

  bool IsLoadString() const { return m_bLoadString; }
  void SetIsLoadString(bool bValue) { m_bLoadString = bValue; }

  // Number of texts held (tests, tools).
  std::size_t Count() const { return m_mapString.size(); }

 private:
  std::unordered_map<int, std::string> m_mapString;
  std::unordered_map<int, int> m_mapTransferID;
  bool m_bLoadString = false;
};

}  // namespace hybrid
