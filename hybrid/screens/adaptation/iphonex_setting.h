// CLogicIPhoneXSetting: the notch-screen anchor switch of the game's screens.
//
// A logic singleton (CLogicSingleton, released with the others by
// CAutoSingleton::AutoFree). When made it takes the tall-screen flag of
// Config_HybridPre (ModelX); afterwards Config_HybridPre copies every change
// of that flag here. The game's widgets read IsOpenUIAnchorShrink() to shrink
// their anchors away from the notch. Main thread only.
#pragma once

#include "hybrid/foundation/singletons/logic_singleton.h"

namespace hybrid {

class CLogicIPhoneXSetting : public CLogicSingleton<CLogicIPhoneXSetting> {
 public:
  CLogicIPhoneXSetting() = default;

  bool IsOpenUIAnchorShrink() const { return m_bIsOpenUIAnchorShrink; }
  void SetOpenUIAnchorShrink(bool bOpen) { m_bIsOpenUIAnchorShrink = bOpen; }
  // Toggles the switch and writes "SwitchIPhoneXAnchorShrink -> True" (or
  // "False") to the host console.
  void SwitchOpenUIAnchorShrink();

  bool m_bIsOpenUIAnchorShrink = false;

 protected:
  void PreInit() override;
};

}  // namespace hybrid
