// CUILoading_Static: the loading screen's title, detail text and progress bar.
//
// A component of the splash scene, found there by Inst() (it stores itself
// when created and sets Percent to 0). The start-up states drive it through
// the splash facade (CUISplash::SetTitle, SetDetail, SetProgress, ShowLP);
// game code may call it directly. Every change is raised on ScreenEvents.
//
// Visible is the component's object being active. ShowProgress shows or
// hides the progress bar's object; ShowLP the bar, the detail label and the
// title label together. The detail label is optional: Detail still stores
// the text without it. Main thread only.
#pragma once

#include <string>

#include "host/core/component.h"
#include "host/ui/ui_label.h"
#include "host/ui/ui_progress_bar.h"
#include "hybrid/foundation/singletons/inst_accessors.h"

namespace hybrid {

class CUILoading_Static : public host::Component, public FoundComponentInst<CUILoading_Static> {
  HOST_COMPONENT(CUILoading_Static, host::Component)

 public:
  host::WeakRef<host::ui::UILabel> m_labelTitle;
  host::WeakRef<host::ui::UILabel> m_labelDetail;
  host::WeakRef<host::ui::UIProgressBar> m_pbPercent01;
  std::string m_strDetail;
  float m_fPercent = 0;

  bool Visible() const;
  void Visible(bool value);
  std::string Title() const;
  void Title(const std::string& value);
  const std::string& Detail() const { return m_strDetail; }
  void Detail(const std::string& value);
  float Percent() const { return m_fPercent; }
  void Percent(float value);
  // Whether the progress bar's object is shown.
  bool ProgressShown() const;
  void ShowProgress(bool bShow);
  void ShowLP(bool bShow);
  void OnPreVisible(bool) {}

  void Awake() override;
  void OnDestroy() override;
  void Fields(host::FieldVisitor& f) override;

 private:
  void RaiseProgress() const;
};

}  // namespace hybrid
