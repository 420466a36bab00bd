// The UI renderer on the start-up screen: the loading screen at 1280 x 720
// (background image, title, detail text, progress bar) with a message box
// over it (dimmed screen, box, title, two lines of text, two buttons).
//
//   frame_ms            a full frame (everything drawn again)
//   unchanged_frame_ms  a frame in which nothing changed
//   text_glyphs_per_s   glyphs composited per second from the glyph cache
//                       (a screen of text drawn in full again and again)
//   frame_vs_cairo      frame_ms over the time cairo takes for the same
//                       frame (same image, fonts, rectangles and glyphs, its
//                       glyphs laid out once beforehand as ours are)
// Last line: frame_ms=N unchanged_frame_ms=N text_glyphs_per_s=N frame_vs_cairo=R
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/assets/asset.h"
#include "host/core/engine.h"
#include "host/platform/application.h"
#include "host/ui/ui_label.h"
#include "host/ui/ui_panel.h"
#include "host/ui/ui_progress_bar.h"
#include "host/ui/ui_renderer.h"
#include "host/ui/ui_root.h"
#include "host/ui/ui_texture.h"

namespace {

using namespace host;
using namespace host::ui;

// The rectangles in TheScene are literal pixels chosen for this size; the background, the dim quad
// and the coordinate conversion in Put follow these constants, so changing them alone would leave
// the bar, box and texts where they are.
constexpr int kW = 1280, kH = 720;

// Mean wall time of one call in milliseconds, with the std::function call included. n must be
// positive, since it is also the divisor.
double MsPer(int n, const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / n;
}

// The best of a few rounds: the machine is shared.
double BestMsPer(int rounds, int n, const std::function<void()>& f) {
  // Starts above any real timing so the first round replaces it; with zero rounds this value would
  // be returned as it is.
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) best = std::min(best, MsPer(n, f));
  return best;
}

// A dark blue-violet gradient, opaque, as a splash background is.
std::shared_ptr<Texture2D> Background() {
  auto t = std::make_shared<Texture2D>(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // Rows are stored from y = 0 with four bytes per pixel in the order red, green, blue, alpha;
      // BuildCairo reads them back with the same offset.
      uint8_t* p = t->pixels().data() + (static_cast<size_t>(y) * kW + x) * 4;
      // Integer division keeps the ramps inside a byte: red runs from 20 to 79, green from 30 to
      // 79 and blue from 90 to 169 (at x = 1279, 1279 * 60 / 1280 is 59).
      p[0] = static_cast<uint8_t>(20 + x * 60 / kW);
      p[1] = static_cast<uint8_t>(30 + y * 50 / kH);
      p[2] = static_cast<uint8_t>(90 + (x + y) * 80 / (kW + kH));
      // Full alpha matters to BuildCairo too: cairo's ARGB32 is premultiplied, and the colour
      // bytes can be copied there unchanged because alpha is 255.
      p[3] = 255;
    }
  return t;
}

// Everything drawn, in order; positions in pixels from the top-left.
struct Quad {
  float x, y, w, h;
  Color c;
};
struct Text {
  std::string text;
  int size;
  float x, y, w, h;  // the label's rectangle
  Color c;
  // Read on the cairo side alone, where it picks the font face; PutText does not pass it on to our
  // labels.
  bool cjk;
};
struct Scene {
  std::vector<Quad> quadsUnder;  // between the background and the texts of the loading screen
  std::vector<Text> loadingTexts;
  std::vector<Quad> box;         // the message box's dim, frame and buttons
  std::vector<Text> boxTexts;
};

