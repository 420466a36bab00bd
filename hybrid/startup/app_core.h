// CAppCore: the application core. A component of the splash scene that
// prepares the local folders, owns the start-up state machine (five
// IInitState slots), drives it once per frame, gates its first transition on
// the start-up web requests, relays routines for code without a component of
// its own, and offers the entry points through which the hot-update code
// takes over.
//
// Created: stores itself as the live core, survives scene changes, keeps the
// screen awake, copies _Area_ to TCFC::_EmIssuArea, links itself to the
// channel and the common configuration, and adds the own bundle loader
// ("ABLoadResource") and the update manager ("ABUpdateManager") by type name
// when those types are registered.
//
// First frame (Start): 30 frames per second; the external storage check;
// InitDir; the state array with the logo state entered; the common
// configuration; the network wait. Every frame after (Update): the frame
// driver, which advances a slot only when the current state has left and the
// audit-mode request has ended; errors of a state are reported with
// TCK::TERRO and the next frame tries again. A slot that is empty, or a move
// past slot 4, is not entered: the driver stays on the current slot and
// writes one warning.
//
// Start-up web requests (app_core_web.cpp): the optional address web service,
// then the audit-mode file "AtuditMode.txt". The web service's shared
// constant is the deployment setting "webServiceKey" (never logged). Both
// requests, like every wait the core makes on outside input, end after a
// bounded time with a log line.
//
// Main thread.
#pragma once

#include <any>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/core/component.h"
#include "host/routine/routine.h"
#include "hybrid/channel/version/channel_links.h"
#include "hybrid/startup/init_state.h"
#include "hybrid/tables/file_middle/path_transforms.h"

namespace hybrid {

class CAppCore : public host::Component, public IChannelAppCore {
  HOST_COMPONENT(CAppCore, host::Component)

 public:
  enum class EMGetUrl : int { NetError = 0, Limit = 1, Suc = 2 };
  using OnGet_URL = std::function<void(EMGetUrl, const std::optional<std::string>&, const std::optional<std::string>&)>;

  // Network wait: at most this many waits of kNetWaitStep seconds.
  static constexpr int kNetWaitCount = 50;
  static constexpr double kNetWaitStep = 0.1;
  // The audit-mode and web-service requests give up after this much real time.
  static constexpr double kRequestTimeoutSeconds = 10.0;
  // A movie that cannot be played is a full-screen wait of at most this long,
  // ended early by a touch (CancelMovie).
  static constexpr double kMovieWaitSeconds = 5.0;
  static constexpr const char* kMovieFile = "kaichang.mp4";
  static constexpr const char* kDefaultDevAddress = "127.0.0.1:8080";

  CAppCore() = default;
  ~CAppCore() override;

  // ---- Fields set with the scene -------------------------------------------
  std::string _APPVERTION_ = "0.00.00.00";
  std::string _NOTICEURL_ = kDefaultDevAddress;
  std::string _VERCONFIGURL_ = kDefaultDevAddress;
  std::string _UPDATEINIURL_ = kDefaultDevAddress;
  bool _PUBLISH_ = false;
  int _LANGUAGE_ = 0;
  int _FONTSIZEOFFSET_ = 0;
  std::string _REGISTURL = "127.0.0.1:2016";
  TCFC::EMIssuArea _Area_ = TCFC::EMIssuArea::Null;
  bool _URLFROMWEB_ = false;
  std::string _WebServiceURL_ = "127.0.0.1:80";
  std::string _OnlyPararm;

  // ---- Run-time fields --------------------------------------------------------
  EM_GameState m_emCurState = EM_GameState::emState_Logo;
  std::array<std::shared_ptr<IInitState>, kInitStateSlots> m_arrInitState{};
  bool m_bInitSuc = false;
  bool m_bAtuditModeFileOver = false;
  std::optional<host::Coroutine> m_itCoUrl;

  // ---- Component ------------------------------------------------------------------
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;
  void Fields(host::FieldVisitor& f) override;

