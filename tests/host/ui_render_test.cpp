// The UI renderer's pixels: progress bars, clipping, blending, scaled
// images, nine-slice sprites, draw order and text, read back from the image
// and from written PNG files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "host/assets/asset.h"
#include "host/assets/image_codec.h"
#include "host/assets/resources.h"
#include "host/scene/document.h"
#include "host/ui/font.h"
#include "host/ui/ui_button.h"
#include "host/ui/ui_label.h"
#include "host/ui/ui_progress_bar.h"
#include "host/ui/ui_renderer.h"
#include "host/ui/ui_sprite.h"
#include "host/ui/ui_texture.h"
#include "platform_test_support.h"
#include "ui_test_support.h"

namespace ui_render_test {

using namespace host;
using namespace host::ui;
using Px = std::array<uint8_t, 4>;

constexpr int kW = 320, kH = 180;  // one UI unit per pixel; (0, 0) at pixel (160, 90)

bool Near(const Px& p, const Px& q, int tolerance = 2) {
  for (int i = 0; i < 4; ++i)
    if (std::abs(int(p[i]) - int(q[i])) > tolerance) return false;
  return true;
}

std::string Show(const Px& p) {
  return "(" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
         std::to_string(p[3]) + ")";
}

// Pixels of `img` inside [x0, x1) x [y0, y1) for which `pred` holds.
int CountIn(const Image& img, int x0, int y0, int x1, int y1, const std::function<bool(const Px&)>& pred) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint8_t* p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
      if (pred({p[0], p[1], p[2], p[3]})) ++n;
    }
  return n;
}

std::shared_ptr<Texture2D> SolidTexture(int w, int h, Px rgba) {
  auto t = std::make_shared<Texture2D>(w, h);
  for (int i = 0; i < w * h; ++i) std::copy(rgba.begin(), rgba.end(), t->pixels().begin() + i * 4);
  return t;
}

class UiRenderTest : public host::ui_test_support::UiFixture {
 protected:
  void SetUp() override {
    rootObject = MakeRoot(kW, kH);
    root->minimumHeight = 2;  // pixel-perfect on this small screen
    root->UpdateScale(false);
    renderer.clearColor = {0, 0, 0, 1};
  }
  Px At(int x, int y) const { return renderer.PixelAt(x, y); }

  std::shared_ptr<GameObject> rootObject;
  UIRenderer renderer{kW, kH};
  host::testing_support::TempDir dir;
};

TEST_F(UiRenderTest, ProgressBarFillsItsValueOfTheWidthAndHidesAtZero) {
  // A grey track and a green fill, 200 x 20, left edge at pixel 60.
  auto* track = Add<UIColorQuad>(rootObject.get(), "track", -100, 0, 200, 20, {0.5f, 0.5f, 0.5f, 1});
  track->pivot = Pivot::Left;
  auto* fill = Add<UIColorQuad>(rootObject.get(), "fill", -100, 0, 200, 20, {0, 1, 0, 1}, 1);
  fill->pivot = Pivot::Left;
  auto* bar = rootObject->AddComponent<UIProgressBar>();
  bar->foregroundWidget.Set(std::static_pointer_cast<UIWidget>(fill->shared_from_this()));
  auto green = [](const Px& p) { return p[1] > 200 && p[0] < 30; };
  auto grey = [](const Px& p) { return Near(p, {128, 128, 128, 255}); };

  bar->SetValue(0);
  renderer.Render(*rootObject);
  Image img = renderer.Capture();
  EXPECT_EQ(CountIn(img, 0, 0, kW, kH, green), 0) << "hidden at 0";
  EXPECT_EQ(CountIn(img, 60, 80, 260, 100, grey), 200 * 20);
  EXPECT_EQ(renderer.drawCalls(), 1);

  // At 0.5, checked on the pixels of a written screenshot.
  bar->SetValue(0.5f);
  renderer.Render(*rootObject);
  const std::string file = dir / "half.png";
  ASSERT_TRUE(renderer.WritePNG(file));
  const std::string bytes = host::testing_support::ReadFile(file);
  auto decoded = DecodePNG(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->width, kW);
  EXPECT_EQ(CountIn(*decoded, 60, 80, 160, 100, green), 100 * 20) << "the left half filled";
  EXPECT_EQ(CountIn(*decoded, 160, 80, 260, 100, grey), 100 * 20) << "the right half is the track";
  EXPECT_EQ(CountIn(*decoded, 0, 0, kW, kH, green), 100 * 20);

  bar->SetValue(1);
  renderer.Render(*rootObject);
  img = renderer.Capture();
  EXPECT_EQ(CountIn(img, 60, 80, 260, 100, green), 200 * 20);
  EXPECT_EQ(CountIn(img, 0, 0, kW, kH, green), 200 * 20);
}

