#include "host/ui/ui_renderer.h"

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "host/assets/asset.h"
#include "host/ui/font.h"
#include "host/ui/text_layout.h"
#include "host/render/renderer.h"
#include "host/ui/ui_draw_list.h"
#include "host/ui/ui_effect_quads.h"
#include "host/ui/ui_painter.h"
#include "host/ui/ui_texture.h"
#include "host/ui/ui_widget.h"

namespace host::ui {

namespace {

uint16_t Channel(float v) { return static_cast<uint16_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f)); }

// Premultiplied 16-bit colour for pixman.
pixman_color_t Premultiplied(const Color& c, float alpha) {
  const float a = std::clamp(c.a * alpha, 0.0f, 1.0f);
  return {Channel(c.r * a), Channel(c.g * a), Channel(c.b * a), Channel(a)};
}

struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// Pixel coordinates are kept within this distance of the image, so far-off
// or broken positions (a document's 1e30, not a number) convert safely.
constexpr float kFarPixels = 1 << 24;

int PixelCoord(float v) {
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::lround(std::clamp(v, -kFarPixels, kFarPixels)));
}

Box RoundBox(const Rect& r) {
  if (!std::isfinite(r.xMin) || !std::isfinite(r.yMin) || !std::isfinite(r.xMax) || !std::isfinite(r.yMax)) return {};
  return {PixelCoord(r.xMin), PixelCoord(r.yMin), PixelCoord(r.xMax), PixelCoord(r.yMax)};
}

// Glyphs are rasterised at most this many pixels high.
constexpr int kMaxGlyphPixels = 1024;

}  // namespace

struct UIRenderer::Impl final : UIPainter {
  explicit Impl(UIRenderer& owner) : r(owner) {}
  ~Impl() override {
    if (dst) pixman_image_unref(dst);
    if (glyphCache) pixman_glyph_cache_destroy(glyphCache);
  }

  UIRenderer& r;
  std::vector<uint32_t> bits;
  pixman_image_t* dst = nullptr;

  // Glyph cache, keyed by (face, pixel size) and glyph index.
  pixman_glyph_cache_t* glyphCache = nullptr;
  uint64_t fontGeneration = ~0ull;
  std::map<std::pair<int, int>, std::unique_ptr<char>> fontKeys;
  std::set<std::tuple<int, uint32_t, int>> emptyGlyphs;  // spaces: nothing to cache
  std::vector<uint8_t> glyphScratch;
  std::vector<std::pair<uint32_t, std::vector<pixman_glyph_t>>> runs;

  // Premultiplied copies of textures.
  struct TextureCopy {
    std::weak_ptr<const Object> owner;
    bool kept = false;  // owned by a shared_ptr: kept across frames
    const uint8_t* source = nullptr;
    int width = 0, height = 0;
    bool opaque = false;  // every alpha 255: drawn untinted it may replace what is under it
    std::vector<uint32_t> pixels;
  };
  std::map<const Texture2D*, TextureCopy> textures;

  // The widget being drawn.
  Matrix4x4 toWorld;
  float inheritedAlpha = 1;

  // What the last tracked frame drew, per draw call: to redraw only what
  // changed.
  struct CallState {
    int id = 0;
    uint64_t hash = 0;
    Box box;  // pixels it may touch, on the image
  };
  std::vector<CallState> last, current;
  bool haveLast = false;
  int lastRoot = 0;
  // The effect quads of the frame being drawn; whether the last had any.
  std::vector<UIEffectQuad> quads;
  bool lastHadQuads = false;
  Color lastClear;

