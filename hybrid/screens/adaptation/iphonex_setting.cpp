/*
 * Takes the starting value of the anchor-shrink flag from Config_HybridPre's m_bModelX, and lets
 * it be flipped by hand with the new value logged.
 */
#include "hybrid/screens/adaptation/iphonex_setting.h"

#include <string>

#include "host/platform/log.h"
#include "hybrid/channel/config/config_hybrid_pre.h"

namespace hybrid {

void CLogicIPhoneXSetting::PreInit() { m_bIsOpenUIAnchorShrink = Config_HybridPre::Inst()->m_bModelX; }

void CLogicIPhoneXSetting::SwitchOpenUIAnchorShrink() {
  m_bIsOpenUIAnchorShrink = !m_bIsOpenUIAnchorShrink;
  host::Debug::Log(std::string("SwitchIPhoneXAnchorShrink -> ") + (m_bIsOpenUIAnchorShrink ? "True" : "False"));
}

}  // namespace hybrid
