/*
 * Connects the consent screen's buttons to its two callbacks, the saved configuration and the
 * document screen. Awake wires the clicks, and Show must supply callbacks and texts before a click
 * can report anything to the caller. Show does not activate the object; that is left to the
 * caller. The callbacks stay stored while the screen is hidden, so it can come back from a
 * document without another Show.
 */
#include "hybrid/screens/agreement/ui_read_agreement.h"

#include <utility>

#include "hybrid/channel/config/config_split.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/screens/screen_bind.h"
#include "hybrid/screens/splash/ui_splash.h"
#include "hybrid/tables/strings/tbl_info_base_static.h"

namespace hybrid {

namespace {
std::string Text(int id) { return CTBLInfo_BaseStatic::Inst()->GetString(id); }
void SetText(const host::WeakRef<host::ui::UILabel>& label, const std::string& text) {
  // A label that is not set or is gone is skipped, so a scene may lack some of them.
  if (auto l = label.Get()) l->text = text;
}
void SetActive(const host::WeakRef<host::GameObject>& go, bool on) {
  if (auto g = go.Get()) g->SetActive(on);
}
}  // namespace

void CUIReadAgreement::Fields(host::FieldVisitor& f) {
  f("m_labTitle", m_labTitle);
  f("m_labDesc", m_labDesc);
  f("m_plDesc", m_plDesc);
  f("m_btnOk", m_btnOk);
  f("m_btnCancel", m_btnCancel);
  f("m_vUseAgreement", m_vUseAgreement);
  f("m_vPrivacyPolicy", m_vPrivacyPolicy);
  f("m_goMsgBox", m_goMsgBox);
  f("m_labMsgTitle", m_labMsgTitle);
  f("m_labMsgDesc", m_labMsgDesc);
  f("m_btnMsgOK", m_btnMsgOK);
  f("m_btnMsgCancel", m_btnMsgCancel);
}

void CUIReadAgreement::Awake() {
  using screen_bind::ReplaceClick;
  ReplaceClick(m_btnOk.Get().get(), this, &CUIReadAgreement::OnClick_OK);
  ReplaceClick(m_btnCancel.Get().get(), this, &CUIReadAgreement::OnClick_Cancel);
  ReplaceClick(m_btnMsgOK.Get().get(), this, &CUIReadAgreement::OnClick_MsgOK);
  ReplaceClick(m_btnMsgCancel.Get().get(), this, &CUIReadAgreement::OnClick_MsgCancel);
  // Each text may have several clickable areas, and all areas of one list share a handler.
  for (auto& area : m_vUseAgreement) ReplaceClick(area.Get().get(), this, &CUIReadAgreement::OnClick_UseAgreement);
  for (auto& area : m_vPrivacyPolicy) ReplaceClick(area.Get().get(), this, &CUIReadAgreement::OnClick_PrivacyPolicy);
}

void CUIReadAgreement::Show(DGOnScreenButton dgOnBtnOK, DGOnScreenButton dgOnBtnCancel) {
  m_dgOnBtnOK = std::move(dgOnBtnOK);
  m_dgOnBtnCancel = std::move(dgOnBtnCancel);
  SetText(m_labMsgTitle, Text(kMsgTitleTextId));
  SetText(m_labMsgDesc, Text(kMsgDescTextId));
  SetText(m_labTitle, Text(kTitleTextId));
  SetText(m_labDesc, Text(kDescTextId));
  if (auto view = m_plDesc.Get()) {
    // The text has just changed, so the old bounds must be dropped before the view is put back at
    // its start.
    view->InvalidateBounds();
    view->ResetPosition();
  }
}

void CUIReadAgreement::OnClick_OK(host::GameObject*) {
  // The callback runs before the agreement is recorded, so it cannot rely on the flag being set or
  // saved yet.
  if (m_dgOnBtnOK) m_dgOnBtnOK(std::any());
  CConfigSplit* config = CConfigSplit::Inst();
  config->IsReadAgreement(true);
  config->SaveConfig_Common(false);
  gameObject()->SetActive(false);
}

// The decline callback waits for the confirmation, so a mistaken press can still be taken back.
void CUIReadAgreement::OnClick_Cancel(host::GameObject*) { SetActive(m_goMsgBox, true); }

void CUIReadAgreement::OnClick_MsgOK(host::GameObject*) {
  if (m_dgOnBtnCancel) m_dgOnBtnCancel(std::any());
  // The box is switched off on its own as well, or it would still be open when the screen is next
  // activated.
  SetActive(m_goMsgBox, false);
  gameObject()->SetActive(false);
}

void CUIReadAgreement::OnClick_MsgCancel(host::GameObject*) { SetActive(m_goMsgBox, false); }

void CUIReadAgreement::OnClick_UseAgreement(host::GameObject*) {
  OpenDocument(EM_UserAgreementType::UseAgreement, kUseAgreementTitleId, kUseAgreementTextId);
}

void CUIReadAgreement::OnClick_PrivacyPolicy(host::GameObject*) {
  OpenDocument(EM_UserAgreementType::PrivacyPolicy, kPrivacyTitleId, kPrivacyTextId);
}

void CUIReadAgreement::OpenDocument(EM_UserAgreementType emType, int titleId, int textId) {
  if (CUISplash* splash = CUISplash::Inst())
    splash->ShowReadAgreementSub(emType, Text(titleId), Text(textId));
  else
    TCFC::TWARNING("CUIReadAgreement: no splash facade to open the document screen");
  // The screen is hidden and not destroyed: the document screen's OK activates it again.
  gameObject()->SetActive(false);
}

}  // namespace hybrid