TEST_F(UiRenderTest, ClippedPanelDrawsNothingOutsideItsRectangle) {
  auto panelObject = GameObject::Create("clip", rootObject.get());
  auto* panel = panelObject->AddComponent<UIPanel>();
  panel->clipping = UIPanel::Clipping::Clip;
  panel->baseClipRegion = {0, 0, 100, 60};  // pixels [110, 210) x [60, 120)
  // Everything much larger than the region: a quad, an image, text.
  Add<UIColorQuad>(panelObject.get(), "big", 0, 0, 300, 170, {1, 0, 0, 1});
  auto* tex = Add<UITexture>(panelObject.get(), "image", 0, 0, 300, 170, {1, 1, 1, 1}, 1);
  tex->mainTexture = SolidTexture(4, 4, {0, 0, 255, 128});
  auto* label = Add<UILabel>(panelObject.get(), "text", 0, 0, 300, 170, {1, 1, 1, 1}, 2);
  label->text = "WWWWWWWWWWWWWWWWWWWW 中文中文中文中文中文中文 WWWWWWWWWWWWWWWWWW";
  label->fontSize = 40;
  label->overflow = UILabel::Overflow::ClampContent;
  // A nested panel with a wider region of its own is still cut by the outer.
  auto inner = GameObject::Create("inner", panelObject.get());
  auto* innerPanel = inner->AddComponent<UIPanel>();
  innerPanel->depth = 1;
  innerPanel->clipping = UIPanel::Clipping::Clip;
  innerPanel->baseClipRegion = {50, 0, 300, 300};
  Add<UIColorQuad>(inner.get(), "inner quad", 0, 0, 300, 170, {1, 1, 0, 1});

  renderer.Render(*rootObject);
  const Image img = renderer.Capture();
  auto background = [](const Px& p) { return p == Px{0, 0, 0, 255}; };
  const int outside = kW * kH - 100 * 60;
  EXPECT_EQ(CountIn(img, 0, 0, kW, kH, background), outside);
  EXPECT_EQ(CountIn(img, 110, 60, 210, 120, background), 0);
  // The inner panel covers the part of the outer region right of x = 0 (pixel
  // 160 - 150 + 50 = 60 .. 360), so the outer region's left part [110, 160)
  // is also yellow: its region starts at pixel 10.
  EXPECT_TRUE(Near(At(150, 90), {255, 255, 0, 255})) << Show(At(150, 90));
  EXPECT_TRUE(Near(At(209, 119), {255, 255, 0, 255}));

  // The region follows clipOffset.
  innerPanel->SetEnabled(false);
  panel->clipOffset = {100, 0};  // now pixels [210, 310)
  renderer.Render(*rootObject);
  EXPECT_EQ(At(150, 90), (Px{0, 0, 0, 255}));
  EXPECT_NE(At(250, 90), (Px{0, 0, 0, 255}));
  EXPECT_EQ(renderer.drawCalls(), 3) << "a disabled panel draws none of its widgets";
}

TEST_F(UiRenderTest, HalfTransparentQuadsAndImagesBlend) {
  Add<UIColorQuad>(rootObject.get(), "white", 0, 0, 320, 180, {1, 1, 1, 1});
  Add<UIColorQuad>(rootObject.get(), "half black", -100, 0, 40, 40, {0, 0, 0, 0.5f}, 1);
  // A panel's alpha multiplies its widgets': red at 0.5 over white.
  auto panelObject = GameObject::Create("faded", rootObject.get());
  panelObject->AddComponent<UIPanel>()->alpha = 0.5f;
  Add<UIColorQuad>(panelObject.get(), "red", 0, 0, 40, 40, {1, 0, 0, 1});
  // An image whose pixels are half transparent blue, tinted by nothing.
  auto* tex = Add<UITexture>(rootObject.get(), "blue", 100, 0, 40, 40, {1, 1, 1, 1}, 2);
  tex->mainTexture = SolidTexture(2, 2, {0, 0, 255, 128});
  // The same image at half alpha: a quarter of blue.
  auto* quarter = Add<UITexture>(rootObject.get(), "quarter", 100, 60, 40, 40, {1, 1, 1, 0.5f}, 2);
  quarter->mainTexture = tex->mainTexture;

  renderer.Render(*rootObject);
  EXPECT_TRUE(Near(At(60, 90), {128, 128, 128, 255})) << Show(At(60, 90));
  EXPECT_TRUE(Near(At(160, 90), {255, 128, 128, 255})) << Show(At(160, 90));
  EXPECT_TRUE(Near(At(260, 90), {127, 127, 255, 255})) << Show(At(260, 90));
  EXPECT_TRUE(Near(At(260, 30), {191, 191, 255, 255})) << Show(At(260, 30));
  EXPECT_EQ(At(10, 10), (Px{255, 255, 255, 255}));
}

