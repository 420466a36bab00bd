// The frame driver of the application core and its entry points, on the
// manual clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/platform/log.h"
#include "host/ui/ui_camera.h"
#include "host/ui/ui_renderer.h"
#include "host/ui/ui_root.h"
#include "hybrid/startup/init_state_check_ver.h"
#include "hybrid/startup/init_state_logo.h"
#include "tests/startup/startup_test_support.h"

namespace {

using startup_test::RecordingState;
using host::testing_support::LogCapture;

// Steps the application core frame by frame and checks when its state slots are entered, updated
// and left. StartCoreWithRecorders swaps in recording states that write to one shared journal, so
// a test can compare the exact order of calls; other tests build the core with MakeCore and watch
// the network wait, its boxes or the movie wait. A state that has left stays current until the
// driver moves on, which needs the audit-mode request ended and a filled next slot. Frame counts
// rest on 30 frames a second, three for a wait of 0.1 s.
class CoreDriverTest : public startup_test::StartupFixture {
 protected:
  // A core past its first frame, the network held unreachable so that no
  // request ends the audit-mode wait by itself; slots 0 to 4 hold
  // recording states, slot 0 entered and current.
  void StartCoreWithRecorders() {
    host::Application::SetInternetReachability(host::NetworkReachability::NotReachable);
    MakeCore();
    // The first frame must run before the slots are filled, because it sets up the core's own
    // states and enters the logo. Filling slot 0 afterwards does not call Enter, so the recorder
    // takes over as the current state with an enter count of zero.
    engine_->Step();
    ASSERT_TRUE(core_->m_bInitSuc);
    for (int i = 0; i < hybrid::kInitStateSlots; ++i) {
      auto s = std::make_shared<RecordingState>(&journal_, "S" + std::to_string(i));
      states_.push_back(s.get());
      core_->SetIInitState(i, s);
    }
    // Tests compare the whole journal, so it has to start empty.
    journal_.clear();
  }
  std::vector<std::string> journal_;
  // Plain pointers for looking at the recorders; the shared pointers go to the core's slots. A
  // test that overwrites a slot should not use the old entry afterwards.
  std::vector<RecordingState*> states_;
};

TEST_F(CoreDriverTest, FirstFrameEntersTheLogoStateAndTheLogoLeavesWhenTheSplashIsOver) {
  host::Application::SetInternetReachability(host::NetworkReachability::NotReachable);
  MakeCore();
  EXPECT_FALSE(core_->m_bInitSuc);
  engine_->Step();
  EXPECT_TRUE(core_->m_bInitSuc);
  EXPECT_EQ(core_->m_emCurState, hybrid::EM_GameState::emState_Logo);
  ASSERT_NE(dynamic_cast<hybrid::CInitState_Logo*>(core_->GetIInitState(0)), nullptr);
  ASSERT_NE(dynamic_cast<hybrid::CInitState_CheckVer*>(core_->GetIInitState(1)), nullptr);
  EXPECT_EQ(core_->GetIInitState(2), nullptr);
  EXPECT_EQ(entered_, std::vector<std::string>{"Logo:CInitState_Logo"});
  // The channel answers inside InitChannel and no splash holds it: left.
  EXPECT_TRUE(core_->GetIInitState(0)->IsLeave());
  EXPECT_EQ(hybrid::CTBLInfo_BaseStatic::Inst()->PackageName(), "org.hybrid.demo");
  EXPECT_TRUE(hybrid::Config_HybridPre::Inst()->MultiPlay);
  EXPECT_EQ(engine_->targetFrameRate(), 30);
  EXPECT_EQ(host::Application::sleepTimeout(), host::SleepTimeout::NeverSleep);
  for (const char* folder : {"persistent/ab_ad", "cache/Log", "persistent/Config"})
    EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / folder)) << folder;
  // Without the audit-mode answer the state machine stays in the logo slot.
  engine_->StepFrames(20);
  EXPECT_EQ(core_->m_emCurState, hybrid::EM_GameState::emState_Logo);
}

