// The loading screen through the splash facade: title, detail and progress
// on the screen's pixels, the audit modes that leave it alone, and Chinese
// text that renders.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "hybrid/screens/msgbox/ui_waiting_static.h"
#include "hybrid/screens/splash/ui_loading_static.h"
#include "hybrid/screens/splash/ui_splash.h"
#include "screens_test_support.h"

namespace splash_loading_test {

using namespace hybrid;
using screens_test_support::Px;

// The fixture scene at 1280 x 720: the bar is 900 x 22 units from pixel
// x 190, centred on row 640; the title is 1100 x 80 around row 110.
constexpr int kBarLeft = 190, kBarRight = 1090, kBarTop = 630, kBarBottom = 650;
bool BarGreen(const Px& p) { return p[1] > 180 && p[0] < 90 && p[2] < 120; }

class SplashLoadingTest : public screens_test_support::ScreensFixture {
 protected:
  void SetUp() override {
    ScreensFixture::SetUp();
    LoadScene("splash_scene.json");
    Config_HybridPre::Inst()->AtuditModeFileOver = true;
    ASSERT_NE(CUISplash::Inst(), nullptr);
    CUISplash::Inst()->StartShow(nullptr);
    ASSERT_TRUE(StepUntil([] { return CUISplash::Inst()->PlayOver(); }));
    loading = CUILoading_Static::Inst();
    ASSERT_NE(loading, nullptr);
  }
  screens_test_support::ConsoleCapture console;  // the images are missing
  CUILoading_Static* loading = nullptr;
};

TEST_F(SplashLoadingTest, ProgressBarIsHiddenAtZeroHalfFilledAtHalfAndFullAtOne) {
  std::vector<std::pair<float, bool>> progress;
  ScreenEvents::onProgress().Add([&](float v, bool shown) { progress.emplace_back(v, shown); });
  CUISplash* splash = CUISplash::Inst();

  splash->SetProgress("准备中", 0);
  EXPECT_EQ(loading->Detail(), "准备中");
  EXPECT_FALSE(loading->ProgressShown());
  host::Image img = Render();
  EXPECT_EQ(CountIn(img, 0, 0, 1280, 720, BarGreen), 0) << "no bar at 0";

  splash->SetProgress("下载中 50%", 0.5f);
  EXPECT_TRUE(loading->ProgressShown());
  EXPECT_FLOAT_EQ(loading->Percent(), 0.5f);
  img = Render();
  const int rows = kBarBottom - kBarTop;
  EXPECT_EQ(CountIn(img, kBarLeft, kBarTop, 640, kBarBottom, BarGreen), 450 * rows) << "the left half is filled";
  EXPECT_EQ(CountIn(img, 640, kBarTop, kBarRight, kBarBottom, BarGreen), 0) << "the right half is the track";

  splash->SetProgress("完成", 1);
  img = Render();
  EXPECT_EQ(CountIn(img, kBarLeft, kBarTop, kBarRight, kBarBottom, BarGreen), 900 * rows);
  EXPECT_EQ(CountIn(img, 0, 0, 1280, 720, BarGreen), CountIn(img, kBarLeft, 600, kBarRight, 680, BarGreen));

  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.back(), std::make_pair(1.0f, true));
}

TEST_F(SplashLoadingTest, ShowLPHidesTitleDetailAndBarTogether) {
  CUISplash* splash = CUISplash::Inst();
  splash->SetTitle("标题");
  splash->SetProgress("细节", 0.5f);
  splash->ShowLP(false);
  EXPECT_FALSE(loading->m_labelTitle.Get()->gameObject()->activeSelf());
  EXPECT_FALSE(loading->m_labelDetail.Get()->gameObject()->activeSelf());
  EXPECT_FALSE(loading->ProgressShown());
  EXPECT_EQ(CountIn(Render(), 0, 0, 1280, 720, BarGreen), 0);
  splash->ShowLP(true);
  EXPECT_TRUE(loading->ProgressShown());
  EXPECT_EQ(loading->Title(), "标题");
}

// Under the two audit modes the version check's progress stays off the
// screen: neither the text, the value nor the bar changes, and nothing is
// raised. The waiting indicator is not shown either.
TEST_F(SplashLoadingTest, AuditModesLeaveProgressAndWaitingAlone) {
  for (auto mode : {TCFC::EM_AuditMode::Andaroid, TCFC::EM_AuditMode::IOS}) {
    SCOPED_TRACE(EnumToString(mode));
    CUISplash* splash = CUISplash::Inst();
    TCFC::SetAtuditMode(TCFC::EM_AuditMode::Custom);
    splash->SetProgress("before", 0);
    TCFC::SetAtuditMode(mode);
    int raised = 0;
    const int t1 = ScreenEvents::onProgress().Add([&](float, bool) { ++raised; });
    const int t2 = ScreenEvents::onDetail().Add([&](const std::string&) { ++raised; });
    const int t3 = ScreenEvents::onWaiting().Add([&](bool) { ++raised; });
    splash->SetProgress("during audit", 0.7f);
    splash->SetWaiting(true);
    EXPECT_EQ(loading->Detail(), "before");
    EXPECT_FLOAT_EQ(loading->Percent(), 0);
    EXPECT_FALSE(loading->ProgressShown());
    EXPECT_FALSE(CUIWaiting_Static::Inst()->Visible());
    EXPECT_EQ(raised, 0);
    EXPECT_EQ(CountIn(Render(), 0, 0, 1280, 720, BarGreen), 0);
    ScreenEvents::onProgress().Remove(t1);
    ScreenEvents::onDetail().Remove(t2);
    ScreenEvents::onWaiting().Remove(t3);
  }
  TCFC::SetAtuditMode(TCFC::EM_AuditMode::Custom);
  CUISplash::Inst()->SetProgress("after", 0.25f);
  EXPECT_EQ(loading->Detail(), "after");
  EXPECT_TRUE(loading->ProgressShown());
}

TEST_F(SplashLoadingTest, ChineseTitleRendersVisibleGlyphs) {
  auto textPixels = [](const host::Image& img) {
    const Px back = PixelOf(img, 20, 110);  // left of the label's text, same row band
    return CountIn(img, 90, 70, 1190, 150, [&](const Px& p) {
      return std::abs(int(p[0]) - back[0]) + std::abs(int(p[1]) - back[1]) + std::abs(int(p[2]) - back[2]) > 90;
    });
  };
  EXPECT_EQ(textPixels(Render()), 0) << "no title yet";
  CUISplash::Inst()->SetTitle("正在检查资源更新");
  const int lit = textPixels(Render());
  EXPECT_GT(lit, 8 * 200) << "eight CJK glyphs of 48 px leave more than a few hundred pixels each";
}

}  // namespace splash_loading_test