TEST_F(UiRenderTest, ImagesAreScaledCroppedAndTinted) {
  // 2 x 2: red, green / blue, white (rows from the top).
  auto t = std::make_shared<Texture2D>(2, 2);
  const uint8_t px[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  std::copy(std::begin(px), std::end(px), t->pixels().begin());
  auto* tex = Add<UITexture>(rootObject.get(), "tex", 0, 0, 100, 100);
  tex->mainTexture = t;
  renderer.Render(*rootObject);
  EXPECT_TRUE(Near(At(125, 55), {255, 0, 0, 255}, 8)) << Show(At(125, 55));
  EXPECT_TRUE(Near(At(195, 55), {0, 255, 0, 255}, 8)) << Show(At(195, 55));
  EXPECT_TRUE(Near(At(125, 125), {0, 0, 255, 255}, 8)) << Show(At(125, 125));
  EXPECT_TRUE(Near(At(195, 125), {255, 255, 255, 255}, 8));
  EXPECT_EQ(At(105, 90), (Px{0, 0, 0, 255})) << "outside the widget";

  // The top-right texel alone (uv y runs up), tinted half red.
  tex->uvRect = {0.5f, 0.5f, 0.5f, 0.5f};
  tex->color = {1, 0.5f, 0.5f, 1};
  renderer.Render(*rootObject);
  EXPECT_TRUE(Near(At(130, 70), {0, 128, 0, 255})) << Show(At(130, 70));
  EXPECT_TRUE(Near(At(190, 120), {0, 128, 0, 255}));

  // A texture is copied once and the copy follows a reload.
  EXPECT_TRUE(t->LoadImage(EncodePNG(1, 1, std::vector<uint8_t>{10, 20, 30, 255})));
  tex->color = {1, 1, 1, 1};
  renderer.Render(*rootObject);
  EXPECT_TRUE(Near(At(160, 90), {10, 20, 30, 255})) << Show(At(160, 90));
}

TEST_F(UiRenderTest, DocumentsFeedImageSlotsFromPngResources) {
  host::testing_support::WriteFile(dir / "Resources/GameTexture/loading.png", [] {
    const std::vector<uint8_t> rgba{200, 100, 50, 255, 200, 100, 50, 255, 200, 100, 50, 255, 200, 100, 50, 255};
    const std::vector<uint8_t> png = EncodePNG(2, 2, rgba);
    return std::string(png.begin(), png.end());
  }());
  Resources::SetRoot(dir / "Resources");
  const auto doc = nlohmann::json::parse(R"({"objects": [
    {"id": 1, "name": "bg", "components": [{"type": "UITexture", "fields": {
        "mainTexture": {"asset": "GameTexture/loading"}, "width": 100, "height": 50, "depth": 1}}]}]})");
  auto objects = BuildDocument(doc, rootObject.get());
  ASSERT_EQ(objects.size(), 1u);
  auto* tex = objects[0]->GetComponent<UITexture>();
  ASSERT_NE(tex->mainTexture, nullptr);
  EXPECT_EQ(tex->mainTexture->width(), 2);
  renderer.Render(*rootObject);
  EXPECT_EQ(At(160, 90), (Px{200, 100, 50, 255}));
  EXPECT_EQ(At(105, 90), (Px{0, 0, 0, 255}));
  Resources::SetRoot({});
}