TEST_F(CoreDriverTest, ALeftStateKeepsItsUpdatesUntilTheAuditRequestEndsAndTheNextStateUpdatesFromTheFollowingFrame) {
  StartCoreWithRecorders();
  engine_->Step();
  EXPECT_EQ(journal_, std::vector<std::string>{"S0.Update"});
  states_[0]->LeaveState();
  engine_->StepFrames(3);
  // One update before LeaveState and three after it: leaving only marks the state, and the driver
  // goes on updating it while the audit request is open.
  EXPECT_EQ(states_[0]->updates, 4);
  EXPECT_EQ(states_[1]->enters, 0);

  journal_.clear();
  // An answer without a value also ends the request, so a missing file does not hold up the start.
  core_->dgDownLoadAtuditModeFileOver(std::nullopt);
  EXPECT_TRUE(hybrid::Config_HybridPre::Inst()->AtuditModeFileOver);
  engine_->Step();
  // The frame that changes slots only enters the new state. Neither S0.Update nor S1.Update
  // appears in it; the first update of S1 comes one frame later.
  EXPECT_EQ(journal_, std::vector<std::string>{"S1.Enter"});
  EXPECT_EQ(core_->m_emCurState, hybrid::EM_GameState::emState_CheckVer);
  engine_->Step();
  EXPECT_EQ(journal_, (std::vector<std::string>{"S1.Enter", "S1.Update"}));
}

TEST_F(CoreDriverTest, EntryPointsOutsideTheirStatesChangeNothing) {
  StartCoreWithRecorders();
  // The logo slot is current here. Other tests show where these calls do act: StartLogin and
  // StartDemo in the version check, QuitDemo and ForceLoginStateWithOutEnter in the demo.
  core_->StartLogin();
  core_->StartDemo();
  core_->QuitDemo();
  core_->ForceLoginStateWithOutEnter();
  core_->LeaveState_Hybrid();
  EXPECT_EQ(core_->m_emCurState, hybrid::EM_GameState::emState_Logo);
  EXPECT_TRUE(journal_.empty());
  EXPECT_FALSE(states_[0]->IsLeave());
  EXPECT_FALSE(hybrid::CAppCore::IsInDemo());
}

TEST_F(CoreDriverTest, StartLoginInTheVersionCheckSkipsTheDemoAndEntersTheLoginSlotAtOnce) {
  StartCoreWithRecorders();
  // Setting the flag by hand takes the place of a finished audit request; without it the driver
  // would stay in slot 0 although that state has left.
  core_->m_bAtuditModeFileOver = true;
  states_[0]->LeaveState();
  engine_->Step();
  ASSERT_EQ(core_->m_emCurState, hybrid::EM_GameState::emState_CheckVer);
  journal_.clear();
  core_->StartLogin();
  EXPECT_TRUE(states_[1]->IsLeave());
  EXPECT_EQ(core_->m_emCurState, hybrid::EM_GameState::emState_Login);
  // No frame is stepped after StartLogin, so slot 1 is left and slot 3 entered inside the call
  // itself, and slot 2 is passed over.
  EXPECT_EQ(journal_, std::vector<std::string>{"S3.Enter"});
  EXPECT_EQ(states_[2]->enters, 0);
}

TEST_F(CoreDriverTest, DemoSwitchesMoveOnThroughQuitDemoOrIntoLoginWithoutEnter) {
  StartCoreWithRecorders();
  core_->m_bAtuditModeFileOver = true;
  states_[0]->LeaveState();
  engine_->Step();
  core_->StartDemo();  // slot 1 leaves through its own LeaveState
  engine_->Step();
  ASSERT_EQ(core_->m_emCurState, hybrid::EM_GameState::emState_Demo);
  EXPECT_TRUE(hybrid::CAppCore::IsInDemo());
  EXPECT_TRUE(core_->IsDemo());

  journal_.clear();
  // The login slot is first put into the Leave step, so that IsLeave being false below proves the
  // call has set the step anew.
  states_[3]->m_emStateStep = hybrid::IInitState::EM_StateStep::emStateStep_Leave;
  core_->ForceLoginStateWithOutEnter();
  EXPECT_EQ(core_->m_emCurState, hybrid::EM_GameState::emState_Login);
  EXPECT_FALSE(states_[3]->IsLeave());  // step set to Enter without EnterState
  EXPECT_EQ(states_[3]->enters, 0);
  engine_->Step();
  // The state gets its updates from the next frame on, still without an Enter.
  EXPECT_EQ(journal_, std::vector<std::string>{"S3.Update"});
}

