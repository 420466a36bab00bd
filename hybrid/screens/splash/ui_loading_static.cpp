/*
 * Keeps the loading screen's widgets and the listeners on ScreenEvents in step. A setter writes to
 * its widget if that is still there and then raises its event, so listeners hear of a change even
 * when the scene lacks the widget. Detail text and percentage are also kept in fields, while the
 * title lives in its label alone. Changes to the bar's value or visibility go through
 * RaiseProgress, which sends the stored value with the bar's current state.
 */
#include "hybrid/screens/splash/ui_loading_static.h"

#include "host/core/game_object.h"
#include "hybrid/screens/screen_events.h"

namespace hybrid {

namespace {
void SetObjectActive(host::Component* c, bool on) {
  if (c != nullptr && c->gameObject() != nullptr) c->gameObject()->SetActive(on);
}
}  // namespace

void CUILoading_Static::Awake() {
  StoreIfEmpty(this);
  Percent(0);
}

void CUILoading_Static::OnDestroy() { CheckedDestroy(this); }

void CUILoading_Static::Fields(host::FieldVisitor& f) {
  f("m_labelTitle", m_labelTitle);
  f("m_labelDetail", m_labelDetail);
  f("m_pbPercent01", m_pbPercent01);
}

bool CUILoading_Static::Visible() const { return gameObject() != nullptr && gameObject()->activeInHierarchy(); }

void CUILoading_Static::Visible(bool value) {
  if (gameObject() == nullptr) return;
  // Read before SetActive, so that setting the same value twice raises no second event.
  const bool was = gameObject()->activeSelf();
  gameObject()->SetActive(value);
  if (was != value) ScreenEvents::onLoadingVisible().Invoke(value);
}

std::string CUILoading_Static::Title() const {
  auto label = m_labelTitle.Get();
  return label ? label->text : std::string();
}

void CUILoading_Static::Title(const std::string& value) {
  if (auto label = m_labelTitle.Get()) label->text = value;
  ScreenEvents::onTitle().Invoke(value);
}

void CUILoading_Static::Detail(const std::string& value) {
  if (auto label = m_labelDetail.Get()) label->text = value;
  m_strDetail = value;
  ScreenEvents::onDetail().Invoke(value);
}

void CUILoading_Static::Percent(float value) {
  if (auto bar = m_pbPercent01.Get()) bar->SetValue(value);
  m_fPercent = value;
  RaiseProgress();
}

bool CUILoading_Static::ProgressShown() const {
  auto bar = m_pbPercent01.Get();
  // activeSelf is the bar's own flag, so this can be true while a parent object is hidden.
  return bar && bar->gameObject()->activeSelf();
}

void CUILoading_Static::ShowProgress(bool bShow) {
  SetObjectActive(m_pbPercent01.Get().get(), bShow);
  RaiseProgress();
}

void CUILoading_Static::ShowLP(bool bShow) {
  SetObjectActive(m_pbPercent01.Get().get(), bShow);
  SetObjectActive(m_labelDetail.Get().get(), bShow);
  SetObjectActive(m_labelTitle.Get().get(), bShow);
  // Raised once, after all three objects have been switched.
  RaiseProgress();
}

void CUILoading_Static::RaiseProgress() const { ScreenEvents::onProgress().Invoke(m_fPercent, ProgressShown()); }

}  // namespace hybrid