  void Allocate(int w, int h) {
    if (dst) pixman_image_unref(dst);
    dst = nullptr;
    bits.assign(static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0)), 0);
    if (w > 0 && h > 0) dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, bits.data(), w * 4);
  }

  Vector2 ToPixel(const Vector3& world) const {
    const float half = static_cast<float>(r.height_) / 2;
    return {static_cast<float>(r.width_) / 2 + world.x * half, half - world.y * half};
  }

  Rect LocalToPixels(const Rect& local) const {
    const std::array<Vector3, 4> corners{toWorld.MultiplyPoint({local.xMin, local.yMin, 0}),
                                         toWorld.MultiplyPoint({local.xMin, local.yMax, 0}),
                                         toWorld.MultiplyPoint({local.xMax, local.yMax, 0}),
                                         toWorld.MultiplyPoint({local.xMax, local.yMin, 0})};
    std::array<Vector3, 4> px;
    for (size_t i = 0; i < 4; ++i) {
      const Vector2 p = ToPixel(corners[i]);
      px[i] = {p.x, p.y, 0};
    }
    return BoundsOf(px);
  }

  // The call's clip in pixels, on the image.
  Box ClipBox(const UIDrawCall& call) const {
    if (!call.clipped) return {0, 0, r.width_, r.height_};
    const Vector2 a = ToPixel({call.clip.xMin, call.clip.yMax, 0});
    const Vector2 b = ToPixel({call.clip.xMax, call.clip.yMin, 0});
    Box box = RoundBox({a.x, a.y, b.x, b.y});
    return {std::clamp(box.x0, 0, r.width_), std::clamp(box.y0, 0, r.height_), std::clamp(box.x1, 0, r.width_),
            std::clamp(box.y1, 0, r.height_)};
  }

  // The state of a call for the comparison with the last frame (toWorld and
  // inheritedAlpha set for it).
  CallState StateOf(const UIDrawCall& call) const {
    const UIWidget& w = *call.widget;
    UIStateHash h;
    h.Add(static_cast<const void*>(&w.GetType()));
    h.Add(toWorld.m);
    h.Add(inheritedAlpha);
    h.Add(w.color);
    h.Add(w.width);
    h.Add(w.height);
    h.Add(w.pivot);
    h.Add(w.drawRegion);
    h.Add(call.clipped);
    if (call.clipped) h.Add(call.clip);
    w.HashContent(h);
    Box b = RoundBox(LocalToPixels(w.drawnRect()));
    const Box c = ClipBox(call);
    // Two pixels of room for filtering and anti-aliased edges.
    b = {std::max(b.x0 - 2, c.x0), std::max(b.y0 - 2, c.y0), std::min(b.x1 + 2, c.x1), std::min(b.y1 + 2, c.y1)};
    if (b.empty()) b = {};
    return {w.GetInstanceID(), h.value(), b};
  }

  // Whether the call draws an opaque, untinted image over the whole image
  // (then what lies under it cannot show).
  bool CoversOpaquely(const UIDrawCall& call) {
    auto* tex = call.widget->Is<UITexture>() ? static_cast<UITexture*>(call.widget) : nullptr;
    if (!tex || !tex->HasContent() || call.clipped) return false;
    if (tex->color != Color{1, 1, 1, 1} || tex->drawRegion != Vector4{0, 0, 1, 1} || tex->uvRect != Vector4{0, 0, 1, 1})
      return false;
    toWorld = tex->transform().localToWorldMatrix();
    inheritedAlpha = tex->finalAlpha();
    if (inheritedAlpha < 1 || Turned()) return false;
    const Rect px = LocalToPixels(tex->localRect());
    if (px.xMin > 0.001f || px.yMin > 0.001f || px.xMax < static_cast<float>(r.width_) - 0.001f ||
        px.yMax < static_cast<float>(r.height_) - 0.001f)
      return false;
    const TextureCopy* copy = CopyOf(*tex->mainTexture);
    return copy && copy->opaque;
  }

  void SetClip(const UIDrawCall& call, const pixman_region32_t* limit = nullptr) {
    if (!call.clipped && !limit) {
      pixman_image_set_clip_region32(dst, nullptr);
      return;
    }
    if (!call.clipped) {
      pixman_image_set_clip_region32(dst, const_cast<pixman_region32_t*>(limit));
      return;
    }
    const Vector2 a = ToPixel({call.clip.xMin, call.clip.yMax, 0});
    const Vector2 b = ToPixel({call.clip.xMax, call.clip.yMin, 0});
    Box box = RoundBox({a.x, a.y, b.x, b.y});
    box.x0 = std::clamp(box.x0, 0, r.width_);
    box.x1 = std::clamp(box.x1, 0, r.width_);
    box.y0 = std::clamp(box.y0, 0, r.height_);
    box.y1 = std::clamp(box.y1, 0, r.height_);
    pixman_region32_t region;
    if (box.empty())
      pixman_region32_init(&region);  // nothing may be drawn
    else
      pixman_region32_init_rect(&region, box.x0, box.y0, static_cast<unsigned>(box.x1 - box.x0),
                                static_cast<unsigned>(box.y1 - box.y0));
    if (limit) pixman_region32_intersect(&region, &region, const_cast<pixman_region32_t*>(limit));
    pixman_image_set_clip_region32(dst, &region);
    pixman_region32_fini(&region);
  }

  // An effect quad (host/ui/ui_effect_quads.h): its renderer's rectangle
  // in the renderer's space, clipped to its "_Area2" rectangle.
  void DrawEffectQuad(const UIEffectQuad& q, const pixman_region32_t* limit) {
    const Renderer& rd = *q.renderer;
    toWorld = rd.transform().localToWorldMatrix();
    inheritedAlpha = 1;
    UIDrawCall clip;
    clip.clipped = q.clipped;
    clip.clip = q.clip;
    SetClip(clip, limit);
    const Rect local{-rd.size.x / 2, -rd.size.y / 2, rd.size.x / 2, rd.size.y / 2};
    if (rd.texture)
      DrawImage(*rd.texture, Rect{0, 0, static_cast<float>(rd.texture->width()), static_cast<float>(rd.texture->height())},
                local, rd.color);
    else
      FillRect(local, rd.color);
  }

  // ---- UIPainter ----------------------------------------------------------

  // Whether the widget's transform turns its rectangle (then the
  // axis-aligned fast paths do not apply).
  bool Turned() const { return std::abs(toWorld.m[1]) > 1e-6f || std::abs(toWorld.m[4]) > 1e-6f; }

  // The pixel position of a local point.
  Vector2 LocalToPixel(float x, float y) const { return ToPixel(toWorld.MultiplyPoint({x, y, 0})); }

  // The box of pixels a turned rectangle may touch, on the image.
  Box TurnedBox(const Rect& local) const {
    Box b = RoundBox(LocalToPixels(local));
    b = {std::clamp(b.x0 - 1, 0, r.width_), std::clamp(b.y0 - 1, 0, r.height_), std::clamp(b.x1 + 1, 0, r.width_),
         std::clamp(b.y1 + 1, 0, r.height_)};
    return b;
  }

  void FillTurnedRect(const Rect& local, const pixman_color_t& c) {
    const Box b = TurnedBox(local);
    if (b.empty()) return;
    const Vector2 p0 = LocalToPixel(local.xMin, local.yMin), p1 = LocalToPixel(local.xMin, local.yMax);
    const Vector2 p2 = LocalToPixel(local.xMax, local.yMax), p3 = LocalToPixel(local.xMax, local.yMin);
    auto pt = [](const Vector2& v) { return pixman_point_fixed_t{pixman_double_to_fixed(v.x), pixman_double_to_fixed(v.y)}; };
    const pixman_triangle_t tris[2] = {{pt(p0), pt(p1), pt(p2)}, {pt(p0), pt(p2), pt(p3)}};
    pixman_image_t* src = pixman_image_create_solid_fill(&c);
    pixman_composite_triangles(PIXMAN_OP_OVER, src, dst, PIXMAN_a8, 0, 0, 0, 0, 2, tris);
    pixman_image_unref(src);
  }

  void FillRect(const Rect& local, const Color& color) override {
    if (Turned()) {
      const pixman_color_t c = Premultiplied(color, inheritedAlpha);
      if (c.alpha != 0) FillTurnedRect(local, c);
      return;
    }
    Box b = RoundBox(LocalToPixels(local));
    // pixman fills boxes without a clip region as given: a box past the
    // image would write outside it.
    b = {std::clamp(b.x0, 0, r.width_), std::clamp(b.y0, 0, r.height_), std::clamp(b.x1, 0, r.width_),
         std::clamp(b.y1, 0, r.height_)};
    if (b.empty()) return;
    const pixman_color_t c = Premultiplied(color, inheritedAlpha);
    if (c.alpha == 0) return;
    const pixman_box32_t box{b.x0, b.y0, b.x1, b.y1};
    pixman_image_fill_boxes(PIXMAN_OP_OVER, dst, &c, 1, &box);
  }

  TextureCopy* CopyOf(const Texture2D& tex) {
    auto it = textures.find(&tex);
    const uint8_t* source = tex.pixels().data();
    if (it != textures.end()) {
      TextureCopy& c = it->second;
      const bool same = (c.kept ? !c.owner.expired() : true) && c.source == source && c.width == tex.width() &&
                        c.height == tex.height();
      if (same) return &c;
      textures.erase(it);
    }
    const size_t count = static_cast<size_t>(tex.width()) * static_cast<size_t>(tex.height());
    if (count == 0 || tex.pixels().size() < count * 4) return nullptr;
    TextureCopy c;
    c.owner = tex.weak_from_this();
    c.kept = !c.owner.expired();
    c.source = source;
    c.width = tex.width();
    c.height = tex.height();
    c.pixels.resize(count);
    auto* out = reinterpret_cast<uint8_t*>(c.pixels.data());
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* p = source + i * 4;
      const unsigned a = p[3];
      // B, G, R, A in memory: pixman's a8r8g8b8, the format its fastest
      // paths are written for.
      out[i * 4 + 0] = static_cast<uint8_t>((p[2] * a + 127) / 255);
      out[i * 4 + 1] = static_cast<uint8_t>((p[1] * a + 127) / 255);
      out[i * 4 + 2] = static_cast<uint8_t>((p[0] * a + 127) / 255);
      out[i * 4 + 3] = static_cast<uint8_t>(a);
    }
    c.opaque = std::all_of(c.pixels.begin(), c.pixels.end(), [](uint32_t px) { return (px >> 24) == 0xFF; });
    return &textures.insert_or_assign(&tex, std::move(c)).first->second;
  }

  // A solid mask carrying tint and alpha, or null when neither applies.
  pixman_image_t* TintMask(const Color& color, float a) const {
    const bool tinted = color.r < 1 || color.g < 1 || color.b < 1;
    if (!tinted && a >= 1) return nullptr;
    const pixman_color_t m =
        tinted ? Premultiplied(color, inheritedAlpha) : pixman_color_t{Channel(a), Channel(a), Channel(a), Channel(a)};
    pixman_image_t* mask = pixman_image_create_solid_fill(&m);
    if (tinted) pixman_image_set_component_alpha(mask, 1);
    return mask;
  }

  // An image on a turned rectangle: the whole affine map from image pixels
  // back to source pixels, transparent outside the source.
  void DrawTurnedImage(TextureCopy& copy, const Rect& source, const Rect& local, const Color& color) {
    const float a = std::clamp(color.a * inheritedAlpha, 0.0f, 1.0f);
    if (a <= 0) return;
    const Box b = TurnedBox(local);
    if (b.empty()) return;
    const int sx0 = std::clamp(static_cast<int>(std::floor(source.xMin)), 0, copy.width);
    const int sy0 = std::clamp(static_cast<int>(std::floor(source.yMin)), 0, copy.height);
    const int sx1 = std::clamp(static_cast<int>(std::ceil(source.xMax)), 0, copy.width);
    const int sy1 = std::clamp(static_cast<int>(std::ceil(source.yMax)), 0, copy.height);
    if (sx1 <= sx0 || sy1 <= sy0 || local.width() <= 0 || local.height() <= 0) return;
    // Source (view) coordinates to local, then local to pixels.
    const double ku = local.width() / source.width(), kv = local.height() / source.height();
    const Vector2 o = LocalToPixel(local.xMin - static_cast<float>((source.xMin - sx0) * ku),
                                   local.yMax + static_cast<float>((source.yMin - sy0) * kv));
    const Vector2 ex = LocalToPixel(local.xMin + 1, local.yMax), ey = LocalToPixel(local.xMin, local.yMax - 1);
    const Vector2 base = LocalToPixel(local.xMin, local.yMax);
    pixman_f_transform_t fwd{};
    fwd.m[0][0] = (ex.x - base.x) * ku;
    fwd.m[1][0] = (ex.y - base.y) * ku;
    fwd.m[0][1] = (ey.x - base.x) * kv;
    fwd.m[1][1] = (ey.y - base.y) * kv;
    fwd.m[0][2] = o.x;
    fwd.m[1][2] = o.y;
    fwd.m[2][2] = 1;
    pixman_f_transform_t inv;
    pixman_transform_t t;
    if (!pixman_f_transform_invert(&inv, &fwd) || !pixman_transform_from_pixman_f_transform(&t, &inv)) return;
    pixman_image_t* src = pixman_image_create_bits(
        PIXMAN_a8r8g8b8, sx1 - sx0, sy1 - sy0,
        copy.pixels.data() + static_cast<size_t>(sy0) * static_cast<size_t>(copy.width) + static_cast<size_t>(sx0),
        copy.width * 4);
    if (!src) return;
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_NONE);
    pixman_image_t* mask = TintMask(color, a);
    pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, b.x0, b.y0, 0, 0, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
    if (mask) pixman_image_unref(mask);
    pixman_image_unref(src);
  }

  void DrawImage(const Texture2D& tex, const Rect& source, const Rect& local, const Color& color) override {
    TextureCopy* copy = CopyOf(tex);
    if (!copy || source.empty()) return;
    if (Turned()) {
      DrawTurnedImage(*copy, source, local, color);
      return;
    }
    const Rect pr = LocalToPixels(local);
    Box b = RoundBox(pr);
    if (b.empty() || pr.width() <= 0 || pr.height() <= 0) return;
    // Only the part on the image is composited (and the transform below stays
    // within the source for far-off rectangles).
    b = {std::clamp(b.x0, 0, r.width_), std::clamp(b.y0, 0, r.height_), std::clamp(b.x1, 0, r.width_),
         std::clamp(b.y1, 0, r.height_)};
    if (b.empty()) return;
    // The whole pixels of the source, as a view into the copy; edges padded
    // so filtering never reads its neighbours in an atlas.
    const int sx0 = std::clamp(static_cast<int>(std::floor(source.xMin)), 0, copy->width);
    const int sy0 = std::clamp(static_cast<int>(std::floor(source.yMin)), 0, copy->height);
    const int sx1 = std::clamp(static_cast<int>(std::ceil(source.xMax)), 0, copy->width);
    const int sy1 = std::clamp(static_cast<int>(std::ceil(source.yMax)), 0, copy->height);
    if (sx1 <= sx0 || sy1 <= sy0) return;
    pixman_image_t* src = pixman_image_create_bits(
        PIXMAN_a8r8g8b8, sx1 - sx0, sy1 - sy0,
        copy->pixels.data() + static_cast<size_t>(sy0) * static_cast<size_t>(copy->width) + static_cast<size_t>(sx0),
        copy->width * 4);
    if (!src) return;
    // Destination pixel centres to source coordinates.
    const double kx = source.width() / pr.width(), ky = source.height() / pr.height();
    const double tx = (source.xMin - sx0) + (b.x0 - pr.xMin) * kx;
    const double ty = (source.yMin - sy0) + (b.y0 - pr.yMin) * ky;
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    t.matrix[0][0] = pixman_double_to_fixed(kx);
    t.matrix[0][2] = pixman_double_to_fixed(tx);
    t.matrix[1][1] = pixman_double_to_fixed(ky);
    t.matrix[1][2] = pixman_double_to_fixed(ty);
    const bool exact = std::abs(kx - 1) < 1e-6 && std::abs(ky - 1) < 1e-6 && std::abs(tx - std::round(tx)) < 1e-6 &&
                       std::abs(ty - std::round(ty)) < 1e-6;
    const float a = std::clamp(color.a * inheritedAlpha, 0.0f, 1.0f);
    if (a <= 0) {
      pixman_image_unref(src);
      return;
    }
    pixman_image_t* mask = TintMask(color, a);
    int srcX = 0, srcY = 0;
    if (exact) {
      // Pixel for pixel: a plain copy offset, which pixman's fastest paths
      // take (a transform, even a whole-pixel one, sends it to slower ones).
      srcX = static_cast<int>(std::lround(tx));
      srcY = static_cast<int>(std::lround(ty));
    } else {
      pixman_image_set_transform(src, &t);
      pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
      pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    }
    // An opaque image drawn without tint or fade replaces what lies under it.
    const pixman_op_t op = copy->opaque && !mask ? PIXMAN_OP_SRC : PIXMAN_OP_OVER;
    pixman_image_composite32(op, src, mask, dst, srcX, srcY, 0, 0, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
    if (mask) pixman_image_unref(mask);
    pixman_image_unref(src);
  }

  void* FontKey(int face, int size) {
    auto& slot = fontKeys[{face, size}];
    if (!slot) slot = std::make_unique<char>(0);
    return slot.get();
  }

  // The cached glyph, rasterised on first use; null for empty glyphs.
  const void* Glyph(FontLibrary& fonts, FontLibrary::GlyphId id, int size) {
    void* fontKey = FontKey(id.face, size);
    void* glyphKey = reinterpret_cast<void*>(static_cast<uintptr_t>(id.index) + 1);
    if (const void* g = pixman_glyph_cache_lookup(glyphCache, fontKey, glyphKey)) return g;
    const auto emptyKey = std::make_tuple(id.face, id.index, size);
    if (emptyGlyphs.count(emptyKey)) return nullptr;
    FontLibrary::Bitmap bm;
    const uint64_t before = fonts.renderCount();
    const bool drawn = fonts.Render(id, size, bm);
    r.glyphsRasterised_ += fonts.renderCount() - before;
    if (!drawn) {
      emptyGlyphs.insert(emptyKey);
      return nullptr;
    }
    // pixman wants rows of whole 32-bit words.
    const int stride = (bm.width + 3) & ~3;
    glyphScratch.assign(static_cast<size_t>(stride) * static_cast<size_t>(bm.height), 0);
    for (int y = 0; y < bm.height; ++y)
      std::copy_n(bm.pixels + static_cast<size_t>(y) * static_cast<size_t>(bm.pitch), bm.width,
                  glyphScratch.data() + static_cast<size_t>(y) * static_cast<size_t>(stride));
    pixman_image_t* img = pixman_image_create_bits(PIXMAN_a8, bm.width, bm.height,
                                                   reinterpret_cast<uint32_t*>(glyphScratch.data()), stride);
    if (!img) return nullptr;
    const void* g = pixman_glyph_cache_insert(glyphCache, fontKey, glyphKey, -bm.left, bm.top, img);
    pixman_image_unref(img);
    return g;
  }

  void DrawText(const TextLayout& layout, Vector2 topLeft, const Color& color) override {
    if (layout.glyphs.empty()) return;
    FontLibrary& fonts = FontLibrary::Shared();
    const Vector2 o = ToPixel(toWorld.MultiplyPoint({topLeft.x, topLeft.y, 0}));
    const Vector2 oy = ToPixel(toWorld.MultiplyPoint({topLeft.x, topLeft.y - 1, 0}));
    const Vector2 ox = ToPixel(toWorld.MultiplyPoint({topLeft.x + 1, topLeft.y, 0}));
    const float sx = ox.x - o.x, sy = oy.y - o.y;  // pixels per unit
    if (!(sy > 0) || !std::isfinite(o.x) || !std::isfinite(o.y)) return;
    const float scaled = static_cast<float>(layout.fontSize) * sy;
    if (!(scaled <= static_cast<float>(kMaxGlyphPixels))) return;
    const int size = std::max(1, static_cast<int>(std::lround(scaled)));
    // One run per colour: the label's, and those of its markup.
    runs.clear();
    for (const LaidGlyph& lg : layout.glyphs) {
      const float gx = o.x + lg.x * sx, gy = o.y + lg.y * sy;
      // Glyphs wholly off the image are not rasterised.
      if (!(gx > -static_cast<float>(size) * 2 && gx < static_cast<float>(r.width_) + size &&
            gy > -static_cast<float>(size) && gy < static_cast<float>(r.height_) + size * 2))
        continue;
      const void* g = Glyph(fonts, lg.id, size);
      if (!g) continue;
      auto it = std::find_if(runs.begin(), runs.end(), [&](const auto& run) { return run.first == lg.color; });
      if (it == runs.end()) {
        runs.push_back({lg.color, {}});
        it = runs.end() - 1;
      }
      it->second.push_back({PixelCoord(gx), PixelCoord(gy), g});
    }
    for (auto& [markupColor, glyphs] : runs) {
      Color runColor = color;
      if (markupColor != 0)
        runColor = {static_cast<float>(markupColor >> 24) / 255.0f, static_cast<float>((markupColor >> 16) & 0xFF) / 255.0f,
                    static_cast<float>((markupColor >> 8) & 0xFF) / 255.0f,
                    static_cast<float>(markupColor & 0xFF) / 255.0f * color.a};
      const pixman_color_t c = Premultiplied(runColor, inheritedAlpha);
      if (c.alpha == 0 || glyphs.empty()) continue;
      pixman_image_t* src = pixman_image_create_solid_fill(&c);
      // Each glyph composited from the cache on its own box: cheaper than
      // gathering a run into a coverage mask first (measured by the render
      // benchmark).
      pixman_composite_glyphs_no_mask(PIXMAN_OP_OVER, src, dst, 0, 0, 0, 0, glyphCache, static_cast<int>(glyphs.size()),
                                      glyphs.data());
      pixman_image_unref(src);
      r.glyphsDrawn_ += static_cast<int>(glyphs.size());
    }
  }
};