TEST_F(CoreDriverTest, QuitDemoLetsTheDriverAdvanceToLogin) {
  StartCoreWithRecorders();
  core_->m_bAtuditModeFileOver = true;
  states_[0]->LeaveState();
  engine_->Step();
  states_[1]->LeaveState();
  engine_->Step();
  ASSERT_EQ(core_->m_emCurState, hybrid::EM_GameState::emState_Demo);
  core_->QuitDemo();
  engine_->Step();
  EXPECT_EQ(core_->m_emCurState, hybrid::EM_GameState::emState_Login);
  // Here the driver makes the move, so the login state is entered once, unlike after
  // ForceLoginStateWithOutEnter.
  EXPECT_EQ(states_[3]->enters, 1);
}

TEST_F(CoreDriverTest, ErrorsOfAStateAreReportedEveryFrameAndTheFrameGoesOn) {
  StartCoreWithRecorders();
  states_[0]->throwInUpdate = true;
  LogCapture errors(host::LogType::Error);
  engine_->StepFrames(3);
  EXPECT_EQ(states_[0]->updates, 3);
  // One message for each of the three frames: the failing state stays current and is updated
  // again.
  ASSERT_EQ(errors.messages.size(), 3u);
  EXPECT_NE(errors.messages[0].find("state failure S0"), std::string::npos);
  EXPECT_NE(errors.messages[0].find("Update"), std::string::npos);
}

TEST_F(CoreDriverTest, AnEmptyNextSlotOrTheLastSlotLeavingIsNotEntered) {
  StartCoreWithRecorders();
  core_->m_bAtuditModeFileOver = true;
  core_->SetIInitState(1, nullptr);
  states_[0]->LeaveState();
  LogCapture warnings(host::LogType::Warning);
  engine_->StepFrames(3);
  EXPECT_EQ(core_->m_emCurState, hybrid::EM_GameState::emState_Logo);
  // The left state goes on being updated while the slot after it is empty, but the warning comes
  // once and not in each of the three frames.
  EXPECT_EQ(states_[0]->updates, 3);
  EXPECT_EQ(warnings.messages.size(), 1u);

  // The last slot leaving: the driver stays there and reads no further.
  core_->m_emCurState = hybrid::EM_GameState::emState_Game;
  states_[4]->LeaveState();
  // Slot 4 is the last one, so moving on would mean reading index 5. The state keeps its updates
  // instead, one for each of these two frames.
  engine_->StepFrames(2);
  EXPECT_EQ(core_->m_emCurState, hybrid::EM_GameState::emState_Game);
  EXPECT_EQ(states_[4]->updates, 2);
}

TEST_F(CoreDriverTest, FillingAnEnteredSlotReplacesItWithoutEnteringIt) {
  StartCoreWithRecorders();
  auto late = std::make_shared<RecordingState>(&journal_, "Late");
  RecordingState* raw = late.get();
  core_->SetIInitState(0, late);
  engine_->Step();
  // Enter belongs to the move between slots and not to filling one, so the new state begins with
  // an update.
  EXPECT_EQ(raw->enters, 0);
  EXPECT_EQ(raw->updates, 1);
}

TEST_F(CoreDriverTest, StaticAddressesFollowTheLiveCore) {
  // Before a core exists the two addresses differ: the version is simply absent, while asking for
  // the update address throws.
  EXPECT_EQ(hybrid::CAppCore::APPVERSION_(), std::nullopt);
  EXPECT_THROW(hybrid::CAppCore::UPDATEINIURL_(), hybrid::CheckError);
  MakeCore([](hybrid::CAppCore& c) {
    c._APPVERTION_ = "1.0.0";
    c._UPDATEINIURL_ = "example.org:81";
    c._PUBLISH_ = true;
  });
  EXPECT_EQ(hybrid::CAppCore::APPVERSION_(), "1.0.0");
  EXPECT_EQ(hybrid::CAppCore::UPDATEINIURL_(), "example.org:81");
  EXPECT_TRUE(hybrid::CAppCore::PUBLISHAPP());
  EXPECT_EQ(hybrid::ChannelAppCoreLink::Get(), core_);
}

TEST_F(CoreDriverTest, NetworkWaitShowsTheBoxAfterFiftyWaitsAndEachAnswerWaitsAgain) {
  host::Application::SetInternetReachability(host::NetworkReachability::NotReachable);
  MakeCore();
  // 50 waits of 0.1 s at 30 frames a second: 150 frames after the first.
  engine_->StepFrames(150);
  EXPECT_TRUE(boxes_.empty());
  engine_->Step();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].form, hybrid::EM_FormFlag::Combo_OKOnly);
  boxes_[0].onOK(std::any());
  // The answer falls between two frames, so the new wait takes the same 151 frames as the first:
  // one to start and 150 for the fifty waits.
  engine_->StepFrames(151);
  EXPECT_EQ(boxes_.size(), 2u);
}

