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

  // Clears the image and draws every visible widget below `root`.
  void Render(GameObject& root);
  // Draws `root` over what the image holds.
  void RenderOver(GameObject& root);
  void Clear();

  // The image, straight (not premultiplied) RGBA, rows from the top.
  Image Capture() const;
  // The four bytes (straight RGBA) of pixel (x, y) from the top-left; zeros
  // outside the image.
  std::array<uint8_t, 4> PixelAt(int x, int y) const;
  bool WritePNG(const std::string& path) const;

  void ForgetTexture(const Texture2D& texture);

  // Draw calls and glyphs of the last Render.
  int drawCalls() const { return drawCalls_; }
  int glyphsDrawn() const { return glyphsDrawn_; }
  // Glyphs rasterised into the cache so far.
  uint64_t glyphsRasterised() const { return glyphsRasterised_; }

  // The pixel position of a world point.
  Vector2 WorldToPixel(const Vector3& world) const;

 private:
  struct Impl;
  friend struct Impl;
  std::unique_ptr<Impl> impl_;
  int width_ = 0;
  int height_ = 0;
  int drawCalls_ = 0;
  int glyphsDrawn_ = 0;
  uint64_t glyphsRasterised_ = 0;
};

}  // namespace host::ui
