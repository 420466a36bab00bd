// The waiting indicator on the manual clock: the spinner's delay and turn,
// the time-out, restarts, and the audit modes.

#include <gtest/gtest.h>

#include <vector>

#include "hybrid/screens/msgbox/ui_waiting_static.h"
#include "hybrid/screens/splash/ui_splash.h"
#include "screens_test_support.h"

namespace waiting_test {

using namespace hybrid;

// Checks the waiting indicator to the frame, on a clock the tests step by hand. Load brings in the
// splash scene and picks up the CUIWaiting_Static instance; a test then shows or hides it,
// directly or through CUISplash, steps the clock and looks at the scene objects. An audit mode
// that must hold when the indicator is created has to be set before Load.
class WaitingTest : public screens_test_support::ScreensFixture {
 protected:
  void SetUp() override {
    ScreensFixture::SetUp();
    // At 0.05 s a frame one second is 20 steps, so 0.95 s is the last frame before the spinner is
    // due.
    clock_.SetFrameDelta(0.05);
  }
  void Load() {
    LoadScene("splash_scene.json");
    waiting = CUIWaiting_Static::Inst();
    ASSERT_NE(waiting, nullptr);
    Step();
  }
  host::GameObject* Spinner() { return waiting->m_goRotation.Get().get(); }
  host::GameObject* BG() { return waiting->m_goBG.Get().get(); }
  screens_test_support::ConsoleCapture console;
  CUIWaiting_Static* waiting = nullptr;
};

TEST_F(WaitingTest, BackgroundAndMaskAtOnceSpinnerAfterOneSecondTurningFiveDegreesAStep) {
  Load();
  EXPECT_FALSE(waiting->Visible());
  CUISplash::Inst()->SetWaiting(true);
  EXPECT_TRUE(waiting->Visible());
  EXPECT_TRUE(BG()->activeInHierarchy());
  EXPECT_TRUE(waiting->m_boxMask.Get()->gameObject()->activeInHierarchy());
  EXPECT_FALSE(Spinner()->activeSelf());
  StepSeconds(0.95);
  EXPECT_FALSE(Spinner()->activeSelf()) << "no spinner before one second";
  Step();  // 1.0 s
  EXPECT_TRUE(Spinner()->activeSelf());
  // The angle is read after the spinner has appeared, so the check covers only the next turns: 4
  // steps of 5 degrees give 20.
  const float start = waiting->SpinnerAngle();
  Step(4);
  EXPECT_FLOAT_EQ(waiting->SpinnerAngle() - start, 20) << "5 degrees a frame";
  // A turn about the z axis alone leaves x and y at zero, so comparing z and w is enough.
  const auto q = Spinner()->transform().localRotation;
  const auto expected = host::Quaternion::Euler(0, 0, waiting->SpinnerAngle());
  EXPECT_NEAR(q.z, expected.z, 1e-5);
  EXPECT_NEAR(q.w, expected.w, 1e-5);
}

TEST_F(WaitingTest, ShownAndHiddenWithinOneSecondNeverShowsTheSpinner) {
  Load();
  CUISplash* splash = CUISplash::Inst();
  splash->SetWaiting(true);
  StepSeconds(0.5);
  splash->SetWaiting(false);
  EXPECT_FALSE(waiting->Visible());
  StepSeconds(0.5);
  splash->SetWaiting(true);
  // The first showing began 1.0 s before this one. Had its delay survived the hiding, the spinner
  // would be on by now; the new delay ends 1.0 s after the second showing, between the checks at
  // 0.9 s and 1.1 s.
  StepSeconds(0.9);
  EXPECT_FALSE(Spinner()->activeSelf()) << "showing again restarts the delay";
  StepSeconds(0.2);
  EXPECT_TRUE(Spinner()->activeSelf());
}

TEST_F(WaitingTest, HidesItselfAfterTheDefaultTenSecondsAndShowingAgainRestartsIt) {
  clock_.SetFrameDelta(0.1);  // one 0.1 s wait a frame
  Load();
  std::vector<bool> seen;
  ScreenEvents::onWaiting().Add([&](bool on) { seen.push_back(on); });
  EXPECT_FLOAT_EQ(waiting->m_fDefTime, 10);
  waiting->Visible(true);
  // Without a restart the first time-out would end 40 frames after the second showing, well inside
  // the 99 steps below.
  Step(60);
  waiting->Visible(true);  // restarts the time-out
  Step(99);
  EXPECT_TRUE(waiting->Visible()) << "99 waits of 0.1 s are not above 10 s";
  Step();
  EXPECT_FALSE(waiting->Visible()) << "the 100th wait ends it";
  // Showing an indicator that is already visible raises no second event.
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST_F(WaitingTest, OwnTimeOutFromTheScene) {
  clock_.SetFrameDelta(0.1);
  Load();
  // 0.45 lies midway between four waits (0.4 s) and five (0.5 s), so rounding cannot decide the
  // result.
  waiting->m_fDefTime = 0.45f;
  waiting->Visible(true);
  Step(4);
  EXPECT_TRUE(waiting->Visible());
  Step();
  EXPECT_FALSE(waiting->Visible());
}

TEST_F(WaitingTest, AuditModesShowNothingButHidingStillWorks) {
  Load();
  // Shown while the audit mode was not yet known...
  waiting->Visible(true);
  TCFC::SetAtuditMode(TCFC::EM_AuditMode::IOS);
  // ...then hidden under it: the mask must not stay over the screen.
  CUISplash::Inst()->SetWaiting(false);
  EXPECT_FALSE(waiting->Visible());
  CUISplash::Inst()->SetWaiting(true);
  EXPECT_FALSE(waiting->Visible()) << "showing changes nothing under IOS";
  TCFC::SetAtuditMode(TCFC::EM_AuditMode::Andaroid);
  waiting->Visible(true);
  EXPECT_FALSE(waiting->Visible());
}

TEST_F(WaitingTest, TheTimeOutEndsAnIndicatorShownBeforeTheAuditModeWasKnown) {
  clock_.SetFrameDelta(0.1);
  Load();
  waiting->Visible(true);
  TCFC::SetAtuditMode(TCFC::EM_AuditMode::Andaroid);
  // 100 frames of 0.1 s make up the default ten seconds; nothing hides the indicator by hand here.
  Step(100);
  EXPECT_FALSE(waiting->Visible());
}

TEST_F(WaitingTest, CreatedHiddenUnderAnAuditMode) {
  TCFC::SetAtuditMode(TCFC::EM_AuditMode::IOS);
  Load();
  EXPECT_FALSE(waiting->Visible());
}

TEST_F(WaitingTest, TitleGoesToItsLabel) {
  Load();
  CUISplash::Inst()->SetWaitTitle("请稍候");
  EXPECT_EQ(waiting->Title(), "请稍候");
  waiting->m_labelTitle.Reset();
  EXPECT_EQ(waiting->Title(), "");
  waiting->Title("no label");  // nothing to set, nothing breaks
}

}  // namespace waiting_test