// The agreement screens are opened by the hot-update code; their accept
// callback is the core's OnAgreement.
TEST_F(CoreDriverTest, TheAgreementCallbackTellsTheChannelAndStartsTheNetworkWaitAgain) {
  host::Application::SetInternetReachability(host::NetworkReachability::NotReachable);
  MakeCore();
  engine_->StepFrames(100);
  core_->OnAgreement(std::any());
  // The first wait would have shown its box 151 frames in; the new one
  // counts its fifty waits from the agreement.
  engine_->StepFrames(100);
  EXPECT_TRUE(boxes_.empty());
  engine_->StepFrames(51);
  // 151 frames after the agreement and 251 in all. Exactly one box shows that the first wait was
  // dropped and did not run beside the new one.
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(Logged("OnUseAgreementOK")) << LogText();
}

TEST_F(CoreDriverTest, NetworkReturningDuringTheWaitStartsTheRequestsAtTheNextCheck) {
  // The server has to be up before the core is made, because its address is written into the
  // core's settings.
  Serve();
  PutServerFile("ab_ad/AtuditMode.txt", "x|Custom");
  host::Application::SetInternetReachability(host::NetworkReachability::NotReachable);
  MakeCore([this](hybrid::CAppCore& c) { c._UPDATEINIURL_ = server_->HostAndPort(); });
  // One second, or ten of the fifty waits, so no box is due yet.
  engine_->StepFrames(30);
  EXPECT_FALSE(core_->m_bAtuditModeFileOver);
  host::Application::SetInternetReachability(host::NetworkReachability::ReachableViaLocalAreaNetwork);
  // The answer comes from a server, so the test steps until the flag is set and does not count
  // frames.
  ASSERT_TRUE(StepUntil([&] { return core_->m_bAtuditModeFileOver; }));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(Logged("▲▲▲AtuditMode.txt Suc -> x|Custom"));
}

TEST_F(CoreDriverTest, PlayMovieIsACancellableWaitFollowedByFourFrames) {
  host::Application::SetInternetReachability(host::NetworkReachability::NotReachable);
  MakeCore();
  engine_->Step();
  int finished = 0;
  core_->PlayMovie([&] { ++finished; });
  EXPECT_TRUE(core_->MoviePlaying());
  engine_->StepFrames(3);
  core_->CancelMovie();
  engine_->StepFrames(3);
  // Cancelling does not call back at once: three frames later the callback is still due, and the
  // fourth brings it.
  EXPECT_EQ(finished, 0);
  engine_->Step();
  EXPECT_EQ(finished, 1);
  EXPECT_FALSE(core_->MoviePlaying());

  // Without a touch it ends by itself after the bounded wait.
  core_->PlayMovie({});
  // The full wait in frames, the four frames that follow it, and four to spare. The empty callback
  // given above is accepted.
  engine_->StepFrames(static_cast<int>(hybrid::CAppCore::kMovieWaitSeconds * 30) + 8);
  EXPECT_FALSE(core_->MoviePlaying());
}

TEST_F(CoreDriverTest, TheMovieCoverIsBlackOverTheScreenAndATouchOnItEndsTheWait) {
  host::Application::SetInternetReachability(host::NetworkReachability::NotReachable);
  // The same size is given to the renderer, so (100, 50) is the middle of the screen for both the
  // pixel and the touch.
  host::Application::SetScreenSize(200, 100);
  auto ui = host::GameObject::Create("UI Root");
  ui->AddComponent<host::ui::UIRoot>();
  auto* camera = ui->AddComponent<host::ui::UICamera>();
  MakeCore();
  engine_->Step();
  int finished = 0;
  core_->PlayMovie([&] { ++finished; });
  engine_->Step();
  ASSERT_NE(engine_->Find("MovieCover"), nullptr);
  host::ui::UIRenderer renderer(200, 100);
  renderer.Render(*ui);
  EXPECT_EQ(renderer.PixelAt(100, 50), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
  // Pressing and releasing at one point makes a click on the cover.
  camera->PointerDown({100, 50});
  camera->PointerUp({100, 50});
  // Six frames are enough for the four that follow the end of the wait.
  engine_->StepFrames(6);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(engine_->Find("MovieCover"), nullptr);
}

}  // namespace