  // ---- Entry points ---------------------------------------------------------------
  static CAppCore* Inst();
  void SetIInitState(int state, std::shared_ptr<IInitState> initState);
  IInitState* GetIInitState(int state) const;
  void LeaveState_Hybrid();
  void StartDemo();
  void StartLogin();
  void QuitDemo();
  void ForceLoginStateWithOutEnter();
  bool IsDemo() const { return m_emCurState == EM_GameState::emState_Demo; }
  static bool IsInDemo();
  bool AtuditModeFileOver() const { return m_bAtuditModeFileOver; }

  // Static addresses of the live core (a CheckError without one), except
  // APPVERSION_ which answers null then.
  static std::string NOTICEURL_();
  static std::string UPDATEINIURL_();
  static std::string REGISTURL();
  static std::string WebServiceURL();
  static bool PUBLISHAPP();
  static std::optional<std::string> APPVERSION_();

  static std::optional<host::Coroutine> _StartCoroutine(host::Routine routine);
  static void _StopCoroutine(host::Coroutine routine);
  std::optional<host::Coroutine> OnStartCoroutine(host::Routine routine);
  void OnStopCoroutine(host::Coroutine routine);

  void ForceQuit(const std::any& obj);
  void OnAgreement(const std::any& obj);
  void OnNetNotReachable(const std::any& obj);
  void PlayMovie(std::function<void()> dlgFinish);
  // A touch during the movie wait.
  void CancelMovie() { m_bMovieCancel = true; }
  bool MoviePlaying() const { return m_itMovie.has_value(); }
  void InitGameCompoent();
  bool InitDir();

  // ---- Start-up web requests ------------------------------------------------------
  void URLConnect();
  void GetURL(OnGet_URL dlg);
  void OnUrlGet(EMGetUrl emError, const std::optional<std::string>& strUrl_Ver,
                const std::optional<std::string>& strUrl_Notice);
  host::Routine DownLoadAtuditModeFile(std::function<void(const std::optional<std::string>&)> dgCheckOver);
  void dgDownLoadAtuditModeFileOver(const std::optional<std::string>& obj);
  void UpLoadCPSRegisterLog() {}
  // The signature text's MD5 for the web service (the constant is not logged).
  static std::string WebServiceSignature(const std::string& packageName, int platform, const std::string& onlyParam,
                                         const std::string& sharedConstant);
  // The deployment's shared constant of the web service.
  static std::string WebServiceKey();

  // ---- IChannelAppCore ------------------------------------------------------------
  std::optional<std::string> APPVERSION() const override { return _APPVERTION_; }
  std::string NOTICEURL() const override { return _NOTICEURL_; }
  std::string VERCONFIGURL() const override { return _VERCONFIGURL_; }
  std::string UPDATEINIURL() const override { return _UPDATEINIURL_; }
  void SetNOTICEURL(std::string value) override { _NOTICEURL_ = std::move(value); }
  void SetVERCONFIGURL(std::string value) override { _VERCONFIGURL_ = std::move(value); }
  void SetUPDATEINIURL(std::string value) override { _UPDATEINIURL_ = std::move(value); }

  // Observers of the state machine (the player's events): a slot entered
  // with its state's class name.
  static inline std::function<void(EM_GameState, const char*)> s_dgStateEntered;

  // The fatal message box (storage failure): title 3, text 25, OK 22, quit.
  void ShowFatalMessageBox();

 private:
  void InitGameState();
  void EnterSlot(EM_GameState state);
  void StartNetWait();
  host::Routine CoNetWait();
  host::Routine CoGetURL(OnGet_URL dlg);
  host::Routine CoPlayMovie(std::function<void()> dlgFinish);
  void FrameDriver();

  std::optional<host::Coroutine> m_itNetWait;
  std::optional<host::Coroutine> m_itMovie;
  bool m_bMovieCancel = false;
  bool m_bWarnedEmptySlot = false;
};

}  // namespace hybrid
