/*
 * Starts the application and drives its start-up states frame by frame. Awake puts the core into a
 * process-wide slot and hands out functions through which other modules reach its settings; Start
 * then prepares the folders, enters the first state and begins waiting for the network. From then
 * on Update runs the current state and moves to the next slot when that state wants to leave and
 * the audit-mode flag is set. Later slots are filled through SetIInitState, and some methods
 * change the state directly. The network wait and the movie keep their coroutine handles in
 * members, so a new start can stop a running one.
 */
#include "hybrid/startup/app_core.h"

#include <exception>
#include <filesystem>
#include <utility>

#include "host/core/engine.h"
#include "host/core/game_object.h"
#include "host/platform/application.h"
#include "host/platform/log.h"
#include "host/ui/ui_camera.h"
#include "host/ui/ui_panel.h"
#include "host/ui/ui_root.h"
#include "host/ui/ui_widget.h"
#include "hybrid/channel/config/config_split.h"
#include "hybrid/channel/sdk/common_sdk.h"
#include "hybrid/channel/version/base_channel_hybrid_pre.h"
#include "hybrid/foundation/log/log_file.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/singletons/process_slot.h"
#include "hybrid/startup/game_state_split.h"
#include "hybrid/startup/init_state_check_ver.h"
#include "hybrid/startup/init_state_logo.h"
#include "hybrid/startup/startup_links.h"
#include "hybrid/tables/strings/tbl_info_base_static.h"
#include "hybrid/update/paths/app_path.h"

