/*
 * Switches the waiting indicator on and off. Visible is the way in: it applies the audit rule,
 * switches the object and hands over to OnPreVisible, which resets the parts and restarts the two
 * routines. The time-out routine hides through Visible too, so that change is also reported.
 */
#include "hybrid/screens/msgbox/ui_waiting_static.h"

#include "host/core/math.h"
#include "hybrid/screens/screen_events.h"
#include "hybrid/tables/file_middle/path_transforms.h"

namespace hybrid {

namespace {
bool ShowingBlockedByAudit() {
  const TCFC::EM_AuditMode mode = TCFC::AtuditMode();
  return mode == TCFC::EM_AuditMode::Andaroid || mode == TCFC::EM_AuditMode::IOS;
}
}  // namespace

void CUIWaiting_Static::Fields(host::FieldVisitor& f) {
  f("m_labelTitle", m_labelTitle);
  f("m_boxMask", m_boxMask);
  f("m_goBG", m_goBG);
  f("m_goRotation", m_goRotation);
  f("m_fDefTime", m_fDefTime);
}

void CUIWaiting_Static::Awake() {
  StoreIfEmpty(this);
  // Hidden from the start, whatever the audit mode; nothing has been shown,
  // so nothing is raised.
  gameObject()->SetActive(false);
  // With false this starts no routine; it leaves the background and mask on under the hidden
  // object and the spinner off.
  OnPreVisible(false);
}

void CUIWaiting_Static::OnDestroy() { CheckedDestroy(this); }

bool CUIWaiting_Static::Visible() const { return gameObject() != nullptr && gameObject()->activeInHierarchy(); }

void CUIWaiting_Static::Visible(bool value) {
  if (value && ShowingBlockedByAudit()) return;
  if (gameObject() == nullptr) return;
  // Compares the object's own switch, so showing it twice restarts the routines but raises one
  // event.
  const bool was = gameObject()->activeSelf();
  gameObject()->SetActive(value);
  // Must follow SetActive, because OnPreVisible starts the routines only when the object is active
  // in the hierarchy.
  OnPreVisible(value);
  if (was != value) ScreenEvents::onWaiting().Invoke(value);
}

std::string CUIWaiting_Static::Title() const {
  auto label = m_labelTitle.Get();
  return label ? label->text : std::string();
}

void CUIWaiting_Static::Title(const std::string& value) {
  if (auto label = m_labelTitle.Get()) label->text = value;
  ScreenEvents::onWaitTitle().Invoke(value);
}

void CUIWaiting_Static::OnPreVisible(bool bForward) {
  if (auto bg = m_goBG.Get()) bg->SetActive(true);
  if (auto mask = m_boxMask.Get()) {
    mask->SetEnabled(true);
    mask->gameObject()->SetActive(true);
  }
  if (auto spinner = m_goRotation.Get()) spinner->SetActive(false);
  // Without these stops, a second show would leave two routines turning the same angle, and the
  // earlier time-out would cut the new wait short.
  StopCoroutine(m_coRotation);
  StopCoroutine(m_coOverTime);
  m_coRotation = {};
  m_coOverTime = {};
  if (bForward && gameObject()->activeInHierarchy()) {
    m_coRotation = StartCoroutine(CoRotationAct());
    m_coOverTime = StartCoroutine(CoOverTime());
  }
}

host::Routine CUIWaiting_Static::CoRotationAct() {
  co_yield host::WaitForSeconds(kSpinnerDelaySeconds);
  auto spinner = m_goRotation.Get();
  if (spinner) spinner->SetActive(true);
  m_fAngle = 0;
  // Has no end of its own; OnPreVisible stops it. At 5 degrees a step, 72 steps make a full turn.
  while (true) {
    co_yield host::WaitForSeconds(0.001);
    m_fAngle += kSpinnerStepDegrees;
    if (auto s = m_goRotation.Get()) s->transform().localRotation = host::Quaternion::Euler(0, 0, m_fAngle);
  }
}

host::Routine CUIWaiting_Static::CoOverTime() {
  // Read once, so a changed m_fDefTime counts from the next show.
  const float fLimit = m_fDefTime;
  float fElapsed = 0;
  while (true) {
    co_yield host::WaitForSeconds(0.1);
    // Adds a fixed 0.1 for each wait instead of measuring time. With a limit of 0.25 the sums 0.1
    // and 0.2 pass and 0.3 hides the indicator.
    fElapsed += 0.1f;
    if (fLimit < fElapsed) {
      Visible(false);
      co_return;
    }
  }
}

}  // namespace hybrid