UIRenderer::UIRenderer(int width, int height) : impl_(std::make_unique<Impl>(*this)) { Resize(width, height); }

UIRenderer::~UIRenderer() = default;

void UIRenderer::Resize(int width, int height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  impl_->Allocate(width_, height_);
  Clear();
}

void UIRenderer::Clear() {
  impl_->haveLast = false;
  if (!impl_->dst) return;
  pixman_image_set_clip_region32(impl_->dst, nullptr);
  const pixman_color_t c = Premultiplied(clearColor, 1);
  const pixman_box32_t box{0, 0, width_, height_};
  pixman_image_fill_boxes(PIXMAN_OP_SRC, impl_->dst, &c, 1, &box);
}

void UIRenderer::Invalidate() { impl_->haveLast = false; }

namespace {

void AddBox(pixman_region32_t& region, const Box& b) {
  if (b.empty()) return;
  pixman_region32_union_rect(&region, &region, b.x0, b.y0, static_cast<unsigned>(b.x1 - b.x0),
                             static_cast<unsigned>(b.y1 - b.y0));
}

bool SameBox(const Box& a, const Box& b) { return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1; }

}  // namespace

bool UIRenderer::BeginFrame() {
  drawCalls_ = 0;
  glyphsDrawn_ = 0;
  redrawnCalls_ = 0;
  redrawnPixels_ = 0;
  if (!impl_->dst) return false;
  Impl& im = *impl_;
  if (FontLibrary::Shared(), im.fontGeneration != FontLibrary::SharedGeneration() || !im.glyphCache) {
    if (im.glyphCache) pixman_glyph_cache_destroy(im.glyphCache);
    im.glyphCache = pixman_glyph_cache_create();
    im.fontKeys.clear();
    im.emptyGlyphs.clear();
    im.fontGeneration = FontLibrary::SharedGeneration();
    im.haveLast = false;  // the same text may look different
  }
  // Copies of textures that are gone.
  std::erase_if(im.textures, [](const auto& e) { return !e.second.kept || e.second.owner.expired(); });
  return true;
}