namespace hybrid {

namespace {

// An empty type used only as a key, so that this slot is not shared with another one of the same
// value type.
struct CoreSlotOwner {};

// The slot is weak: it finds the core but does not keep it alive.
std::weak_ptr<CAppCore>& CoreSlot() { return detail::ProcessSlot<std::weak_ptr<CAppCore>, CoreSlotOwner>(); }

std::string Str(int id) { return CTBLInfo_BaseStatic::Inst()->GetString(id); }

// The default argument is evaluated at the call site, so a failed check names the accessor that
// needed the core and not this helper.
CAppCore& LiveCore(const std::source_location& loc = std::source_location::current()) {
  CAppCore* core = CAppCore::Inst();
  TCK::CHECK(core != nullptr, "no application core", loc);
  return *core;
}

}  // namespace

const char* GameStateName(EM_GameState state) {
  switch (state) {
    case EM_GameState::emState_Logo: return "Logo";
    case EM_GameState::emState_CheckVer: return "CheckVer";
    case EM_GameState::emState_Demo: return "Demo";
    case EM_GameState::emState_Login: return "Login";
    case EM_GameState::emState_Game: return "Game";
    case EM_GameState::emState_End: return "End";
  }
  // Reached for a number cast to the enum that matches no case.
  return "?";
}

CAppCore::~CAppCore() = default;

CAppCore* CAppCore::Inst() {
  auto p = CoreSlot().lock();
  // The pointer can still lock after the engine has destroyed the object, as long as someone holds
  // a reference, so IsAlive is asked too. The raw pointer returned does not extend the core's
  // life.
  return (p && host::Object::IsAlive(p.get())) ? p.get() : nullptr;
}

void CAppCore::Fields(host::FieldVisitor& f) {
  f("_APPVERTION_", _APPVERTION_);
  f("_NOTICEURL_", _NOTICEURL_);
  f("_VERCONFIGURL_", _VERCONFIGURL_);
  f("_UPDATEINIURL_", _UPDATEINIURL_);
  f("_PUBLISH_", _PUBLISH_);
  f("_LANGUAGE_", _LANGUAGE_);
  f("_FONTSIZEOFFSET_", _FONTSIZEOFFSET_);
  f("_REGISTURL", _REGISTURL);
  // The enum passes through an int for the visitor and is copied back only when reading; on
  // writing, the member stays untouched.
  int area = static_cast<int>(_Area_);
  f("_Area_", area);
  if (f.Reading()) _Area_ = static_cast<TCFC::EMIssuArea>(area);
  f("_URLFROMWEB_", _URLFROMWEB_);
  f("_WebServiceURL_", _WebServiceURL_);
  f("_OnlyPararm", _OnlyPararm);
}

void CAppCore::Awake() {
  // Comes first, so that Inst() already finds this core for the functions set below.
  CoreSlot() = std::static_pointer_cast<CAppCore>(shared_from_this());
  host::Engine::Current().DontDestroyOnLoad(gameObject());
  host::Application::SetSleepTimeout(host::SleepTimeout::NeverSleep);
  TCFC::_EmIssuArea = _Area_;

  // This function and the two below capture nothing and go through Inst(). They may outlive the
  // core, and then answer null or nullopt.
  ChannelAppCoreLink::Set([]() -> IChannelAppCore* { return CAppCore::Inst(); });
  CConfigSplit::s_dgCoreSettings = []() -> std::optional<CConfigSplit::CoreSettings> {
    CAppCore* core = CAppCore::Inst();
    if (core == nullptr) return std::nullopt;
    return CConfigSplit::CoreSettings{static_cast<EM_Language>(core->_LANGUAGE_), core->_FONTSIZEOFFSET_};
  };
  CTBLInfo_BaseStatic::s_dgCoreLanguage = []() -> std::optional<EM_Language> {
    CAppCore* core = CAppCore::Inst();
    if (core == nullptr) return std::nullopt;
    return static_cast<EM_Language>(core->_LANGUAGE_);
  };

  // The own bundle loader and the update manager live on the core's object.
  for (const char* type : {"ABLoadResource", "ABUpdateManager"}) {
    // Looked up by name first, so a build without one of these types still starts, with a warning.
    if (host::ComponentRegistry::Find(type) != nullptr) {
      gameObject()->AddComponent(type);
    } else {
      TCFC::TWARNING(std::string("CAppCore: no component type ") + type + " in this build");
    }
  }
}

void CAppCore::OnDestroy() {
  auto p = CoreSlot().lock();
  // Holds when the slot is empty, points to this core or points to a dead one. It fails only if
  // another live core has taken the slot, which the reset below would otherwise wipe out.
  TCK::CHECK(!p || p.get() == this || !host::Object::IsAlive(p.get()));
  CoreSlot().reset();  // _Destroy
}

void CAppCore::Start() {
  host::Application::SetSleepTimeout(host::SleepTimeout::NeverSleep);
  host::Engine::Current().SetTargetFrameRate(30);
  // Returning here leaves m_bInitSuc false, so FrameDriver does nothing while the message box is
  // up.
  if (!CommonSDK::ExistSDCard()) {
    ShowFatalMessageBox();
    return;
  }
  if (!InitDir()) return;
  InitGameState();
  // Set only after the slots are filled and the first state has been entered, because FrameDriver
  // starts working from this flag.
  m_bInitSuc = true;
  XTFile::Log("尝试在最前的地方 来读取Config");
  // A failed read is logged and the start-up goes on.
  try {
    CConfigSplit::Inst()->LoadConfig_Common();
  } catch (...) {
    XTFile::Log("尝试在最前的地方 来读取Config  失败");
  }
  StartNetWait();
}

void CAppCore::ShowFatalMessageBox() {
  StartupMessageBox box;
  box.title = Str(3);
  box.text = Str(25);
  box.okLabel = Str(22);
  box.form = EM_FormFlag::Combo_OKOnly;
  box.onOK = [this](const std::any& o) { ForceQuit(o); };
  // Cancel does the same as OK, so both ways of closing the box quit the application.
  box.onCancel = box.onOK;
  StartupLinks::Splash().MessageBox(std::move(box));
}

bool CAppCore::InitDir() {
  try {
    const std::string folders[] = {AppPath::AssetbundleLocal(), AppPath::LogPath(), AppPath::ConfigPath()};
    for (const std::string& folder : folders) {
      // create_directories also makes missing parent folders; a failure throws and ends in the
      // catch below.
      if (!std::filesystem::exists(folder)) std::filesystem::create_directories(folder);
    }
    const char* names[] = {"AssetbundleLocal", "LogPath", "ConfigPath"};
    for (int i = 0; i < 3; ++i) {
      if (!std::filesystem::exists(folders[i])) {
        XTFile::Log(std::string("####CAppCore AppPath.") + names[i] + "#### Non-Exist");
      }
    }
    return true;
  } catch (const std::exception& e) {
    host::Debug::LogWarning(e.what());
    host::Debug::LogWarning("Application.dataPath: " + host::Application::dataPath());
    host::Debug::LogWarning("Application.persistentDataPath: " + host::Application::persistentDataPath());
    // The box is shown here, so Start only has to return when it gets false.
    ShowFatalMessageBox();
    return false;
  }
}

void CAppCore::InitGameState() {
  // Clears every slot. Only Logo and CheckVer are filled here, and the others stay null until
  // SetIInitState provides them.
  m_arrInitState = {};
  m_arrInitState[0] = std::make_shared<CInitState_Logo>();
  m_arrInitState[1] = std::make_shared<CInitState_CheckVer>();
  EnterSlot(m_emCurState);
}

// The slot must be filled, as the pointer is used without a test; FrameDriver and StartLogin check
// it before they call.
void CAppCore::EnterSlot(EM_GameState state) {
  IInitState* s = m_arrInitState[static_cast<int>(state)].get();
  // Listeners hear of the state before its EnterState runs.
  if (s_dgStateEntered) s_dgStateEntered(state, s->StateClassName());
  TCFC::TINFO(std::string("CAppCore enters ") + GameStateName(state) + " (" + s->StateClassName() + ")");
  s->EnterState();
}

void CAppCore::Update() { FrameDriver(); }

void CAppCore::FrameDriver() {
  if (!m_bInitSuc) return;
  try {
    const int cur = static_cast<int>(m_emCurState);
    if (cur < 0 || cur >= kInitStateSlots) return;
    IInitState* state = m_arrInitState[cur].get();
    if (state == nullptr) return;
    // Both conditions are needed: a state that is ready to leave keeps being updated until the
    // audit-mode flag is set. For example, Logo in slot 0 then gives next = 1, and CheckVer is
    // entered.
    if (state->IsLeave() && m_bAtuditModeFileOver) {
      const int next = cur + 1;
      if (next >= kInitStateSlots || m_arrInitState[next] == nullptr) {
        // Not entered: the hot-update code must fill every slot it moves to
        // and never let the last one leave.
        if (!m_bWarnedEmptySlot) {
          // Warns once for a gap instead of on every frame; SetIInitState clears the flag.
          m_bWarnedEmptySlot = true;
          TCFC::TWARNING(std::string("CAppCore: the state after ") + GameStateName(m_emCurState) +
                         " is missing; the start-up stays in " + GameStateName(m_emCurState));
        }
        // The state keeps running while the next slot is empty, so the move can still happen once
        // that slot is filled.
        state->Update();
        return;
      }
      // Changed before EnterSlot, so if EnterState throws, the new state is already current and is
      // updated on the next frame, not entered again.
      m_emCurState = static_cast<EM_GameState>(next);
      EnterSlot(m_emCurState);
      // The new state gets its first Update on the next frame.
      return;
    }
    state->Update();
  } catch (const std::exception& e) {
    // An exception is logged and goes no further, so the frame loop continues and the state is
    // tried again next frame.
    TCK::TERRO(e.what(), __FILE__, __LINE__, "Update");
  } catch (...) {
    TCK::TERRO("unknown error", __FILE__, __LINE__, "Update");
  }
}

// Only swaps the slot's content: it neither leaves the old state nor enters the new one. A null
// pointer empties the slot.
void CAppCore::SetIInitState(int state, std::shared_ptr<IInitState> initState) {
  if (state < 0 || state >= kInitStateSlots) {
    TCFC::TERRO("CAppCore.SetIInitState: no slot " + std::to_string(state));
    return;
  }
  m_arrInitState[state] = std::move(initState);
  m_bWarnedEmptySlot = false;
}

IInitState* CAppCore::GetIInitState(int state) const {
  // Null means either an index out of range or an empty slot.
  if (state < 0 || state >= kInitStateSlots) return nullptr;
  return m_arrInitState[state].get();
}

void CAppCore::LeaveState_Hybrid() {
  const int cur = static_cast<int>(m_emCurState);
  if (cur < 0 || cur >= kInitStateSlots) return;
  // The cast makes this a no-op unless the object in the current slot is the version check.
  if (auto* checkVer = dynamic_cast<CInitState_CheckVer*>(m_arrInitState[cur].get())) checkVer->LeaveState_Hybrid();
}

void CAppCore::StartDemo() {
  if (m_emCurState != EM_GameState::emState_CheckVer) return;
  // Only tells CheckVer to leave; the move to slot 2 is made later by FrameDriver.
  if (IInitState* s = GetIInitState(1)) s->LeaveState();
}

void CAppCore::StartLogin() {
  if (m_emCurState != EM_GameState::emState_CheckVer) return;
  if (IInitState* s = GetIInitState(1)) s->LeaveState();
  // Jumps from slot 1 to slot 3, passing over Demo, which FrameDriver's step of one slot could not
  // do.
  m_emCurState = EM_GameState::emState_Login;
  if (GetIInitState(3) != nullptr) EnterSlot(m_emCurState);
}

void CAppCore::QuitDemo() {
  if (m_emCurState != EM_GameState::emState_Demo) return;
  if (IInitState* s = GetIInitState(2)) s->LeaveState();
}

void CAppCore::ForceLoginStateWithOutEnter() {
  if (m_emCurState != EM_GameState::emState_Demo) return;
  m_emCurState = EM_GameState::emState_Login;
  if (IInitState* s = GetIInitState(3)) {
    // Marks the step as entered without calling EnterState, so the state's entry work is not run,
    // though listeners are still told.
    s->m_emStateStep = IInitState::EM_StateStep::emStateStep_Enter;
    if (s_dgStateEntered) s_dgStateEntered(m_emCurState, s->StateClassName());
  }
}

bool CAppCore::IsInDemo() {
  CAppCore* core = Inst();
  return core != nullptr && core->IsDemo();
}

std::string CAppCore::NOTICEURL_() { return LiveCore()._NOTICEURL_; }
std::string CAppCore::UPDATEINIURL_() { return LiveCore()._UPDATEINIURL_; }
std::string CAppCore::REGISTURL() { return LiveCore()._REGISTURL; }
std::string CAppCore::WebServiceURL() { return LiveCore()._WebServiceURL_; }
bool CAppCore::PUBLISHAPP() { return LiveCore()._PUBLISH_; }
// Unlike the accessors above, which check that a core exists, this one can be called without a
// core and then gives nullopt.
std::optional<std::string> CAppCore::APPVERSION_() {
  CAppCore* core = Inst();
  if (core == nullptr) return std::nullopt;
  return core->_APPVERTION_;
}

// Runs the routine on the core, whose object is kept across scene loads, so it does not end with
// the caller's scene.
std::optional<host::Coroutine> CAppCore::_StartCoroutine(host::Routine routine) {
  return LiveCore().OnStartCoroutine(std::move(routine));
}

void CAppCore::_StopCoroutine(host::Coroutine routine) { LiveCore().OnStopCoroutine(routine); }

std::optional<host::Coroutine> CAppCore::OnStartCoroutine(host::Routine routine) {
  return StartCoroutine(std::move(routine));
}

void CAppCore::OnStopCoroutine(host::Coroutine routine) { StopCoroutine(routine); }

void CAppCore::ForceQuit(const std::any&) {
  host::Debug::Log("ForceQuit");
  host::Application::Quit();
}

void CAppCore::OnAgreement(const std::any&) {
  if (BaseChannel_HybridPre* channel = BaseChannel_HybridPre::Inst()) channel->OnUseAgreementOK();
  StartNetWait();
}

void CAppCore::OnNetNotReachable(const std::any&) { StartNetWait(); }

void CAppCore::StartNetWait() {
  // Stops a wait that is still running, so that two of them never count down side by side.
  if (m_itNetWait) StopCoroutine(*m_itNetWait);
  m_itNetWait.reset();
  host::Coroutine c = StartCoroutine(CoNetWait());
  if (c) m_itNetWait = c;
}

host::Routine CAppCore::CoNetWait() {
  int counter = kNetWaitCount;
  // Ends as soon as there is a network; otherwise it sleeps at most kNetWaitCount times for
  // kNetWaitStep seconds each.
  while (CGameStateSplit::NetNotReachable() && counter > 0) {
    co_yield host::WaitForSeconds(kNetWaitStep);
    --counter;
  }
  // Dropped before the box is shown, because its buttons call StartNetWait, which should not try
  // to stop a routine that has already ended.
  m_itNetWait.reset();
  if (CGameStateSplit::NetNotReachable()) {
    TCFC::TWARNING("CAppCore: no network after the wait");
    StartupMessageBox box;
    box.title = Str(3);
    box.text = Str(21);
    box.okLabel = Str(4);
    box.form = EM_FormFlag::Combo_OKOnly;
    box.onOK = [this](const std::any& o) { OnNetNotReachable(o); };
    // Either button starts the wait again, so the start-up gets past this point only with a
    // network.
    box.onCancel = box.onOK;
    StartupLinks::Splash().MessageBox(std::move(box));
    co_return;
  }
  URLConnect();
}

void CAppCore::PlayMovie(std::function<void()> dlgFinish) {
  if (m_itMovie) StopCoroutine(*m_itMovie);
  m_itMovie.reset();
  // Cleared for each movie, so that a touch that ended an earlier one does not end this one at
  // once.
  m_bMovieCancel = false;
  host::Coroutine c = StartCoroutine(CoPlayMovie(std::move(dlgFinish)));
  if (c) m_itMovie = c;
}

host::Routine CAppCore::CoPlayMovie(std::function<void()> dlgFinish) {
  // This host plays no video: the movie is a full-screen wait over black,
  // ended by a touch or after kMovieWaitSeconds.
  TCFC::TINFO(std::string("PlayMovie: ") + kMovieFile + " cannot be played here; waiting instead");
  // Black over the whole screen, above every panel; a touch on it ends the
  // wait.
  std::shared_ptr<host::GameObject> cover;
  // Without a UI root there is no cover to touch, but the timed wait below still runs.
  if (auto* root = host::Engine::Current().FindObjectOfType<host::ui::UIRoot>()) {
    cover = host::GameObject::Create("MovieCover", root->gameObject());
    cover->AddComponent<host::ui::UIPanel>()->depth = 100000;
    auto* black = cover->AddComponent<host::ui::UIColorQuad>();
    // The screen in the root's units (it is activeHeight high), and a little
    // more.
    const float high = static_cast<float>(root->activeHeight());
    // Scales the width by the screen's aspect ratio. With activeHeight 720 on a 1920 by 1080
    // screen this gives 1280, so the quad is 1284 by 724. The max avoids a division by zero when
    // the screen height is reported as 0.
    const float wide = high * static_cast<float>(host::Application::screenWidth()) /
                       static_cast<float>(std::max(1, host::Application::screenHeight()));
    black->width = static_cast<int>(wide) + 4;
    black->height = static_cast<int>(high) + 4;
    black->color = host::Color{0, 0, 0, 1};
    auto* touch = cover->AddComponent<host::ui::UIBoxCollider>();
    touch->OnMessage("OnPress", [this](const std::string&) { CancelMovie(); });
  }
  const double start = host::Time::realtimeSinceStartupAsDouble();
  while (!m_bMovieCancel && host::Time::realtimeSinceStartupAsDouble() - start < kMovieWaitSeconds) co_yield nullptr;
  if (cover) host::Destroy(cover.get());
  // Lets four frames end after the cover is destroyed, before dlgFinish runs.
  for (int i = 0; i < 4; ++i) co_yield host::WaitForEndOfFrame();
  // Dropped before the callback, so that dlgFinish can start another movie without PlayMovie
  // trying to stop this routine while it is running.
  m_itMovie.reset();
  if (dlgFinish) dlgFinish();
}

void CAppCore::InitGameCompoent() {
  if (host::ComponentRegistry::Find("ABUpdateManager") != nullptr) gameObject()->AddComponent("ABUpdateManager");
}

}  // namespace hybrid