TEST_F(UiRenderTest, SlicedSpritesKeepTheirBorders) {
  // 8 x 8: a red border of 2 pixels round a green centre.
  auto t = SolidTexture(16, 8, {255, 0, 0, 255});
  for (int y = 2; y < 6; ++y)
    for (int x = 2; x < 6; ++x) {
      uint8_t* p = &t->pixels()[(y * 16 + x) * 4];
      p[0] = 0;
      p[1] = 255;
    }
  auto atlas = UIAtlas::FromJson("ui", t, nlohmann::json::parse(R"({"sprites": [
      {"name": "frame", "x": 0, "y": 0, "width": 8, "height": 8, "border": [2, 2, 2, 2]},
      {"name": "red", "x": 8, "y": 0, "width": 8, "height": 8}]})"));
  auto* sprite = Add<UISprite>(rootObject.get(), "frame", 0, 0, 100, 50);
  sprite->atlas = atlas;
  sprite->spriteName = "frame";
  sprite->type = UISprite::Type::Sliced;
  renderer.Render(*rootObject);
  // Rectangle pixels [110, 210) x [65, 115): border 2 pixels wide.
  EXPECT_TRUE(Near(At(111, 66), {255, 0, 0, 255}));
  EXPECT_TRUE(Near(At(160, 66), {255, 0, 0, 255}));
  EXPECT_TRUE(Near(At(208, 90), {255, 0, 0, 255}));
  EXPECT_TRUE(Near(At(113, 90), {0, 255, 0, 255}, 4)) << Show(At(113, 90));
  EXPECT_TRUE(Near(At(160, 90), {0, 255, 0, 255}));
  EXPECT_TRUE(Near(At(206, 111), {0, 255, 0, 255}, 4)) << Show(At(206, 111));

  // Simple: the whole sprite stretched; the neighbour in the atlas does not
  // bleed into its edge.
  sprite->type = UISprite::Type::Simple;
  sprite->spriteName = "red";
  sprite->width = 8 * 20;
  renderer.Render(*rootObject);
  EXPECT_TRUE(Near(At(81, 90), {255, 0, 0, 255})) << Show(At(81, 90));
  sprite->spriteName = "frame";
  renderer.Render(*rootObject);
  EXPECT_TRUE(Near(At(238, 90), {255, 0, 0, 255})) << Show(At(238, 90));
  // An unknown sprite draws nothing.
  sprite->spriteName = "none";
  renderer.Render(*rootObject);
  EXPECT_EQ(renderer.drawCalls(), 0);
}

TEST_F(UiRenderTest, DrawOrderFollowsPanelsDepthsAndRenderQueues) {
  auto lowObject = GameObject::Create("low", rootObject.get());
  auto* low = lowObject->AddComponent<UIPanel>();
  auto highObject = GameObject::Create("high", rootObject.get());
  auto* high = highObject->AddComponent<UIPanel>();
  high->depth = 5;
  // In the low panel a high widget depth; in the high panel a low one.
  Add<UIColorQuad>(lowObject.get(), "low panel", 0, 0, 40, 40, {1, 0, 0, 1}, 100);
  Add<UIColorQuad>(highObject.get(), "high panel", 0, 0, 40, 40, {0, 0, 1, 1}, -100);
  // Inside one panel, the deeper widget wins whatever the creation order.
  Add<UIColorQuad>(lowObject.get(), "over", 100, 0, 40, 40, {0, 1, 0, 1}, 2);
  Add<UIColorQuad>(lowObject.get(), "under", 100, 0, 40, 40, {1, 1, 1, 1}, 1);
  renderer.Render(*rootObject);
  EXPECT_EQ(At(160, 90), (Px{0, 0, 255, 255}));
  EXPECT_EQ(At(260, 90), (Px{0, 255, 0, 255}));
  EXPECT_EQ(low->firstRenderQueue(), 3000);
  EXPECT_EQ(low->drawCallCount(), 3);
  EXPECT_EQ(high->firstRenderQueue(), 3003);

  // A queue of its own puts the high panel under the other.
  high->renderQueue = UIPanel::RenderQueue::Explicit;
  high->startingRenderQueue = 2000;
  renderer.Render(*rootObject);
  EXPECT_EQ(At(160, 90), (Px{255, 0, 0, 255}));
  EXPECT_EQ(high->firstRenderQueue(), 2000);
  EXPECT_EQ(low->firstRenderQueue(), 3000);
  // Automatic panels after a queue of its own go on above it.
  high->startingRenderQueue = 5000;
  auto laterObject = GameObject::Create("later", rootObject.get());
  auto* later = laterObject->AddComponent<UIPanel>();
  later->depth = 9;
  Add<UIColorQuad>(laterObject.get(), "later quad", 0, 0, 10, 10, {1, 1, 1, 1});
  renderer.Render(*rootObject);
  EXPECT_EQ(later->firstRenderQueue(), 5001);
  EXPECT_EQ(At(160, 90), (Px{255, 255, 255, 255}));
  EXPECT_EQ(At(170, 90), (Px{0, 0, 255, 255}));
}