void UIRenderer::Draw(const std::vector<UIDrawCall>& calls, const void* limitRegion,
                      const std::vector<bool>* which) {
  Impl& im = *impl_;
  const auto* limit = static_cast<const pixman_region32_t*>(limitRegion);
  // Effect quads (host/ui/ui_effect_quads.h) go between the calls by queue;
  // frames with quads are drawn whole, so `which` never skips one.
  size_t nextQuad = 0;
  auto drawQuadsBefore = [&](const UIDrawCall* call) {
    for (; nextQuad < im.quads.size(); ++nextQuad) {
      const UIEffectQuad& q = im.quads[nextQuad];
      if (call && (q.renderQueue > call->renderQueue || (q.renderQueue == call->renderQueue && q.panel == call->panel)))
        break;
      im.DrawEffectQuad(q, limit);
      ++redrawnCalls_;
    }
  };
  pixman_glyph_cache_freeze(im.glyphCache);
  for (size_t i = 0; i < calls.size(); ++i) {
    if (which && !(*which)[i]) continue;
    const UIDrawCall& call = calls[i];
    drawQuadsBefore(&call);
    UIWidget& w = *call.widget;
    im.toWorld = w.transform().localToWorldMatrix();
    im.inheritedAlpha = w.color.a > 0 ? w.finalAlpha() / w.color.a : 0;
    im.SetClip(call, limit);
    w.OnDraw(im);
    ++redrawnCalls_;
  }
  drawQuadsBefore(nullptr);
  pixman_glyph_cache_thaw(im.glyphCache);
  pixman_image_set_clip_region32(im.dst, nullptr);
  drawCalls_ = static_cast<int>(calls.size() + im.quads.size());
}

