// The demo's main game module (Game): the hot-update entry object's
// component and the game's own start-up states for slots 2 to 4.
//
// The entry object "LoadResSetIInitState" carries CDemoGameEntry. When it
// starts it fills the demo, login and game slots of the application core
// and leaves the version-check state; the states then run:
//   demo   shows a short scene (its title names the version of this code)
//          and moves on to the login slot after kDemoSeconds;
//   login  shows the login background and logo that the splash kept
//          (CAppGameTexture) and leaves after kLoginSeconds; a game started
//          from the QQ game hall first waits for the hall's answer (below);
//   game   the game state; it never leaves.
// The entry also starts the game-hall link (QQGameMgr::Start), which reads
// the game's command line: started from the hall (port=, id=, key=,
// pfkey=) the game connects to the hall's local WebSocket, and the login
// waits until the hall's first message has come or the link has ended, at
// most kHallAnswerLimit of real time (the link runs in real time on a
// thread of its own, also when the frames do not).
// DEMO_CODE_VERSION is the version of the build this module was made for,
// so a run that updated the resources visibly runs the updated code.
#include <chrono>
#include <memory>
#include <string>

#include "host/core/component.h"
#include "host/core/engine.h"
#include "host/ui/ui_texture.h"
#include "hybrid/channel/hall/qq_game_mgr.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/screens/splash/app_game_texture.h"
#include "hybrid/screens/splash/ui_splash.h"
#include "hybrid/startup/app_core.h"

#ifndef DEMO_CODE_VERSION
#define DEMO_CODE_VERSION "dev"
#endif

namespace demo_game {

namespace {

constexpr double kDemoSeconds = 1.0;
constexpr double kLoginSeconds = 1.0;
constexpr std::chrono::seconds kHallAnswerLimit{10};

// Set by the first message of the game hall.
bool g_hallAnswered = false;

// The game-hall link is up or coming up and the hall has said nothing yet.
bool AwaitingHall() {
  if (g_hallAnswered || !hybrid::QQGameMgr::HasInst()) return false;
  const hybrid::QQGameMgr* hall = hybrid::QQGameMgr::Inst();
  return hall->webSocket && !hall->webSocket->HasEnded();
}

void Title(const std::string& text) {
  if (hybrid::CUISplash* splash = hybrid::CUISplash::Inst()) splash->SetTitle(text);
}

double Now() { return host::Time::realtimeSinceStartupAsDouble(); }

}  // namespace

class CDemoState_Demo final : public hybrid::IInitState {
 public:
  void EnterState() override {
    IInitState::EnterState();
    m_fStart = Now();
    Title(std::string("Demo - game code ") + DEMO_CODE_VERSION);
    hybrid::TCFC::TINFO(std::string("Game: the demo state of game code ") + DEMO_CODE_VERSION);
  }
  void Update() override {
    if (!IsLeave() && Now() - m_fStart >= kDemoSeconds) {
      if (hybrid::CAppCore* core = hybrid::CAppCore::Inst()) core->QuitDemo();
    }
  }
  const char* StateClassName() const override { return "CDemoState_Demo"; }

 private:
  double m_fStart = 0;
};

class CDemoState_Login final : public hybrid::IInitState {
 public:
  void EnterState() override {
    IInitState::EnterState();
    m_fStart = Now();
    m_hallWaitEnd = std::chrono::steady_clock::now() + kHallAnswerLimit;
    Title("Login");
    if (hybrid::CUISplash* splash = hybrid::CUISplash::Inst()) splash->ShowLP(false);
    Title("Login");
    // The login background kept by the splash, on the loading screen's
    // background.
    if (hybrid::CAppGameTexture* kept = hybrid::CAppGameTexture::Inst()) {
      auto bg = kept->GetGameTexture(hybrid::EM_GameTexture::LoginBG);
      hybrid::CUISplash* splash = hybrid::CUISplash::Inst();
      if (bg && splash) {
        if (auto widget = splash->m_textureLoading.Get()) widget->mainTexture = bg;
      }
    }
  }
  void Update() override {
    if (IsLeave() || Now() - m_fStart < kLoginSeconds) return;
    if (AwaitingHall() && std::chrono::steady_clock::now() < m_hallWaitEnd) return;
    LeaveState();
  }
  const char* StateClassName() const override { return "CDemoState_Login"; }

 private:
  double m_fStart = 0;
  std::chrono::steady_clock::time_point m_hallWaitEnd;
};

class CDemoState_Game final : public hybrid::IInitState {
 public:
  void EnterState() override {
    IInitState::EnterState();
    Title(std::string("Game - game code ") + DEMO_CODE_VERSION);
  }
  // The game state never leaves.
  void LeaveState() override {}
  const char* StateClassName() const override { return "CDemoState_Game"; }
};

class CDemoGameEntry : public host::Component {
  HOST_COMPONENT(CDemoGameEntry, host::Component)

 public:
  void Start() override {
    hybrid::CAppCore* core = hybrid::CAppCore::Inst();
    if (core == nullptr) {
      hybrid::TCFC::TERRO("CDemoGameEntry: no application core");
      return;
    }
    // The game-hall link, for a game the hall started.
    hybrid::QQGameMgr* hall = hybrid::QQGameMgr::Inst();
    hall->dgWebSocketCallBack = [](const std::string&) { g_hallAnswered = true; };
    hall->Start();
    core->SetIInitState(static_cast<int>(hybrid::EM_GameState::emState_Demo), std::make_shared<CDemoState_Demo>());
    core->SetIInitState(static_cast<int>(hybrid::EM_GameState::emState_Login), std::make_shared<CDemoState_Login>());
    core->SetIInitState(static_cast<int>(hybrid::EM_GameState::emState_Game), std::make_shared<CDemoState_Game>());
    core->LeaveState_Hybrid();
  }
};

}  // namespace demo_game