// The one description both renderers are built from, so they draw the same things. The order
// within the vectors is the drawing order, later entries covering earlier ones.
Scene TheScene(float progress) {
  Scene s;
  // Build relies on these positions: entry 0 is the bar's track and entry 1 its filled part. At
  // progress 0.32 the fill is 256 of 800 pixels wide.
  s.quadsUnder = {{240, 600, 800, 24, {0, 0, 0, 0.5f}}, {240, 600, 800 * progress, 24, {0.2f, 0.8f, 0.3f, 1}}};
  s.loadingTexts = {{"正在加载 Loading", 48, 140, 120, 1000, 70, {1, 1, 1, 1}, true},
                    {"正在检查资源更新 (3.2 MB / 10.0 MB)", 28, 140, 540, 1000, 44, {1, 0.9f, 0.6f, 1}, true}};
  // The half-transparent black quad comes first and covers the whole screen, so it darkens the
  // loading screen but not the box drawn after it. The box is centred: (1280 - 600) / 2 = 340 and
  // (720 - 300) / 2 = 210.
  s.box = {{0, 0, kW, kH, {0, 0, 0, 0.5f}},
           {340, 210, 600, 300, {0.16f, 0.18f, 0.24f, 0.95f}},
           {400, 420, 220, 60, {0.9f, 0.5f, 0.1f, 1}},
           {660, 420, 220, 60, {0.35f, 0.38f, 0.45f, 1}}};
  s.boxTexts = {{"提示 Notice", 34, 340, 225, 600, 50, {1, 1, 1, 1}, true},
                {"Downloading 24.5 MB over mobile data.", 24, 370, 300, 540, 36, {0.9f, 0.9f, 0.9f, 1}, false},
                {"使用移动数据下载更新吗？", 24, 370, 345, 540, 36, {0.9f, 0.9f, 0.9f, 1}, true},
                {"确定 OK", 28, 400, 430, 220, 40, {1, 1, 1, 1}, true},
                {"取消 Cancel", 28, 660, 430, 220, 40, {1, 1, 1, 1}, true}};
  return s;
}

// ---- Ours ------------------------------------------------------------------------

struct OurScene {
  // Has to be held while bar is in use, because bar is a plain pointer into this object tree.
  std::shared_ptr<GameObject> root;
  UIProgressBar* bar = nullptr;
};

// Creates a child object with a widget of type W placed by its top-left pixel. The box at (340,
// 210), for example, gets the local position (-300, 150). The local shared_ptr ends with the
// function, so the returned pointer depends on the parent keeping the child alive.
template <class W>
W* Put(GameObject* parent, const char* name, float x, float y, float w, float h, Color c, int depth) {
  auto go = GameObject::Create(name, parent);
  // Top-left pixels to the centred, y-up units of a pixel-perfect root.
  go->transform().localPosition = {x - kW / 2.0f, kH / 2.0f - y, 0};
  W* widget = go->AddComponent<W>();
  // The position computed above is that of the top-left corner, so the pivot has to be that corner
  // as well.
  widget->pivot = Pivot::TopLeft;
  widget->width = static_cast<int>(w);
  widget->height = static_cast<int>(h);
  widget->color = c;
  widget->depth = depth;
  return widget;
}

void PutText(GameObject* parent, const Text& t, int depth) {
  auto* l = Put<UILabel>(parent, "text", t.x, t.y, t.w, t.h, t.c, depth);
  l->text = t.text;
  l->fontSize = t.size;
  l->alignment = TextAlignment::Center;
}

// Rebuilds the drawing order of DrawCairo through depths: background 0, track 1, fill 2 and texts
// 3 in one panel, then the message box in a second panel of greater depth.
OurScene Build(const Scene& s, const std::shared_ptr<Texture2D>& bg) {
  OurScene o;
  o.root = GameObject::Create("UI Root");
  auto* root = o.root->AddComponent<UIRoot>();
  root->minimumHeight = 2;
  root->UpdateScale(false);
  // The loading screen.
  auto loading = GameObject::Create("loading", o.root.get());
  loading->AddComponent<UIPanel>()->depth = 0;
  Put<UITexture>(loading.get(), "bg", 0, 0, kW, kH, {1, 1, 1, 1}, 0)->mainTexture = bg;
  Put<UIColorQuad>(loading.get(), "track", s.quadsUnder[0].x, s.quadsUnder[0].y, 800, 24, s.quadsUnder[0].c, 1);
  // Created at the full 800 pixels, not at the scene's fill width; the progress bar is what
  // shortens it.
  auto* fill = Put<UIColorQuad>(loading.get(), "fill", s.quadsUnder[1].x, s.quadsUnder[1].y, 800, 24, s.quadsUnder[1].c, 2);
  o.bar = loading->AddComponent<UIProgressBar>();
  o.bar->foregroundWidget.Set(std::static_pointer_cast<UIWidget>(fill->shared_from_this()));
  // Turns the fill's width back into a fraction: 256 / 800 = 0.32.
  o.bar->SetValue(s.quadsUnder[1].w / 800);
  for (const Text& t : s.loadingTexts) PutText(loading.get(), t, 3);
  // The message box over it.
  auto box = GameObject::Create("msgbox", o.root.get());
  box->AddComponent<UIPanel>()->depth = 10;
  int depth = 0;
  // The four quads take depths 0 to 3, which leaves 4 for the texts, above all of them.
  for (const Quad& q : s.box) Put<UIColorQuad>(box.get(), "quad", q.x, q.y, q.w, q.h, q.c, depth++);
  for (const Text& t : s.boxTexts) PutText(box.get(), t, depth);
  return o;
}