void UIRenderer::Render(GameObject& root) {
  if (!BeginFrame()) return;
  Impl& im = *impl_;
  const std::vector<UIDrawCall> calls = UIDrawListBuilder::Build(root);
  // After the build: effects have taken their panels' queues.
  im.quads = CollectEffectQuads(root);

  // The state of every call now.
  im.current.clear();
  im.current.reserve(calls.size());
  for (const UIDrawCall& call : calls) {
    im.toWorld = call.widget->transform().localToWorldMatrix();
    im.inheritedAlpha = call.widget->color.a > 0 ? call.widget->finalAlpha() / call.widget->color.a : 0;
    im.current.push_back(im.StateOf(call));
  }

  // Effect quads are not tracked call by call: a frame with them (or after
  // them) is drawn whole.
  bool full = !incremental || !im.haveLast || im.lastRoot != root.GetInstanceID() || im.lastClear != clearColor ||
              !im.quads.empty() || im.lastHadQuads;
  im.lastHadQuads = !im.quads.empty();
  pixman_region32_t dirty;
  pixman_region32_init(&dirty);
  if (!full) {
    // What changed: calls that are new, gone, or drawn differently, at their
    // old and new places. Calls that swapped places redraw everything.
    std::unordered_map<int, size_t> before;
    before.reserve(im.last.size());
    for (size_t i = 0; i < im.last.size(); ++i) before.emplace(im.last[i].id, i);
    std::vector<bool> kept(im.last.size(), false);
    long previous = -1;
    for (const Impl::CallState& now : im.current) {
      auto it = before.find(now.id);
      if (it == before.end()) {
        AddBox(dirty, now.box);
        continue;
      }
      if (static_cast<long>(it->second) < previous) {
        full = true;
        break;
      }
      previous = static_cast<long>(it->second);
      kept[it->second] = true;
      const Impl::CallState& then = im.last[it->second];
      if (then.hash != now.hash || !SameBox(then.box, now.box)) {
        AddBox(dirty, then.box);
        AddBox(dirty, now.box);
      }
    }
    if (!full)
      for (size_t i = 0; i < im.last.size(); ++i)
        if (!kept[i]) AddBox(dirty, im.last[i].box);
  }

  if (full) {
    // A first call that covers the image with opaque pixels (a full-screen
    // background) leaves nothing of the clear to see.
    if (calls.empty() || !im.CoversOpaquely(calls.front())) Clear();
    Draw(calls, nullptr, nullptr);
    redrawnPixels_ = static_cast<int64_t>(width_) * height_;
  } else if (pixman_region32_not_empty(&dirty)) {
    // Clear the changed region and draw again, inside it, every call that
    // reaches into it.
    pixman_image_set_clip_region32(im.dst, &dirty);
    const pixman_color_t c = Premultiplied(clearColor, 1);
    const pixman_box32_t box{0, 0, width_, height_};
    pixman_image_fill_boxes(PIXMAN_OP_SRC, im.dst, &c, 1, &box);
    std::vector<bool> which(calls.size(), false);
    for (size_t i = 0; i < calls.size(); ++i) {
      const Box& b = im.current[i].box;
      if (b.empty()) continue;
      const pixman_box32_t pb{b.x0, b.y0, b.x1, b.y1};
      which[i] = pixman_region32_contains_rectangle(&dirty, &pb) != PIXMAN_REGION_OUT;
    }
    Draw(calls, &dirty, &which);
    int n = 0;
    const pixman_box32_t* rects = pixman_region32_rectangles(&dirty, &n);
    for (int i = 0; i < n; ++i)
      redrawnPixels_ += static_cast<int64_t>(rects[i].x2 - rects[i].x1) * (rects[i].y2 - rects[i].y1);
  } else {
    drawCalls_ = static_cast<int>(calls.size());
  }
  pixman_region32_fini(&dirty);

  std::swap(im.last, im.current);
  im.haveLast = true;
  im.lastRoot = root.GetInstanceID();
  im.lastClear = clearColor;
}

