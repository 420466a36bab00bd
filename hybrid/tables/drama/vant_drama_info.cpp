/*
 * Looks up entries of a scenario record by index and returns null when there is none.
 */
#include "hybrid/tables/drama/vant_drama_info.h"

namespace hybrid {

// The first id for an index creates its list, so a list that GetCargoPreview finds holds at least
// one id.
void ST_CargoPreview::AddCargoPreview(int idx, int idCargo) { m_mPreview[idx].push_back(idCargo); }

const std::vector<int>* ST_CargoPreview::GetCargoPreview(int idx) const {
  auto it = m_mPreview.find(idx);
  return it == m_mPreview.end() ? nullptr : &it->second;
}

const ST_vANTDramaNewHero* ST_VANTDramaInfo::GetVANTDramaNewHero(int idx) const {
  if (idx < 0 || idx >= GetNewHeroCount()) return nullptr;
  return &m_lstNewHero[static_cast<std::size_t>(idx)];
}

const ST_vANTDramaNewFun* ST_VANTDramaInfo::GetVANTDramaNewFun(int idx) const {
  if (idx < 0 || idx >= GetNewFunCount()) return nullptr;
  return &m_lstNewFun[static_cast<std::size_t>(idx)];
}

}  // namespace hybrid
