/*
 * Compares before storing, so the anchor switch is called only when the flag really changes.
 */
#include "hybrid/channel/config/config_hybrid_pre.h"

#include "hybrid/screens/adaptation/iphonex_setting.h"

namespace hybrid {

void Config_HybridPre::ModelX(bool value) {
  if (m_bModelX == value) return;
  m_bModelX = value;
  CLogicIPhoneXSetting::Inst()->SetOpenUIAnchorShrink(value);
}

}  // namespace hybrid