TEST_F(UiRenderTest, LabelsDrawLatinAndCjkGlyphsInsideTheirRectangle) {
  ASSERT_GE(FontLibrary::Shared().faceCount(), 2);
  auto* latin = Add<UILabel>(rootObject.get(), "latin", 0, 50, 300, 40, {1, 1, 1, 1});
  latin->text = "Loading resources...";
  latin->fontSize = 24;
  auto* cjk = Add<UILabel>(rootObject.get(), "cjk", 0, -30, 300, 40, {1, 1, 0, 1});
  cjk->text = "正在加载资源，请稍候";
  cjk->fontSize = 24;
  cjk->alignment = TextAlignment::Center;
  const uint64_t before = renderer.glyphsRasterised();
  renderer.Render(*rootObject);
  const Image img = renderer.Capture();
  auto lit = [](const Px& p) { return p[0] > 64; };
  auto yellow = [](const Px& p) { return p[0] > 128 && p[1] > 128 && p[2] < 64; };
  // latin: pixels [10, 310) x [20, 60); cjk: [10, 310) x [100, 140).
  const int latinLit = CountIn(img, 10, 20, 310, 60, lit);
  const int cjkLit = CountIn(img, 10, 100, 310, 140, lit);
  EXPECT_GT(latinLit, 300);
  EXPECT_GT(CountIn(img, 10, 100, 310, 140, yellow), 600);
  EXPECT_EQ(CountIn(img, 0, 0, kW, kH, lit), latinLit + cjkLit) << "nothing outside the rectangles";
  // Centred: about as much ink left and right of the middle.
  const int left = CountIn(img, 10, 100, 160, 140, yellow), right = CountIn(img, 160, 100, 310, 140, yellow);
  EXPECT_NEAR(left, right, (left + right) / 4);
  EXPECT_EQ(renderer.glyphsDrawn(), 19 + 10);

  // Each glyph is rasterised once: a second frame takes all from the cache.
  const uint64_t first = renderer.glyphsRasterised() - before;
  EXPECT_GT(first, 0u);
  EXPECT_LE(first, 14u + 10u);  // distinct characters, the space included
  renderer.Invalidate();  // drawn in full again, not skipped as unchanged
  renderer.Render(*rootObject);
  EXPECT_EQ(renderer.glyphsDrawn(), 19 + 10);
  EXPECT_EQ(renderer.glyphsRasterised() - before, first);
  EXPECT_EQ(renderer.Capture().rgba, img.rgba);
}

TEST_F(UiRenderTest, FarOffAndBrokenPositionsDrawNothing) {
  auto tex = SolidTexture(2, 2, {255, 255, 255, 255});
  const float far = 1e30f, nan = std::numeric_limits<float>::quiet_NaN();
  for (Vector3 p : {Vector3{far, 0, 0}, Vector3{-far, -far, 0}, Vector3{nan, 0, 0}}) {
    auto* image = Add<UITexture>(rootObject.get(), "image", 0, 0, 50, 50);
    image->mainTexture = tex;
    image->transform().localPosition = p;
    auto* label = Add<UILabel>(rootObject.get(), "label", 0, 0, 50, 50);
    label->text = "far";
    label->transform().localPosition = p;
    Add<UIColorQuad>(rootObject.get(), "quad", 0, 0, 50, 50)->transform().localPosition = p;
  }
  // Huge but finite: a rectangle covering the screen many times over.
  auto* huge = Add<UITexture>(rootObject.get(), "huge", 0, 0, 2000000000, 2000000000, {1, 0, 0, 1});
  huge->mainTexture = tex;
  auto* giantText = Add<UILabel>(rootObject.get(), "giant", 0, 0, 100, 100);
  giantText->text = "W";
  giantText->transform().localScale = {1e6f, 1e6f, 1};
  renderer.Render(*rootObject);
  EXPECT_EQ(At(0, 0), (Px{255, 0, 0, 255}));
  EXPECT_EQ(At(kW - 1, kH - 1), (Px{255, 0, 0, 255}));
  EXPECT_EQ(renderer.glyphsDrawn(), 0);
}

