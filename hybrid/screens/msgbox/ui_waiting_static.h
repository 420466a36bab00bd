// CUIWaiting_Static: the waiting indicator (a dimming background, an
// input-blocking mask and a spinner that appears after a delay).
//
// A component of the splash scene, found there by Inst(); it stores itself
// and hides when created. Visible = true shows the background and the mask
// at once and restarts two routines: CoRotationAct shows the spinner after
// one second and turns it 5 degrees a frame; CoOverTime hides the indicator
// once m_fDefTime seconds (10 by default) have passed in waits of 0.1 s.
// Showing it again restarts both.
//
// Under the audit modes Andaroid and IOS showing it changes nothing. Hiding
// is always done: an indicator shown before the audit mode was known would
// otherwise keep its mask over the screen for ever. Each change is raised
// on ScreenEvents::onWaiting. Main thread only.
#pragma once

#include <string>

#include "host/core/component.h"
#include "host/core/game_object.h"
#include "host/routine/routine.h"
#include "host/ui/ui_camera.h"
#include "host/ui/ui_label.h"
#include "hybrid/foundation/singletons/inst_accessors.h"

namespace hybrid {

class CUIWaiting_Static : public host::Component, public FoundComponentInst<CUIWaiting_Static> {
  HOST_COMPONENT(CUIWaiting_Static, host::Component)

 public:
  // Seconds before the spinner shows, and its turn per step in degrees.
  static constexpr double kSpinnerDelaySeconds = 1.0;
  static constexpr float kSpinnerStepDegrees = 5.0f;

  host::WeakRef<host::ui::UILabel> m_labelTitle;
  host::WeakRef<host::ui::UIBoxCollider> m_boxMask;
  host::WeakRef<host::GameObject> m_goBG;
  host::WeakRef<host::GameObject> m_goRotation;
  float m_fDefTime = 10;

  bool Visible() const;
  void Visible(bool value);
  std::string Title() const;
  void Title(const std::string& value);
  void OnPreVisible(bool bForward);
  // The spinner's current angle in degrees.
  float SpinnerAngle() const { return m_fAngle; }

  void Awake() override;
  void OnDestroy() override;
  void Fields(host::FieldVisitor& f) override;

 private:
  host::Routine CoRotationAct();
  host::Routine CoOverTime();
  host::Coroutine m_coRotation;
  host::Coroutine m_coOverTime;
  float m_fAngle = 0;
};

}  // namespace hybrid