void UIRenderer::RenderOver(GameObject& root) {
  if (!BeginFrame()) return;
  const std::vector<UIDrawCall> calls = UIDrawListBuilder::Build(root);
  impl_->quads = CollectEffectQuads(root);
  impl_->lastHadQuads = !impl_->quads.empty();
  Draw(calls, nullptr, nullptr);
  // The image no longer shows one tracked frame.
  impl_->haveLast = false;
}

Image UIRenderer::Capture() const {
  Image img;
  img.width = width_;
  img.height = height_;
  img.rgba.resize(impl_->bits.size() * 4);
  const auto* in = reinterpret_cast<const uint8_t*>(impl_->bits.data());
  for (size_t i = 0; i < impl_->bits.size(); ++i) {
    const uint8_t* p = in + i * 4;
    const unsigned a = p[3];
    uint8_t* o = img.rgba.data() + i * 4;
    for (int k = 0; k < 3; ++k) o[k] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (p[2 - k] * 255u + a / 2) / a));
    o[3] = static_cast<uint8_t>(a);
  }
  return img;
}

std::array<uint8_t, 4> UIRenderer::PixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {0, 0, 0, 0};
  const auto* p = reinterpret_cast<const uint8_t*>(&impl_->bits[static_cast<size_t>(y) * width_ + x]);
  const unsigned a = p[3];
  std::array<uint8_t, 4> out{0, 0, 0, static_cast<uint8_t>(a)};
  if (a > 0)
    for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(std::min(255u, (p[2 - k] * 255u + a / 2) / a));
  return out;
}

bool UIRenderer::WritePNG(const std::string& path) const {
  const Image img = Capture();
  return WritePNGFile(path, img.width, img.height, img.rgba);
}

const uint8_t* UIRenderer::premultipliedBytes() const {
  return reinterpret_cast<const uint8_t*>(impl_->bits.data());
}

void UIRenderer::ForgetTexture(const Texture2D& texture) {
  impl_->textures.erase(&texture);
  impl_->haveLast = false;  // its pixels changed in place: draw everything again
}

Vector2 UIRenderer::WorldToPixel(const Vector3& world) const { return impl_->ToPixel(world); }

}  // namespace host::ui
