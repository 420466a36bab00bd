/*
 * Fills and queries the three string tables; a load reads the column of the language set at that
 * moment, so SetLanguage has to come first, and changing it later leaves loaded tables as they
 * are.
 */
#include "hybrid/tables/strings/tbl_info_base.h"

namespace hybrid {

bool CTBLInfo_Base::LoadTblStatic(std::string_view strPath) {
  return m_stringData[0].LoadString(strPath, false, m_eLanguage, true);
}

bool CTBLInfo_Base::LoadUIStatic(std::string_view strPath) {
  return m_stringData[1].LoadString(strPath, false, m_eLanguage, true);
}

bool CTBLInfo_Base::LoadString(std::string_view strPath) {
  return m_stringData[2].LoadString(strPath, true, m_eLanguage, true);
}

bool CTBLInfo_Base::IsLoadString(int emType) const {
  if (emType < 0 || emType >= static_cast<int>(m_stringData.size())) return false;
  return m_stringData[static_cast<std::size_t>(emType)].IsLoadString();
}

}  // namespace hybrid
