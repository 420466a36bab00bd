// Redrawing only what changed: an unchanged frame draws nothing, a change
// redraws a small region, and after every kind of change the image is the
// same, byte for byte, as a full drawing of the same scene.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/assets/asset.h"
#include "host/ui/ui_label.h"
#include "host/ui/ui_progress_bar.h"
#include "host/ui/ui_renderer.h"
#include "host/ui/ui_texture.h"
#include "ui_test_support.h"

namespace ui_dirty_render_test {

using namespace host;
using namespace host::ui;

// Sets up five overlapping widgets and a renderer that lives through the whole test, since
// redrawing only changes depends on the frame it drew before.
class UiDirtyRenderTest : public host::ui_test_support::UiFixture {
 protected:
  void SetUp() override {
    rootObject = MakeRoot(320, 180);
    root->minimumHeight = 2;
    root->UpdateScale(false);
    auto tex = std::make_shared<Texture2D>(16, 9);
    for (int i = 0; i < 16 * 9; ++i) {
      uint8_t* p = tex->pixels().data() + i * 4;
      // The cast wraps at 256, so i = 37 gives 259 - 256 = 3. Green reaches at most 100 + 143 =
      // 243 and does not wrap. Neighbouring pixels differ, so a region redrawn with the wrong part
      // of the image shows up in a byte comparison.
      p[0] = static_cast<uint8_t>(i * 7);
      p[1] = static_cast<uint8_t>(100 + i);
      p[2] = 180;
      p[3] = 255;
    }
    background = Add<UITexture>(rootObject.get(), "bg", 0, 0, 320, 180);
    background->mainTexture = tex;
    title = Add<UILabel>(rootObject.get(), "title", 0, 50, 300, 40, {1, 1, 1, 1}, 2);
    title->text = "Loading 加载";
    title->fontSize = 28;
    title->alignment = TextAlignment::Center;
    auto* track = Add<UIColorQuad>(rootObject.get(), "track", -100, -50, 200, 12, {0, 0, 0, 0.5f}, 1);
    // With the pivot at the left, x = -100 is the left edge, so the bar covers -100 to 100. The
    // fill uses the same pivot and position and keeps its left edge when its width changes.
    track->pivot = Pivot::Left;
    fill = Add<UIColorQuad>(rootObject.get(), "fill", -100, -50, 200, 12, {0.2f, 0.9f, 0.3f, 1}, 2);
    fill->pivot = Pivot::Left;
    bar = rootObject->AddComponent<UIProgressBar>();
    bar->foregroundWidget.Set(std::static_pointer_cast<UIWidget>(fill->shared_from_this()));
    bar->SetValue(0.25f);
    box = Add<UIColorQuad>(rootObject.get(), "box", 80, 0, 40, 40, {1, 0, 0, 0.7f}, 3);
  }

  // The scene drawn in full by a fresh renderer.
  Image Reference() {
    // A new renderer has no earlier frame to build on, so it has to draw everything. It keeps the
    // default clear colour, so this suits only tests that leave the colour of the long-lived
    // renderer alone.
    UIRenderer fresh(320, 180);
    fresh.Render(*rootObject);
    return fresh.Capture();
  }

