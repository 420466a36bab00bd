/*
 * Runs the start-up splash as coroutines and passes title, progress, waiting and dialog calls on
 * to the screens that show them. Awake starts the maker splash and StartShow the main sequence;
 * the two meet through m_bQZTSplash and m_bQZTSplashMissing, so either may be ready first. Images
 * are fetched by CoLoadGameTexture_WWW, which leaves the widget as it was on failure, and
 * WaitForImage bounds the time spent on one that is absent. The facade methods look up their
 * target screen on each call, because it may not be in the scene.
 */
#include "hybrid/screens/splash/ui_splash.h"

#include <fstream>
#include <iterator>
#include <span>

#include "host/core/engine.h"
#include "host/platform/log.h"
#include "hybrid/channel/config/config_hybrid_pre.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/text_number_format.h"
#include "hybrid/foundation/text_utf16.h"
#include "hybrid/screens/agreement/ui_read_agreement_sub.h"
#include "hybrid/screens/msgbox/ui_msgbox_static.h"
#include "hybrid/screens/msgbox/ui_waiting_static.h"
#include "hybrid/screens/screen_bind.h"
#include "hybrid/screens/splash/app_game_texture.h"
#include "hybrid/screens/splash/stream_image.h"
#include "hybrid/screens/splash/ui_loading_static.h"
#include "hybrid/tables/file_middle/path_transforms.h"
#include "hybrid/tables/strings/tbl_info_base_static.h"
#include "hybrid/update/paths/cres_path.h"

