// CUISplash: the splash sequence and the facade of the start-up screens.
//
// A component of the splash scene, found there by Inst(). When created it
// activates m_goActives, hides the demo chooser, checks that the three
// texture widgets are set, offers itself the titles the string store sets
// (CTBLInfo_BaseStatic::s_dgSplashTitles) and starts the maker splash:
// "GameTexture/splash-Common.png" on m_goQZTSplash, kept on screen until
// the audit-mode request has ended (Config_HybridPre::AtuditModeFileOver).
//
// StartShow(dg) runs the sequence: wait for the maker splash; load the
// loading background when its widget is empty; hide the maker splash; show
// the second logo for m_fEFTime seconds when the scene carries its image;
// show the loading screen; load the login background and logo
// (CAppGameTexture); call dg with null.
//
// An image that does not arrive never stops the sequence: every wait for an
// image ends when its load has ended without one, and at the latest after
// m_fImageWaitTime seconds of real time, with a warning naming the image.
// A scene without a maker splash goes on once the audit-mode request has
// ended.
//
// The facade: the start-up states set the loading screen's title, detail
// and progress, the waiting indicator and message boxes through
// Inst()->SetTitle(...), SetProgress(...), SetWaiting(...), MessageBox(...).
// Under the audit modes Andaroid and IOS, SetProgress changes nothing.
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "host/core/component.h"
#include "host/core/game_object.h"
#include "host/routine/routine.h"
#include "host/ui/ui_button.h"
#include "host/ui/ui_texture.h"
#include "hybrid/foundation/singletons/inst_accessors.h"
#include "hybrid/screens/agreement/ui_read_agreement.h"
#include "hybrid/screens/screen_events.h"

namespace hybrid {

class CUIReadAgreementSub;

class CUISplash : public host::Component, public FoundComponentInst<CUISplash> {
  HOST_COMPONENT(CUISplash, host::Component)

 public:
  static constexpr const char* kMakerSplashPath = "GameTexture/splash-Common.png";
  static constexpr const char* kEFPath = "GameTexture/ef.png";

  std::vector<host::WeakRef<host::GameObject>> m_goActives;
  host::WeakRef<host::GameObject> g_Splash;
  host::WeakRef<host::ui::UITexture> m_textureSplash;
  float m_fSplashTime = 1.5f;
  host::WeakRef<host::GameObject> g_ef;
  host::WeakRef<host::ui::UITexture> m_textureEF;
  float m_fEFTime = 1.5f;
  host::WeakRef<host::ui::UITexture> m_textureLoading;
  host::WeakRef<host::GameObject> g_chooseDemo;
  host::WeakRef<host::ui::UIButton> btnDemo;
  host::WeakRef<host::ui::UIButton> btnLogin;
  host::WeakRef<host::GameObject> m_goQZTSplash;
  host::WeakRef<host::ui::UITexture> m_textureQZTSplash;
  host::WeakRef<CUIReadAgreement> m_cUIReadAgreement;
  host::WeakRef<CUIReadAgreementSub> m_cUIReadAgreementSub;
  // The longest wait for an image that has not arrived, in seconds of real
  // time (set with the scene).
  float m_fImageWaitTime = 5.0f;

  bool m_bSplash = false;
  DGOnScreenButton m_dgPlayOver;
  bool m_bQZTSplash = false;

  void StartShow(DGOnScreenButton dg);
  void SetTitle(const std::string& strTitle);
  void SetWaitTitle(const std::string& strTitle);
  void SetDetail(const std::string& strDetail);
  void SetProgress(const std::string& strValue, float fValue);
  void SetWaiting(bool bWaiting);
  void ShowLP(bool bShow);
  // n and strBtnCancel are not used: the cancel label is always string
  // 10007.
  void MessageBox(const std::string& strTitle, const std::string& strDesc, const std::string& strBtnOK, int nForm,
                  int n, DGOnScreenButton dgOnBtnOK, DGOnScreenButton dgOnBtnCancel,
                  const std::string& strBtnCancel = {});
  void ShowReadAgreement(DGOnScreenButton dgOnBtnOK, DGOnScreenButton dgOnBtnCancel);
  // Writes the length of strDesc (UTF-16 units) to the console.
  void ShowReadAgreementSub(EM_UserAgreementType emType, const std::string& strTitle, const std::string& strDesc);
  void ShowChoose() {}
  void OnClickDemo(host::GameObject*) {}
  void OnClickLogin(host::GameObject*) {}

  // Writes "SplashPath:GameTexture/splash.png" to the log file.
  std::string SplashPath() const;
  std::string LoadingBGPath() const { return "GameTexture/loading.png"; }
  static std::string LoginBGPath() { return "GameTexture/loginbg.png"; }
  static std::string LoginLogoPath() { return "GameTexture/login_logo.png"; }

  // The alternative sequence (not started by the start-up flow).
  void PlaySplash();
  // Synchronous loads of the three images onto their widgets (not used by
  // the start-up flow); false when the image could not be read.
  bool LoadSplashTexture();
  bool LoadEFTexture();
  bool LoadLoadingTexture();

  // The sequence has run to its end (m_dgPlayOver called).
  bool PlayOver() const { return m_bPlayOver; }

  void Awake() override;
  void OnDestroy() override;
  void Fields(host::FieldVisitor& f) override;

 private:
  host::Routine PlayQZTSplash();
  host::Routine Play();
  host::Routine CoPlaySplash();
  host::Routine CoLoadGameTexture_WWW(host::WeakRef<host::ui::UITexture> ui, std::string strPathFile);
  // Waits frame by frame until `arrived`, or until `ended` says no image is
  // coming, or m_fImageWaitTime has passed; warns when it gave up.
  host::Routine WaitForImage(std::function<bool()> arrived, std::function<bool()> ended, std::string what);
  bool LoadTextureNow(const host::WeakRef<host::ui::UITexture>& ui, const std::string& strPathFile);

  bool m_bQZTSplashMissing = false;
  bool m_bPlayOver = false;
};

}  // namespace hybrid
