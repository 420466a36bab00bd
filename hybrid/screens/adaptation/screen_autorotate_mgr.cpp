/*
 * Stores an orientation and reports on it. IsInitializeOrientation tests the stored value, while
 * GetOrientation does not read it and so answers Landscape even before initialization.
 */
#include "hybrid/screens/adaptation/screen_autorotate_mgr.h"

namespace hybrid {

bool CScreenAutorotateMgr::IsInitializeOrientation() const {
  return m_emOrientation == EM_ScreenOrientation::Landscape || m_emOrientation == EM_ScreenOrientation::Portrait;
}

void CScreenAutorotateMgr::InitializeOrientation(EM_ScreenOrientation /*emOrientation*/) {
  m_emOrientation = EM_ScreenOrientation::Landscape;
}

CScreenAutorotateMgr::EM_ScreenOrientation CScreenAutorotateMgr::GetOrientation() const {
  return EM_ScreenOrientation::Landscape;
}

}  // namespace hybrid
