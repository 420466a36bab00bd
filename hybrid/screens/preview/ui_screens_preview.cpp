/*
 * Turns the component's fields into calls on the splash facade. Awake sets the audit mode, which
 * the waiting indicator consults when shown; Start then makes the calls in a fixed order, from the
 * loading screen to the indicator, the message box and the agreement screens. Fields left empty or
 * negative skip their call.
 */
#include "hybrid/screens/preview/ui_screens_preview.h"

#include "hybrid/channel/config/config_hybrid_pre.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/text_enum.h"
#include "hybrid/screens/splash/ui_splash.h"
#include "hybrid/tables/file_middle/path_transforms.h"
#include "hybrid/tables/strings/tbl_info_base_static.h"

namespace hybrid {

void CUIScreensPreview::Fields(host::FieldVisitor& f) {
  f("m_strAuditMode", m_strAuditMode);
  f("m_bAuditModeFileOver", m_bAuditModeFileOver);
  f("m_bStartShow", m_bStartShow);
  f("m_bShowLP", m_bShowLP);
  f("m_strTitle", m_strTitle);
  f("m_strDetail", m_strDetail);
  f("m_fProgress", m_fProgress);
  f("m_bWaiting", m_bWaiting);
  f("m_strWaitTitle", m_strWaitTitle);
  f("m_bMessageBox", m_bMessageBox);
  f("m_strMsgTitle", m_strMsgTitle);
  f("m_strMsgDesc", m_strMsgDesc);
  f("m_strMsgOK", m_strMsgOK);
  f("m_nMsgForm", m_nMsgForm);
  f("m_bAgreement", m_bAgreement);
  f("m_nAgreementDoc", m_nAgreementDoc);
}

void CUIScreensPreview::Awake() {
  // Text that names no mode gives an empty result, which is warned about and replaced by Custom.
  const auto mode = TryParseEnum<TCFC::EM_AuditMode>(m_strAuditMode);
  if (!mode) TCFC::TWARNING("CUIScreensPreview: unknown audit mode " + m_strAuditMode + "; Custom is used");
  TCFC::SetAtuditMode(mode.value_or(TCFC::EM_AuditMode::Custom));
}

void CUIScreensPreview::Start() {
  CUISplash* splash = CUISplash::Inst();
  // Without a splash none of the fields below is applied, the audit-file flag included.
  if (splash == nullptr) {
    TCFC::TWARNING("CUIScreensPreview: the scene has no CUISplash");
    return;
  }
  // Only ever sets the flag; a false field leaves it as it was.
  if (m_bAuditModeFileOver) Config_HybridPre::Inst()->AtuditModeFileOver = true;
  if (m_bStartShow) splash->StartShow(nullptr);
  splash->ShowLP(m_bShowLP);
  if (!m_strTitle.empty()) splash->SetTitle(m_strTitle);
  // Zero counts as a given progress. With 0.5 both detail and value go to SetProgress, even an
  // empty detail; with -1 a non-empty detail goes to SetDetail alone.
  if (m_fProgress >= 0)
    splash->SetProgress(m_strDetail, m_fProgress);
  else if (!m_strDetail.empty())
    splash->SetDetail(m_strDetail);
  if (!m_strWaitTitle.empty()) splash->SetWaitTitle(m_strWaitTitle);
  if (m_bWaiting) splash->SetWaiting(true);
  // Null callbacks are passed, so the preview attaches no action to the buttons.
  if (m_bMessageBox) splash->MessageBox(m_strMsgTitle, m_strMsgDesc, m_strMsgOK, m_nMsgForm, 0, nullptr, nullptr);
  if (m_bAgreement) splash->ShowReadAgreement(nullptr, nullptr);
  // Other numbers, the default 0 included, open no document. One flag picks type, title and text,
  // which keeps the three matched.
  if (m_nAgreementDoc == 1 || m_nAgreementDoc == 2) {
    auto* strings = CTBLInfo_BaseStatic::Inst();
    const bool privacy = m_nAgreementDoc == 2;
    splash->ShowReadAgreementSub(
        privacy ? EM_UserAgreementType::PrivacyPolicy : EM_UserAgreementType::UseAgreement,
        strings->GetString(privacy ? CUIReadAgreement::kPrivacyTitleId : CUIReadAgreement::kUseAgreementTitleId),
        strings->GetString(privacy ? CUIReadAgreement::kPrivacyTextId : CUIReadAgreement::kUseAgreementTextId));
  }
}

}  // namespace hybrid