namespace hybrid {

namespace {

// A widget that is gone counts as holding no image, so callers that want to skip a missing widget
// test IsAlive as well.
bool HoldsImage(const host::WeakRef<host::ui::UITexture>& ui) {
  auto t = ui.Get();
  return t && t->mainTexture != nullptr;
}

bool ProgressBlockedByAudit() {
  const TCFC::EM_AuditMode mode = TCFC::AtuditMode();
  return mode == TCFC::EM_AuditMode::Andaroid || mode == TCFC::EM_AuditMode::IOS;
}

}  // namespace

void CUISplash::Fields(host::FieldVisitor& f) {
  f("m_goActives", m_goActives);
  f("g_Splash", g_Splash);
  f("m_textureSplash", m_textureSplash);
  f("m_fSplashTime", m_fSplashTime);
  f("g_ef", g_ef);
  f("m_textureEF", m_textureEF);
  f("m_fEFTime", m_fEFTime);
  f("m_textureLoading", m_textureLoading);
  f("g_chooseDemo", g_chooseDemo);
  f("btnDemo", btnDemo);
  f("btnLogin", btnLogin);
  f("m_goQZTSplash", m_goQZTSplash);
  f("m_textureQZTSplash", m_textureQZTSplash);
  f("m_cUIReadAgreement", m_cUIReadAgreement);
  f("m_cUIReadAgreementSub", m_cUIReadAgreementSub);
  f("m_fImageWaitTime", m_fImageWaitTime);
}

void CUISplash::Awake() {
  StoreIfEmpty(this);
  for (auto& go : m_goActives)
    if (auto g = go.Get()) g->SetActive(true);
  screen_bind::BindClick(btnDemo.Get().get(), this, &CUISplash::OnClickDemo);
  screen_bind::BindClick(btnLogin.Get().get(), this, &CUISplash::OnClickLogin);
  if (auto chooser = g_chooseDemo.Get()) chooser->SetActive(false);
  TCK::CHECK(m_textureSplash.IsAlive(), "CUISplash: m_textureSplash is not set");
  TCK::CHECK(m_textureEF.IsAlive(), "CUISplash: m_textureEF is not set");
  TCK::CHECK(m_textureLoading.IsAlive(), "CUISplash: m_textureLoading is not set");
  // The lambda captures nothing and looks the splash up when it is called. The string store can
  // therefore keep it after this component is gone, and titles set then are simply dropped.
  CTBLInfo_BaseStatic::s_dgSplashTitles = [](const std::string& strTitle, const std::string& strWaitingTitle) {
    if (CUISplash* splash = CUISplash::Inst()) {
      splash->SetTitle(strTitle);
      splash->SetWaitTitle(strWaitingTitle);
    }
  };
  StartCoroutine(PlayQZTSplash());
}

void CUISplash::OnDestroy() { CheckedDestroy(this); }

host::Routine CUISplash::PlayQZTSplash() {
  if (!m_goQZTSplash.IsAlive()) {
    // A separate flag from m_bQZTSplash, because this routine ends here without waiting for the
    // audit mode; Play does that wait itself when it sees the flag.
    m_bQZTSplashMissing = true;
    TCFC::TWARNING("CUISplash: the scene has no maker splash (m_goQZTSplash); the splash goes on once the audit "
                   "mode is known");
    co_return;
  }
  co_yield CoLoadGameTexture_WWW(m_textureQZTSplash, kMakerSplashPath);
  // Activated only after the load has ended, so the picture is in place when the object appears. A
  // failed load does not prevent this.
  if (auto go = m_goQZTSplash.Get()) go->SetActive(true);
  while (!Config_HybridPre::Inst()->AtuditModeFileOver) co_yield nullptr;
  // Set last, since Play goes on to replace the maker splash once it sees this flag.
  m_bQZTSplash = true;
}

void CUISplash::StartShow(DGOnScreenButton dg) {
  m_dgPlayOver = std::move(dg);
  StartCoroutine(Play());
}

host::Routine CUISplash::Play() {
  // The loop that follows has two ways out: the maker splash has finished, or it is missing and
  // the audit-mode request is over.
  co_yield host::WaitForEndOfFrame();
  while (!m_bQZTSplash && !(m_bQZTSplashMissing && Config_HybridPre::Inst()->AtuditModeFileOver)) co_yield nullptr;

  // True from the start because the load below is awaited in place, so it has ended, with or
  // without an image, before the value is read. WaitForImage then gives up at its first check
  // instead of using up m_fImageWaitTime.
  bool loadingLoadEnded = true;
  if (m_textureLoading.IsAlive() && !HoldsImage(m_textureLoading)) {
    co_yield CoLoadGameTexture_WWW(m_textureLoading, LoadingBGPath());
  }
  // Hidden only now, so that the maker splash covers the time the loading background takes to
  // load.
  if (auto go = m_goQZTSplash.Get()) go->SetActive(false);

  // This sequence does not load the second logo. It is shown only if its widget already holds an
  // image, otherwise the whole step and its delay are skipped.
  if (auto ef = g_ef.Get(); ef && HoldsImage(m_textureEF)) {
    ef->SetActive(true);
    co_yield host::WaitForSeconds(m_fEFTime);
    // A scene without the loading widget counts as arrived, so it gives no warning.
    co_yield WaitForImage([this] { return !m_textureLoading.IsAlive() || HoldsImage(m_textureLoading); },
                          [loadingLoadEnded] { return loadingLoadEnded; }, LoadingBGPath());
    // Looked up again, because the object may have been destroyed during the waits above.
    if (auto g = g_ef.Get()) g->SetActive(false);
  }

  if (CUILoading_Static* loading = CUILoading_Static::Inst()) loading->Visible(true);
  CAppGameTexture* textures = CAppGameTexture::Inst();
  textures->LoadLoginTexture(LoginBGPath(), EM_GameTexture::LoginBG);
  // The login images are loaded by CAppGameTexture, not by a routine awaited here, so both its
  // success flag and its end are polled each frame.
  co_yield WaitForImage([] { return CAppGameTexture::Inst()->m_bLoadLoginBG; },
                        [] { return CAppGameTexture::Inst()->LoadEnded(EM_GameTexture::LoginBG); }, LoginBGPath());

  textures = CAppGameTexture::Inst();
  textures->LoadLoginTexture(LoginLogoPath(), EM_GameTexture::LoginLogo);
  if (!textures->m_bLoadLoginLogo) {
    co_yield WaitForImage([] { return CAppGameTexture::Inst()->m_bLoadLoginLogo; },
                          [] { return CAppGameTexture::Inst()->LoadEnded(EM_GameTexture::LoginLogo); },
                          LoginLogoPath());
  }

  // Set before the callback, so that code run by it already sees PlayOver() as true.
  m_bPlayOver = true;
  if (m_dgPlayOver) m_dgPlayOver(std::any());
}

// The arguments are taken by value because the routine lives on across frames, after the caller's
// temporaries are gone.
host::Routine CUISplash::WaitForImage(std::function<bool()> arrived, std::function<bool()> ended, std::string what) {
  const double start = host::Time::realtimeSinceStartupAsDouble();
  while (!arrived()) {
    // Tested after arrived(), so a load that ended with an image is not reported as failed.
    if (ended()) {
      TCFC::TWARNING("CUISplash: the image " + what + " could not be loaded; the splash goes on without it");
      co_return;
    }
    // With the default of 5 seconds and a start at 12.0, the routine gives up on the first frame
    // whose clock reads 17.0 or later. Real time is used, so the limit does not depend on the
    // game's own time.
    if (host::Time::realtimeSinceStartupAsDouble() - start >= m_fImageWaitTime) {
      TCFC::TWARNING("CUISplash: the image " + what + " did not arrive within " + ToInvariantString(m_fImageWaitTime) +
                     " seconds; the splash goes on without it");
      co_return;
    }
    co_yield nullptr;
  }
}

// Holds the widget weakly, since it may be destroyed while the fetch is running; the image is then
// not assigned.
host::Routine CUISplash::CoLoadGameTexture_WWW(host::WeakRef<host::ui::UITexture> ui, std::string strPathFile) {
  // Shared with the fetch routine, which fills it in while this one is suspended.
  auto result = std::make_shared<StreamImageResult>();
  co_yield FetchStreamImage(strPathFile, result);
  TCFC::LOG("CoLoadSplash_WWW:" + result->url);
  // On failure the widget keeps whatever image it had, and callers find out by looking at the
  // widget.
  if (result->LogFailure()) co_return;
  if (auto t = ui.Get()) t->mainTexture = result->texture;
  TCFC::LOG("CoLoadSplash_WWW:Suc");
}

void CUISplash::SetTitle(const std::string& strTitle) {
  if (CUILoading_Static* loading = CUILoading_Static::Inst()) loading->Title(strTitle);
}

void CUISplash::SetWaitTitle(const std::string& strTitle) {
  if (CUIWaiting_Static* waiting = CUIWaiting_Static::Inst()) waiting->Title(strTitle);
}

void CUISplash::SetDetail(const std::string& strDetail) {
  if (CUILoading_Static* loading = CUILoading_Static::Inst()) loading->Detail(strDetail);
}

void CUISplash::SetProgress(const std::string& strValue, float fValue) {
  // Returns before anything is touched, so under these modes the detail text stays as it was too,
  // not just the bar.
  if (ProgressBlockedByAudit()) return;
  CUILoading_Static* loading = CUILoading_Static::Inst();
  if (loading == nullptr) return;
  loading->Detail(strValue);
  loading->Percent(fValue);
  // Zero or less hides the bar and leaves the text. Going from 0 to 0.25, listeners first get 0.25
  // with the bar hidden, from Percent, and then 0.25 with it shown, from this call.
  loading->ShowProgress(fValue > 0);
}

void CUISplash::SetWaiting(bool bWaiting) {
  if (CUIWaiting_Static* waiting = CUIWaiting_Static::Inst()) waiting->Visible(bWaiting);
}

void CUISplash::ShowLP(bool bShow) {
  if (CUILoading_Static* loading = CUILoading_Static::Inst()) loading->ShowLP(bShow);
}

void CUISplash::MessageBox(const std::string& strTitle, const std::string& strDesc, const std::string& strBtnOK,
                           int nForm, int, DGOnScreenButton dgOnBtnOK, DGOnScreenButton dgOnBtnCancel,
                           const std::string& strBtnCancel) {
  CUIMsgBox_Static* box = CUIMsgBox_Static::Inst();
  if (box == nullptr) {
    // Neither callback is called in this case, so a caller that waits for an answer gets none.
    TCFC::TERRO("CUISplash.MessageBox: the scene has no message box");
    return;
  }
  box->Show(strTitle, strDesc, strBtnOK, nForm, std::move(dgOnBtnOK), std::move(dgOnBtnCancel), strBtnCancel);
}

void CUISplash::ShowReadAgreement(DGOnScreenButton dgOnBtnOK, DGOnScreenButton dgOnBtnCancel) {
  auto screen = m_cUIReadAgreement.Get();
  if (!screen) {
    TCFC::TERRO("CUISplash.ShowReadAgreement: the scene has no agreement screen");
    return;
  }
  screen->gameObject()->SetActive(true);
  screen->Show(std::move(dgOnBtnOK), std::move(dgOnBtnCancel));
}

void CUISplash::ShowReadAgreementSub(EM_UserAgreementType emType, const std::string& strTitle,
                                     const std::string& strDesc) {
  // Done before the screen is looked up, so the length is logged even when the screen is missing.
  host::Debug::Log(ToInvariantString(Utf16Length(strDesc)));
  auto screen = m_cUIReadAgreementSub.Get();
  if (!screen) {
    TCFC::TERRO("CUISplash.ShowReadAgreementSub: the scene has no agreement document screen");
    return;
  }
  screen->gameObject()->SetActive(true);
  screen->SetContent(emType, strTitle, strDesc);
}

std::string CUISplash::SplashPath() const {
  TCFC::LOG("SplashPath:GameTexture/splash.png");
  return "GameTexture/splash.png";
}

void CUISplash::PlaySplash() { StartCoroutine(CoPlaySplash()); }

host::Routine CUISplash::CoPlaySplash() {
  // Without the splash object the routine ends here and m_bSplash stays false.
  if (!g_Splash.IsAlive()) co_return;
  co_yield CoLoadGameTexture_WWW(m_textureSplash, SplashPath());
  if (auto g = g_Splash.Get()) g->SetActive(true);
  bool efLoadEnded = true;
  // Loads the second logo while the splash is already on screen. The display time below starts
  // only afterwards, so a load of 0.5 seconds and the default m_fSplashTime of 1.5 keep the splash
  // up for about 2 seconds.
  if (m_textureEF.IsAlive() && !HoldsImage(m_textureEF)) co_yield CoLoadGameTexture_WWW(m_textureEF, kEFPath);
  co_yield host::WaitForSeconds(m_fSplashTime);
  co_yield WaitForImage([this] { return !m_textureEF.IsAlive() || HoldsImage(m_textureEF); },
                        [efLoadEnded] { return efLoadEnded; }, kEFPath);
  if (auto g = g_Splash.Get()) g->SetActive(false);
  m_bSplash = true;
}

// Reads and decodes the whole file before returning, so the calling thread is held up for that
// long. The result tells whether the image was decoded: it is true even if the widget is gone and
// nothing was assigned.
bool CUISplash::LoadTextureNow(const host::WeakRef<host::ui::UITexture>& ui, const std::string& strPathFile) {
  const std::string path = CResPath::GetStream_LocalPath(strPathFile);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    host::Debug::Log(" : cannot read " + strPathFile);
    return false;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string why;
  auto texture = host::Texture2D::FromPNG(std::span(bytes.data(), bytes.size()), strPathFile, &why);
  if (!texture) {
    host::Debug::Log(" : " + why);
    return false;
  }
  if (auto t = ui.Get()) t->mainTexture = texture;
  return true;
}

bool CUISplash::LoadSplashTexture() { return LoadTextureNow(m_textureSplash, "GameTexture/splash.png"); }
bool CUISplash::LoadEFTexture() { return LoadTextureNow(m_textureEF, kEFPath); }
bool CUISplash::LoadLoadingTexture() { return LoadTextureNow(m_textureLoading, LoadingBGPath()); }

}  // namespace hybrid