TEST_F(UiRenderTest, MarkupColoursItsGlyphs) {
  auto* label = Add<UILabel>(rootObject.get(), "label", 0, 0, 300, 60, {1, 1, 1, 1});
  label->fontSize = 40;
  label->text = "[ff0000]WWW[-]WWW";
  renderer.Render(*rootObject);
  const Image img = renderer.Capture();
  auto red = [](const Px& p) { return p[0] > 200 && p[1] < 40 && p[2] < 40; };
  auto white = [](const Px& p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; };
  // Left part red, right part white.
  // Three W of 40 pixels are about 120 pixels wide, from pixel 10.
  EXPECT_GT(CountIn(img, 10, 60, 100, 120, red), 100);
  EXPECT_EQ(CountIn(img, 10, 60, 100, 120, white), 0);
  EXPECT_GT(CountIn(img, 150, 60, 250, 120, white), 100);
  EXPECT_EQ(CountIn(img, 150, 60, 250, 120, red), 0);
  EXPECT_EQ(renderer.glyphsDrawn(), 6);
}

// A start-up screen put together: background image, title, detail text,
// progress bar, a button. Written as a PNG (kept at $HYBRID_UI_SCREENSHOT when
// set, to look at).
TEST_F(UiRenderTest, StartUpScreenScreenshot) {
  UIRenderer big(640, 360);
  SetScreen(640, 360);
  root->scalingStyle = UIRoot::Scaling::Constrained;
  root->UpdateScale(false);  // 720 units high: half a pixel each
  auto gradient = std::make_shared<Texture2D>(64, 36);
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = &gradient->pixels()[(y * 64 + x) * 4];
      p[0] = static_cast<uint8_t>(20 + x);
      p[1] = static_cast<uint8_t>(40 + y * 2);
      p[2] = static_cast<uint8_t>(120 + y * 3);
      p[3] = 255;
    }
  auto* bg = Add<UITexture>(rootObject.get(), "bg", 0, 0, 1280, 720, {1, 1, 1, 1}, 0);
  bg->mainTexture = gradient;
  auto* title = Add<UILabel>(rootObject.get(), "title", 0, 120, 1000, 80, {1, 1, 1, 1}, 5);
  title->text = "Hybrid 启动 — Loading";
  title->fontSize = 56;
  title->alignment = TextAlignment::Center;
  auto* detail = Add<UILabel>(rootObject.get(), "detail", 0, -190, 1000, 50, {1, 0.9f, 0.6f, 1}, 5);
  detail->text = "正在检查资源更新 (3.2 MB / 10.0 MB)";
  detail->fontSize = 32;
  detail->alignment = TextAlignment::Center;
  auto* track = Add<UIColorQuad>(rootObject.get(), "track", -400, -250, 800, 24, {0, 0, 0, 0.5f}, 3);
  track->pivot = Pivot::Left;
  auto* fill = Add<UIColorQuad>(rootObject.get(), "fill", -400, -250, 800, 24, {0.2f, 0.8f, 0.3f, 1}, 4);
  fill->pivot = Pivot::Left;
  auto* bar = rootObject->AddComponent<UIProgressBar>();
  bar->foregroundWidget.Set(std::static_pointer_cast<UIWidget>(fill->shared_from_this()));
  bar->SetValue(0.32f);
  auto* okFace = Add<UIColorQuad>(rootObject.get(), "ok", 0, -20, 240, 80, {0.9f, 0.5f, 0.1f, 1}, 6);
  okFace->gameObject()->AddComponent<UIButton>();
  auto* okText = Add<UILabel>(okFace->gameObject(), "label", 0, 0, 240, 80, {1, 1, 1, 1}, 7);
  okText->text = "确定 OK";
  okText->fontSize = 36;
  okText->alignment = TextAlignment::Center;

  big.Render(*rootObject);
  const std::string file = dir / "startup.png";
  ASSERT_TRUE(big.WritePNG(file));
  if (const char* keep = std::getenv("HYBRID_UI_SCREENSHOT")) std::filesystem::copy_file(
      file, keep, std::filesystem::copy_options::overwrite_existing);
  const Image img = big.Capture();
  // The bar: 800 units = 400 pixels from x 120; 32% filled.
  auto barGreen = [](const Px& p) { return p[1] > 180 && p[0] < 80; };
  EXPECT_EQ(CountIn(img, 120, 300, 520, 310, barGreen), 128 * 10) << "a band of rows inside the bar";
  EXPECT_GT(big.glyphsDrawn(), 30);
}

}  // namespace ui_render_test