// ---- Cairo -----------------------------------------------------------------------

struct CairoText {
  // A counted reference taken in FontFor; there is no destructor, so main releases it.
  cairo_scaled_font_t* font = nullptr;
  std::vector<cairo_glyph_t> glyphs;
  Color c;
};

struct CairoScene {
  cairo_surface_t* target = nullptr;
  cairo_surface_t* bg = nullptr;
  std::vector<CairoText> loadingTexts, boxTexts;
};

// The context owns the font it hands out. The extra reference lets the font outlive that context,
// which BuildCairo destroys after layout, and the caller must drop it with
// cairo_scaled_font_destroy.
cairo_scaled_font_t* FontFor(cairo_t* cr, bool cjk, int size) {
  cairo_select_font_face(cr, cjk ? "WenQuanYi Micro Hei" : "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                         CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  return cairo_scaled_font_reference(cairo_get_scaled_font(cr));
}

// Laid out once, centred in its rectangle like our labels.
CairoText LayOut(cairo_t* cr, const Text& t) {
  CairoText out;
  out.c = t.c;
  out.font = FontFor(cr, t.cjk, t.size);
  cairo_text_extents_t ext;
  cairo_scaled_font_text_extents(out.font, t.text.c_str(), &ext);
  cairo_font_extents_t fe;
  cairo_scaled_font_extents(out.font, &fe);
  // Cairo places glyphs by their baseline, so the line height is centred in the rectangle first
  // and the ascent then added to get from the top of the line to the baseline.
  const double x = t.x + (t.w - ext.x_advance) / 2, y = t.y + (t.h - fe.height) / 2 + fe.ascent;
  cairo_glyph_t* glyphs = nullptr;
  int n = 0;
  // With a null array and a count of 0 cairo allocates the glyph buffer itself, so it is copied
  // into the vector and given back with cairo_glyph_free. The -1 means the text ends at its null
  // byte.
  cairo_scaled_font_text_to_glyphs(out.font, x, y, t.text.c_str(), -1, &glyphs, &n, nullptr, nullptr, nullptr);
  out.glyphs.assign(glyphs, glyphs + n);
  cairo_glyph_free(glyphs);
  return out;
}

CairoScene BuildCairo(const Scene& s, const std::shared_ptr<Texture2D>& bg) {
  CairoScene c;
  c.target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  c.bg = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  // Cairo requires a flush before its pixels are touched directly, and the mark_dirty after the
  // loop so that it notices the change.
  cairo_surface_flush(c.bg);
  unsigned char* data = cairo_image_surface_get_data(c.bg);
  const int stride = cairo_image_surface_get_stride(c.bg);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint8_t* p = bg->pixels().data() + (static_cast<size_t>(y) * kW + x) * 4;
      // The stride is in bytes and may exceed kW * 4, so the row offset is added before the cast
      // and x after it. Pixels are native-endian 32-bit words with alpha in the top byte, hence
      // the shifts instead of a byte copy.
      auto* q = reinterpret_cast<uint32_t*>(data + y * stride) + x;
      *q = (uint32_t{p[3]} << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
  cairo_surface_mark_dirty(c.bg);
  cairo_t* cr = cairo_create(c.target);
  for (const Text& t : s.loadingTexts) c.loadingTexts.push_back(LayOut(cr, t));
  for (const Text& t : s.boxTexts) c.boxTexts.push_back(LayOut(cr, t));
  cairo_destroy(cr);
  return c;
}

// One full cairo frame from the prepared glyphs. Creating and destroying the context is part of
// the measured time; text layout is not.
void DrawCairo(CairoScene& c, const Scene& s) {
  cairo_t* cr = cairo_create(c.target);
  // SOURCE overwrites what the previous frame left in the target; OVER is then needed for the
  // translucent quads and the glyph edges.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_surface(cr, c.bg, 0, 0);
  cairo_paint(cr);
  auto quad = [&](const Quad& q) {
    cairo_set_source_rgba(cr, q.c.r, q.c.g, q.c.b, q.c.a);
    cairo_rectangle(cr, q.x, q.y, q.w, q.h);
    cairo_fill(cr);
  };
  auto text = [&](const CairoText& t) {
    cairo_set_scaled_font(cr, t.font);
    cairo_set_source_rgba(cr, t.c.r, t.c.g, t.c.b, t.c.a);
    cairo_show_glyphs(cr, t.glyphs.data(), static_cast<int>(t.glyphs.size()));
  };
  for (const Quad& q : s.quadsUnder) quad(q);
  for (const CairoText& t : c.loadingTexts) text(t);
  for (const Quad& q : s.box) quad(q);
  for (const CairoText& t : c.boxTexts) text(t);
  cairo_destroy(cr);
  // Completes any pending drawing, so its cost falls inside the timed call.
  cairo_surface_flush(c.target);
}

}  // namespace

int main() {
  ManualClock clock;
  Engine engine(clock);
  Application::SetScreenSize(kW, kH);
  const auto bg = Background();
  const Scene scene = TheScene(0.32f);
  OurScene ours = Build(scene, bg);
  UIRenderer renderer(kW, kH);
  engine.Step();  // Start: progress bar, anchors
  renderer.Render(*ours.root);
  if (const char* out = std::getenv("HYBRID_BENCH_RENDER_PNG")) renderer.WritePNG(out);

  // Cairo's frame, measured in turns with ours so both see the same load
  // of the (shared) machine.
  CairoScene cs = BuildCairo(scene, bg);
  // An untimed first frame, so that rasterising the glyphs into cairo's font cache does not count,
  // just as our own first Render stays outside the timing.
  DrawCairo(cs, scene);
  if (const char* out = std::getenv("HYBRID_BENCH_RENDER_CAIRO_PNG")) cairo_surface_write_to_png(cs.target, out);
  double frameMs = 1e30, cairoMs = 1e30;
  // Nine rounds of 30 frames for either side. The two minima may come from different rounds; the
  // ratio printed at the end is taken between them.
  for (int round = 0; round < 9; ++round) {
    frameMs = std::min(frameMs, MsPer(30, [&] {
                         // Without this, nothing would have changed since the last Render and the
                         // unchanged frame would be timed instead of a full one.
                         renderer.Invalidate();
                         renderer.Render(*ours.root);
                       }));
    cairoMs = std::min(cairoMs, MsPer(30, [&] { DrawCairo(cs, scene); }));
  }
  // Read while the last frame was still a full one; the renders below draw other content or less
  // of it.
  const int calls = renderer.drawCalls(), glyphs = renderer.glyphsDrawn();
  if (std::getenv("HYBRID_BENCH_RENDER_PARTS")) {
    // Where a full frame's time goes: each widget alone.
    std::vector<GameObject*> all;
    // Walks the tree with an explicit stack and gathers the objects carrying a widget. Those made
    // by Put have no children, so switching one off hides nothing else.
    std::vector<GameObject*> stack{ours.root.get()};
    while (!stack.empty()) {
      GameObject* o = stack.back();
      stack.pop_back();
      if (o->GetComponent<UIWidget>()) all.push_back(o);
      for (GameObject* c : o->transform().children()) stack.push_back(c);
    }
    for (GameObject* keep : all) {
      for (GameObject* o : all) o->SetActive(o == keep);
      const double ms = BestMsPer(3, 20, [&] {
        renderer.Invalidate();
        renderer.Render(*ours.root);
      });
      std::printf("  %-10s %.3f ms\n", keep->Name().c_str(), ms);
    }
    // The measurements that follow need the complete scene again.
    for (GameObject* o : all) o->SetActive(true);
  }
  // Takes up any pending change, such as the reactivated widgets, outside the timing, so the
  // frames timed next really have nothing to redraw.
  renderer.Render(*ours.root);
  const double unchangedMs = BestMsPer(5, 200, [&] { renderer.Render(*ours.root); });
  const long redrawnWhenUnchanged = static_cast<long>(renderer.redrawnPixels());
  // A progress step: what a loading frame usually is.
  float v = 0.32f;
  const double stepMs = BestMsPer(5, 40, [&] {
    // Moves the bar by 0.01 per frame and jumps back to 0.32 near the end, so the value differs
    // from the previous frame's throughout the 200 timed steps.
    v = v >= 0.99f ? 0.32f : v + 0.01f;
    ours.bar->SetValue(v);
    renderer.Render(*ours.root);
  });

  // Glyph throughput: a screen of cached text drawn in full again and again.
  auto textRoot = GameObject::Create("text root");
  auto* tr = textRoot->AddComponent<UIRoot>();
  tr->minimumHeight = 2;
  tr->UpdateScale(false);
  for (int line = 0; line < 30; ++line) {
    auto* l = Put<UILabel>(textRoot.get(), "line", 10, 10 + line * 23.5f, 1260, 24, {1, 1, 1, 1}, 0);
    l->text = line % 2 ? "The quick brown fox jumps over the lazy dog; 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklm"
                       : "正在检查资源更新，请稍候。网络连接较慢时下载可能需要几分钟，请保持网络畅通。确定取消提示加载中资源版本更新完成";
    l->fontSize = 20;
    l->overflow = UILabel::Overflow::ClampContent;
    l->multiLine = false;
  }
  UIRenderer textRenderer(kW, kH);
  textRenderer.Render(*textRoot);  // rasterises every glyph once
  // Compared again after the timing: a higher count means some glyph was rasterised anew, and the
  // output then says "no" for the cache.
  const uint64_t rasterisedBefore = textRenderer.glyphsRasterised();
  long textGlyphs = 0;
  const double textMs = BestMsPer(5, 20, [&] {
    textRenderer.Invalidate();
    textRenderer.Render(*textRoot);
    // Overwritten on each run, so it ends as the count of a single frame, which is what textMs
    // measures.
    textGlyphs = textRenderer.glyphsDrawn();
  });
  const bool allCached = textRenderer.glyphsRasterised() == rasterisedBefore;
  // Glyphs per frame over seconds per frame; 1500 glyphs in 0.5 ms would give 3,000,000.
  const double glyphsPerS = textGlyphs / (textMs / 1000.0);

  // Drops the references from FontFor, after the last DrawCairo that uses them.
  for (auto* list : {&cs.loadingTexts, &cs.boxTexts})
    for (auto& t : *list) cairo_scaled_font_destroy(t.font);
  cairo_surface_destroy(cs.bg);
  cairo_surface_destroy(cs.target);

  std::printf("screen=%dx%d draw_calls=%d glyphs=%d\n", kW, kH, calls, glyphs);
  std::printf("progress_step_frame_ms=%.3f redrawn_pixels_unchanged=%ld cairo_frame_ms=%.3f\n", stepMs,
              redrawnWhenUnchanged, cairoMs);
  std::printf("text: %ld glyphs a frame in %.3f ms, all from the cache: %s\n", textGlyphs, textMs,
              allCached ? "yes" : "no");
  std::printf("target: frame_ms < 4, unchanged_frame_ms < 0.5, text_glyphs_per_s >= 2000000, frame_vs_cairo <= 1.0\n");
  // A frame_vs_cairo below 1 means our full frame took less time than cairo's.
  std::printf("frame_ms=%.3f unchanged_frame_ms=%.3f text_glyphs_per_s=%.0f frame_vs_cairo=%.2f\n", frameMs,
              unchangedMs, glyphsPerS, frameMs / cairoMs);
  return 0;
}
