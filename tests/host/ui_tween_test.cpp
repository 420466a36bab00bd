// Tweens on the manual clock: rotation loops (the waiting spinner), alpha
// fades that finish exactly, delays, ping-pong scales, easing and time scale.

#include <gtest/gtest.h>

#include <cmath>

#include "host/core/engine.h"
#include "host/assets/asset.h"
#include "host/ui/ui_panel.h"
#include "host/ui/ui_renderer.h"
#include "host/ui/ui_texture.h"
#include "host/ui/ui_tween.h"
#include "host/ui/ui_widget.h"
#include "ui_test_support.h"

namespace ui_tween_test {

using namespace host;
using namespace host::ui;

class UiTweenTest : public host::ui_test_support::UiFixture {
 protected:
  // The engine's clock runs at 1/30 s per frame; 30 frames are one second.
  void Seconds(float s) { engine.StepFrames(static_cast<int>(std::lround(s * 30))); }
};

TEST_F(UiTweenTest, LoopingRotationTurnsOncePerDurationForEver) {
  auto go = GameObject::Create("spinner");
  auto* spin = go->AddComponent<TweenRotation>();
  spin->from = {0, 0, 0};
  spin->to = {0, 0, -360};
  spin->duration = 1;
  spin->style = UITweener::Style::Loop;

  engine.Step();  // Start and the first Update: the tween starts, no time passes
  EXPECT_FLOAT_EQ(spin->value().z, 0);
  engine.StepFrames(9);  // 0.3 s
  EXPECT_NEAR(spin->value().z, -108, 0.01);
  // 108 degrees clockwise about z.
  const Quaternion q = go->transform().localRotation;
  EXPECT_NEAR(q.z, std::sin(-54 * 3.14159265f / 180), 1e-4);
  EXPECT_NEAR(q.w, std::cos(-54 * 3.14159265f / 180), 1e-4);
  Seconds(1.0f);  // a full turn later it is at the same angle again
  EXPECT_NEAR(spin->value().z, -108, 0.01);
  EXPECT_TRUE(spin->enabled());
  Seconds(10);
  EXPECT_TRUE(spin->enabled()) << "a loop never finishes";
  EXPECT_GE(spin->tweenFactor(), 0);
  EXPECT_LT(spin->tweenFactor(), 1);
}

TEST_F(UiTweenTest, OnceEndsExactlyAtItsTargetDisablesItselfAndNotifiesOnce) {
  auto go = GameObject::Create("fade");
  auto* w = go->AddComponent<UIColorQuad>();
  w->SetAlpha(1);
  auto* fade = TweenAlpha::Begin(*go, 0.5f, 0.0f);
  EXPECT_FLOAT_EQ(fade->from, 1);
  int finished = 0;
  fade->onFinished.Add([&] { ++finished; });

  engine.Step();
  Seconds(0.2f);
  EXPECT_GT(w->alpha(), 0.0f);
  EXPECT_LT(w->alpha(), 1.0f);
  Seconds(0.4f);  // past its end: clamped, not overshot
  EXPECT_FLOAT_EQ(w->alpha(), 0.0f);
  EXPECT_FALSE(fade->enabled());
  Seconds(1);
  EXPECT_EQ(finished, 1);

  // Played back: from 0 up to 1 again, and a second notification.
  fade->PlayReverse();
  fade->ResetToBeginning();
  Seconds(1);
  EXPECT_FLOAT_EQ(w->alpha(), 1.0f);
  EXPECT_EQ(finished, 2);
}

TEST_F(UiTweenTest, AlphaTweenOnAPanelWithoutAWidgetFadesThePanel) {
  auto go = GameObject::Create("panel");
  auto* panel = go->AddComponent<UIPanel>();
  auto* fade = TweenAlpha::Begin(*go, 0.0f, 0.25f);  // no duration: done at the first step
  engine.Step();
  EXPECT_FLOAT_EQ(panel->alpha, 0.25f);
  EXPECT_FALSE(fade->enabled());
}

TEST_F(UiTweenTest, DelayHoldsTheStartValueThenPlays) {
  auto go = GameObject::Create("pop");
  auto* pop = TweenScale::Begin(*go, 1.0f, {2, 2, 2});
  pop->from = {1, 1, 1};
  pop->delay = 1;
  engine.Step();
  Seconds(0.9f);
  EXPECT_FLOAT_EQ(go->transform().localScale.x, 1);
  Seconds(0.6f);  // 0.5 s into the tween
  EXPECT_NEAR(go->transform().localScale.x, 1.5f, 0.05f);
  Seconds(1);
  EXPECT_FLOAT_EQ(go->transform().localScale.x, 2);
}

TEST_F(UiTweenTest, PingPongTurnsAtBothEnds) {
  auto go = GameObject::Create("breathe");
  auto* t = go->AddComponent<TweenScale>();
  t->from = {1, 1, 1};
  t->to = {3, 3, 3};
  t->duration = 1;
  t->style = UITweener::Style::PingPong;
  engine.Step();
  Seconds(1.5f);  // up in 1 s, half-way back down
  EXPECT_NEAR(go->transform().localScale.x, 2, 0.01);
  EXPECT_EQ(t->direction(), -1);
  Seconds(1.0f);  // down to the start and half-way up again
  EXPECT_NEAR(go->transform().localScale.x, 2, 0.01);
  EXPECT_EQ(t->direction(), 1);
}

TEST_F(UiTweenTest, EasingCurvesKeepTheirEndsAndBendTheMiddle) {
  auto go = GameObject::Create("ease");
  auto* t = go->AddComponent<TweenScale>();
  const struct {
    UITweener::Method method;
    bool belowLine;  // at a quarter of the way
  } cases[] = {{UITweener::Method::EaseIn, true}, {UITweener::Method::EaseOut, false}, {UITweener::Method::EaseInOut, true}};
  for (const auto& c : cases) {
    t->method = c.method;
    EXPECT_FLOAT_EQ(t->Eased(0), 0);
    EXPECT_NEAR(t->Eased(1), 1, 1e-6);
    EXPECT_EQ(t->Eased(0.25f) < 0.25f, c.belowLine) << static_cast<int>(c.method);
  }
  t->method = UITweener::Method::Linear;
  EXPECT_FLOAT_EQ(t->Eased(0.25f), 0.25f);
  EXPECT_FLOAT_EQ(t->Eased(2), 1) << "clamped";
}

TEST_F(UiTweenTest, TimeScaleStopsOnlyTweensThatFollowIt) {
  auto a = GameObject::Create("unscaled");
  auto b = GameObject::Create("scaled");
  auto* ta = TweenScale::Begin(*a, 1, {2, 2, 2});
  auto* tb = TweenScale::Begin(*b, 1, {2, 2, 2});
  tb->ignoreTimeScale = false;
  engine.Step();
  Time::SetTimeScale(0);
  Seconds(0.5f);
  EXPECT_NEAR(a->transform().localScale.x, 1.5f, 0.01) << "a paused game still spins its waiting indicator";
  EXPECT_FLOAT_EQ(b->transform().localScale.x, 1);
  Time::SetTimeScale(1);
  (void)ta;
}

TEST_F(UiTweenTest, TurnedImagesAndQuadsAreDrawnTurned) {
  // An image red on its left half and blue on its right, 40 x 20, turned a
  // quarter counter-clockwise by a rotation tween: red ends up below.
  auto rootGo = MakeRoot(200, 100);
  root->minimumHeight = 2;
  root->UpdateScale(false);
  auto tex = std::make_shared<Texture2D>(40, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) {
      uint8_t* p = tex->pixels().data() + (y * 40 + x) * 4;
      p[0] = x < 20 ? 255 : 0;
      p[2] = x < 20 ? 0 : 255;
      p[3] = 255;
    }
  auto* img = Add<UITexture>(rootGo.get(), "img", -50, 0, 40, 20);
  img->mainTexture = tex;
  auto* bar = Add<UIColorQuad>(rootGo.get(), "bar", 50, 0, 40, 4, {0, 1, 0, 1});
  for (GameObject* g : {img->gameObject(), bar->gameObject()}) {
    auto* turn = g->AddComponent<TweenRotation>();
    turn->to = {0, 0, 90};
    turn->duration = 0;
  }
  engine.Step();
  UIRenderer renderer(200, 100);
  renderer.Render(*rootGo);
  // The image's centre is pixel (50, 50); after the turn it spans 20 wide and
  // 40 high: x 40..60, y 30..70, red below the centre, blue above.
  auto red = renderer.PixelAt(50, 60), blue = renderer.PixelAt(50, 40);
  EXPECT_GT(red[0], 200);
  EXPECT_LT(red[2], 50);
  EXPECT_GT(blue[2], 200);
  EXPECT_LT(blue[0], 50);
  EXPECT_EQ(renderer.PixelAt(35, 50)[0], 0) << "nothing left of the turned image";
  EXPECT_EQ(renderer.PixelAt(50, 75)[0], 0) << "nor below it";
  // The bar at pixel (150, 50) stands upright: 4 wide and 40 high.
  EXPECT_GT(renderer.PixelAt(150, 35)[1], 200);
  EXPECT_EQ(renderer.PixelAt(160, 50)[1], 0);
}

}  // namespace ui_tween_test
