// CTBLInfo_Base: the game code's string stores. Three string tables, each
// read in the store's current Language with the audit-mode and package-name
// folders applied: 0 the table texts (which the "_StringID" companion
// columns of the table loaders read), 1 the interface texts, 2 the general
// strings (read with the text transform, TBLStringData::LoadString).
//
// One instance (Inst, made on first use; Destroy drops it). Main thread for
// loading; lookups may run on any thread once loading is complete.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "hybrid/foundation/singletons/inst_accessors.h"
#include "hybrid/tables/strings/em_language.h"
#include "hybrid/tables/strings/tbl_string_data.h"

namespace hybrid {

class CTBLInfo_Base : public LazyInst<CTBLInfo_Base> {
 public:
  CTBLInfo_Base() = default;
  CTBLInfo_Base(const CTBLInfo_Base&) = delete;
  CTBLInfo_Base& operator=(const CTBLInfo_Base&) = delete;

  static void Destroy() { ResetInst(); }

  EM_Language Language() const { return m_eLanguage; }
  void SetLanguage(EM_Language value) { m_eLanguage = value; }
  int FontOffset() const { return m_nFontOffset; }
  void SetFontOffset(int value) { m_nFontOffset = value; }
  bool IsIORT() const { return m_bIsIORT; }
  void SetIsIORT(bool value) { m_bIsIORT = value; }

  bool LoadTblStatic(std::string_view strPath);  // table 0
  bool LoadUIStatic(std::string_view strPath);   // table 1
  bool LoadString(std::string_view strPath);     // table 2, text transform on

  std::string GetStringForTblStatic(int nID) const { return m_stringData[0].GetString(nID); }
  std::string GetStringForUIStatic(int nID) const { return m_stringData[1].GetString(nID); }
  // nPlatform is ignored.
  std::string GetString(int nID, int /*nPlatform*/ = 0) const { return m_stringData[2].GetString(nID); }

  // The loaded flag of table emType (0 to 2); false for any other number.
  bool IsLoadString(int emType) const;

  // The table itself (0 to 2), e.g. to clear its loaded flag before a reload.
  TBLStringData& StringData(int emType) { return m_stringData.at(static_cast<std::size_t>(emType)); }

 private:
  EM_Language m_eLanguage = EM_Language::Initialize;
  int m_nFontOffset = 0;
  bool m_bIsIORT = false;
  std::array<TBLStringData, 3> m_stringData;
};

}  // namespace hybrid
