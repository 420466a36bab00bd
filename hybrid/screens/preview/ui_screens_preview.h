// CUIScreensPreview: puts a splash scene into a chosen state for people who
// make the scene (the hybrid-screens tool, screenshots in tests).
//
// Placed in a scene document beside the start-up screens, it plays the part
// of the start-up states: in its Start it may mark the audit-mode request as
// ended, start the splash sequence and call the splash facade with the
// values of its fields (title, detail and progress, the waiting indicator, a
// message box, the agreement screens). Its fields are meant to be set per run, for example with
// hybrid-screens --set CUIScreensPreview.m_strMsgTitle=... . It never runs in
// the start-up flow (the flow's scenes do not carry it). Main thread only.
#pragma once

#include <string>

#include "host/core/component.h"

namespace hybrid {

class CUIScreensPreview : public host::Component {
  HOST_COMPONENT(CUIScreensPreview, host::Component)

 public:
  // "Custom", "Andaroid" or "IOS": the audit mode the preview runs under.
  std::string m_strAuditMode = "Custom";
  bool m_bAuditModeFileOver = true;
  bool m_bStartShow = true;
  bool m_bShowLP = true;
  std::string m_strTitle;
  std::string m_strDetail;
  // Below 0: SetProgress is not called.
  float m_fProgress = -1;
  bool m_bWaiting = false;
  std::string m_strWaitTitle;
  bool m_bMessageBox = false;
  std::string m_strMsgTitle;
  std::string m_strMsgDesc;
  std::string m_strMsgOK;
  int m_nMsgForm = 3;
  // Opens the consent screen; with m_nAgreementDoc 1 (terms) or 2 (privacy
  // policy) the document screen instead, with the start-up strings' texts.
  bool m_bAgreement = false;
  int m_nAgreementDoc = 0;

  void Awake() override;
  void Start() override;
  void Fields(host::FieldVisitor& f) override;
};

}  // namespace hybrid
