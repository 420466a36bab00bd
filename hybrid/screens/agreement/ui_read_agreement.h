// CUIReadAgreement: the user-agreement consent screen (title, scrolling
// text, accept and decline, links to the two documents, and a confirmation
// of a decline).
//
// Opened by the hot-update code through CUISplash::ShowReadAgreement. Show
// stores the two callbacks and fills the texts from the start-up strings
// (screen 10013 and 10014, confirmation 10019 and 10020). Accept calls the
// accept callback, records the agreement in the common configuration
// (CConfigSplit, saved at once) and hides the screen. Decline opens the
// confirmation: its OK calls the decline callback and hides both, its cancel
// only hides the confirmation. The areas of m_vUseAgreement and
// m_vPrivacyPolicy open the document screen (CUIReadAgreementSub) with the
// terms (10015, 10016) or the privacy policy (10017, 10018) and hide this
// one. Texts from the string table are shown as label text: their markup is
// read as data (colours, link marks), never run. Main thread only.
#pragma once

#include <vector>

#include "host/core/component.h"
#include "host/core/game_object.h"
#include "host/ui/ui_button.h"
#include "host/ui/ui_label.h"
#include "host/ui/ui_scroll_view.h"
#include "hybrid/screens/screen_events.h"

namespace hybrid {

enum class EM_UserAgreementType { Invalid = 0, UseAgreement = 1, PrivacyPolicy = 2 };

class CUIReadAgreement : public host::Component {
  HOST_COMPONENT(CUIReadAgreement, host::Component)

 public:
  static constexpr int kTitleTextId = 10013, kDescTextId = 10014;
  static constexpr int kUseAgreementTitleId = 10015, kUseAgreementTextId = 10016;
  static constexpr int kPrivacyTitleId = 10017, kPrivacyTextId = 10018;
  static constexpr int kMsgTitleTextId = 10019, kMsgDescTextId = 10020;

  host::WeakRef<host::ui::UILabel> m_labTitle;
  host::WeakRef<host::ui::UILabel> m_labDesc;
  host::WeakRef<host::ui::UIScrollView> m_plDesc;
  host::WeakRef<host::ui::UIButton> m_btnOk;
  host::WeakRef<host::ui::UIButton> m_btnCancel;
  std::vector<host::WeakRef<host::ui::UIButton>> m_vUseAgreement;
  std::vector<host::WeakRef<host::ui::UIButton>> m_vPrivacyPolicy;
  host::WeakRef<host::GameObject> m_goMsgBox;
  host::WeakRef<host::ui::UILabel> m_labMsgTitle;
  host::WeakRef<host::ui::UILabel> m_labMsgDesc;
  host::WeakRef<host::ui::UIButton> m_btnMsgOK;
  host::WeakRef<host::ui::UIButton> m_btnMsgCancel;
  DGOnScreenButton m_dgOnBtnOK;
  DGOnScreenButton m_dgOnBtnCancel;

  void Show(DGOnScreenButton dgOnBtnOK, DGOnScreenButton dgOnBtnCancel);

  void OnClick_OK(host::GameObject* go);
  void OnClick_Cancel(host::GameObject* go);
  void OnClick_MsgOK(host::GameObject* go);
  void OnClick_MsgCancel(host::GameObject* go);
  void OnClick_UseAgreement(host::GameObject* go);
  void OnClick_PrivacyPolicy(host::GameObject* go);

  void Awake() override;
  void Fields(host::FieldVisitor& f) override;

 private:
  void OpenDocument(EM_UserAgreementType emType, int titleId, int textId);
};

}  // namespace hybrid
