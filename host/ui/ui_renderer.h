// UIRenderer: draws a UI hierarchy into an RGBA image, in software.
//
// Compositing is pixman's (solid and image quads blended over, scaled
// images with bilinear filtering, one clip region per panel); text is
// FreeType's glyphs from FontLibrary::Shared(), each rasterised once per
// font and pixel size into pixman's glyph cache. The image is the screen: a
// root's world space (two units high, see UIRoot) maps to it, y up, the
// root's origin at the centre.
//
// Textures are copied (premultiplied) the first time they are drawn and kept
// while they live; ForgetTexture drops the copy of a texture whose pixels
// were changed in place. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/assets/image_codec.h"
#include "host/core/game_object.h"
#include "host/core/math.h"

namespace host {
class Texture2D;
}

namespace host::ui {

struct UIDrawCall;

class UIRenderer {
 public:
  UIRenderer(int width, int height);
  ~UIRenderer();
  UIRenderer(const UIRenderer&) = delete;
  UIRenderer& operator=(const UIRenderer&) = delete;

  void Resize(int width, int height);
  int width() const { return width_; }
  int height() const { return height_; }

  // What the image is cleared to before drawing.
  Color clearColor{0, 0, 0, 1};

  // Brings the image up to date with every visible widget below `root`.
  // With `incremental` (the default) only what changed since the last
  // Render of the same root is drawn again: each draw call's state (type,
  // transform, size, pivot, colour and alpha, draw region, clip, and the
  // widget's HashContent: image, sprite, text layout) is compared with the
  // last frame's; the pixels of changed, new and vanished calls are cleared
  // and every call reaching into them is drawn again, clipped to them. An
  // unchanged frame draws nothing. A different root, clear colour, font set,
  // Resize, Clear, RenderOver, ForgetTexture or Invalidate draws all again.
  void Render(GameObject& root);
  // Draws `root` over what the image holds (every call).
  void RenderOver(GameObject& root);
  void Clear();
  // The next Render draws everything.
  void Invalidate();
  bool incremental = true;

  // The image, straight (not premultiplied) RGBA, rows from the top.
  Image Capture() const;
  // The four bytes (straight RGBA) of pixel (x, y) from the top-left; zeros
  // outside the image.
  std::array<uint8_t, 4> PixelAt(int x, int y) const;
  bool WritePNG(const std::string& path) const;
  // The image as drawn: premultiplied 32-bit pixels, B, G, R, A in memory
  // (pixman's a8r8g8b8 on a little-endian machine), rows from the top,
  // width() * 4 bytes a row. Valid until the next Resize.
  const uint8_t* premultipliedBytes() const;

  void ForgetTexture(const Texture2D& texture);

  // Draw calls of the last frame's list, those drawn again, the glyphs
  // composited and the pixels redrawn.
  int drawCalls() const { return drawCalls_; }
  int redrawnCalls() const { return redrawnCalls_; }
  int glyphsDrawn() const { return glyphsDrawn_; }
  int64_t redrawnPixels() const { return redrawnPixels_; }
  // Glyphs rasterised into the cache so far.
  uint64_t glyphsRasterised() const { return glyphsRasterised_; }

  // The pixel position of a world point.
  Vector2 WorldToPixel(const Vector3& world) const;

 private:
  struct Impl;
  friend struct Impl;
  bool BeginFrame();
  // Draws `calls` (those flagged in `which`, all without), clipped to the
  // pixman region `limitRegion` when given.
  void Draw(const std::vector<UIDrawCall>& calls, const void* limitRegion, const std::vector<bool>* which);
  std::unique_ptr<Impl> impl_;
  int width_ = 0;
  int height_ = 0;
  int drawCalls_ = 0;
  int glyphsDrawn_ = 0;
  int redrawnCalls_ = 0;
  int64_t redrawnPixels_ = 0;
  uint64_t glyphsRasterised_ = 0;
};

}  // namespace host::ui