  std::shared_ptr<GameObject> rootObject;
  UITexture* background = nullptr;
  UILabel* title = nullptr;
  UIColorQuad* fill = nullptr;
  UIColorQuad* box = nullptr;
  UIProgressBar* bar = nullptr;
  UIRenderer renderer{320, 180};
};

TEST_F(UiDirtyRenderTest, AnUnchangedFrameDrawsNothing) {
  renderer.Render(*rootObject);
  // One call for each of background, track, title, fill and box; the progress bar component draws
  // nothing of its own.
  EXPECT_EQ(renderer.redrawnCalls(), 5);
  EXPECT_EQ(renderer.redrawnPixels(), 320 * 180);
  const Image first = renderer.Capture();
  for (int i = 0; i < 3; ++i) {
    renderer.Render(*rootObject);
    EXPECT_EQ(renderer.redrawnCalls(), 0);
    EXPECT_EQ(renderer.redrawnPixels(), 0);
    // drawCalls counts what the frame consists of, redrawnCalls what was actually drawn again this
    // time.
    EXPECT_EQ(renderer.drawCalls(), 5) << "the frame still has its five calls";
  }
  EXPECT_EQ(renderer.Capture().rgba, first.rgba);
  // Asked for, everything is drawn again.
  renderer.Invalidate();
  renderer.Render(*rootObject);
  EXPECT_EQ(renderer.redrawnCalls(), 5);
}

TEST_F(UiDirtyRenderTest, AProgressStepRedrawsOnlyAroundTheBar) {
  renderer.Render(*rootObject);
  bar->SetValue(0.5f);
  renderer.Render(*rootObject);
  // The fill's box with its margin, and what lies under it.
  EXPECT_LE(renderer.redrawnPixels(), (200 + 4) * (12 + 4));
  // Without a lower bound, a renderer that missed the change would pass the limit above, which
  // allows 204 * 16 = 3264 of the 57600 pixels.
  EXPECT_GT(renderer.redrawnPixels(), 0);
  // The bar lies at y -56 to -44, clear of the box (-20 to 20) and the title (30 to 70), so
  // neither needs drawing again.
  EXPECT_EQ(renderer.redrawnCalls(), 3) << "background, track and fill; not the title or the box";
  EXPECT_EQ(renderer.Capture().rgba, Reference().rgba);
}

TEST_F(UiDirtyRenderTest, EveryKindOfChangeEndsInTheSameImageAsAFullDrawing) {
  // The changes build on each other and run in this order: "show" undoes "hide", and "under the
  // title" needs the box moved over the title first. Changes that use the box must come before
  // "destroy", after which its pointer is no longer valid.
  const struct {
    const char* what;
    std::function<void()> change;
  } changes[] = {
      {"move", [&] { box->transform().localPosition = {-60, 20, 0}; }},
      {"resize", [&] { box->width = 90; }},
      {"colour", [&] { box->color = {0, 0, 1, 0.4f}; }},
      {"text", [&] { title->text = "检查更新 Checking"; }},
      {"hide", [&] { box->gameObject()->SetActive(false); }},
      {"show", [&] { box->gameObject()->SetActive(true); }},
      {"over the title", [&] { box->transform().localPosition = {0, 50, 0}; }},
      {"under the title", [&] { box->depth = 1; }},
      {"fade the parent", [&] { rootObject->AddComponent<UIPanel>()->alpha = 0.5f; }},
      {"turn", [&] { box->transform().localRotation = Quaternion::Euler(0, 0, 30); }},
      {"new widget", [&] { Add<UIColorQuad>(rootObject.get(), "late", 100, -60, 30, 30, {1, 1, 0, 1}, 9); }},
      {"destroy", [&] { engine.DestroyImmediate(box->gameObject()); }},
      {"new image", [&] {
         auto t = std::make_shared<Texture2D>(2, 2);
         std::fill(t->pixels().begin(), t->pixels().end(), uint8_t{200});
         background->mainTexture = t;
       }},
      {"clear colour", [&] { renderer.clearColor = {0.2f, 0, 0, 1}; }},
  };
  // Draws the starting frame, so that even the first change is rendered as an update of an old
  // image.
  renderer.Render(*rootObject);
  for (const auto& c : changes) {
    c.change();
    renderer.Render(*rootObject);
    EXPECT_EQ(renderer.Capture().rgba, [&] {
      UIRenderer fresh(320, 180);
      // Reference() would not do here, because the last change alters the clear colour and a fresh
      // renderer would use its default.
      fresh.clearColor = renderer.clearColor;
      fresh.Render(*rootObject);
      return fresh.Capture().rgba;
    }()) << c.what;
    // A second pass without a change shows that the first one used up the pending region;
    // otherwise it would be drawn again in each frame.
    renderer.Render(*rootObject);
    EXPECT_EQ(renderer.redrawnCalls(), 0) << "nothing left to draw after " << c.what;
  }
}

TEST_F(UiDirtyRenderTest, AFullRedrawOverAnOpaqueBackgroundStillClearsWhatShowsThrough) {
  renderer.clearColor = {0, 0, 1, 1};
  renderer.Render(*rootObject);  // the opaque background covers the clear colour
  EXPECT_EQ(renderer.Capture().rgba, [&] {
    UIRenderer fresh(320, 180);
    fresh.clearColor = renderer.clearColor;
    fresh.Render(*rootObject);
    return fresh.Capture().rgba;
  }());
  // A background with holes: the clear colour shows through them, also in a
  // full redraw over the old frame.
  auto holes = std::make_shared<Texture2D>(2, 2);
  // Zero in all four channels, so alpha is 0 as well and the background adds nothing to the image.
  std::fill(holes->pixels().begin(), holes->pixels().end(), uint8_t{0});  // transparent
  background->mainTexture = holes;
  renderer.Invalidate();
  renderer.Render(*rootObject);
  const auto corner = renderer.PixelAt(2, 2);
  EXPECT_EQ(corner[0], 0);
  // Blue tells the two apart: the old background has 180 there, the clear colour 255.
  EXPECT_EQ(corner[2], 255) << "the clear colour, not the old background";
  // Faded, an opaque image does not cover either.
  background->mainTexture = std::make_shared<Texture2D>(2, 2);
  std::fill(background->mainTexture->pixels().begin(), background->mainTexture->pixels().end(), uint8_t{255});
  background->color = {1, 1, 1, 0.5f};
  renderer.clearColor = {0, 0, 0, 1};
  renderer.Invalidate();
  renderer.Render(*rootObject);
  // White at half alpha over black gives 255 * 0.5 = 127.5; the tolerance of 2 leaves room for
  // rounding.
  EXPECT_NEAR(renderer.PixelAt(2, 2)[0], 128, 2);
}

TEST_F(UiDirtyRenderTest, PixelsEditedInPlaceShowAfterForgetTexture) {
  renderer.Render(*rootObject);
  auto tex = background->mainTexture;
  std::fill(tex->pixels().begin(), tex->pixels().end(), uint8_t{255});
  // The widget still points to the same texture object and only its bytes differ, so the renderer
  // has to be told that what it knows about this texture is out of date.
  renderer.ForgetTexture(*tex);
  renderer.Render(*rootObject);
  EXPECT_EQ(renderer.Capture().rgba, Reference().rgba);
}

}  // namespace ui_dirty_render_test
