// Config_HybridPre: run-time flags shared by the start-up screens.
//
// A plain lazy singleton (Inst(); Destroy() forgets it). AtuditModeFileOver
// is set when the audit-mode file request has ended (the splash waits for
// it); MultiPlay is set when the logo state is entered. ModelX, the
// tall-screen model, is copied into the notch-screen anchor switch
// (CLogicIPhoneXSetting) whenever it changes. Main thread only.
#pragma once

#include "hybrid/foundation/singletons/inst_accessors.h"

namespace hybrid {

class Config_HybridPre : public LazyInst<Config_HybridPre> {
 public:
  // Drag threshold of the start-up screens, in pixels.
  static constexpr float DragThresholdValue = 23.0f;

  Config_HybridPre() = default;
  Config_HybridPre(const Config_HybridPre&) = delete;
  Config_HybridPre& operator=(const Config_HybridPre&) = delete;

  static void Destroy() { ResetInst(); }

  bool ModelX() const { return m_bModelX; }
  // A different value is stored and copied into
  // CLogicIPhoneXSetting::SetOpenUIAnchorShrink; the same value does nothing.
  void ModelX(bool value);

  bool AtuditModeFileOver = false;
  bool MultiPlay = false;

  bool m_bModelX = false;
};

}  // namespace hybrid
