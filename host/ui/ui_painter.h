// The drawing interface widgets draw through (UIWidget::OnDraw).
//
// Coordinates are the widget's local space (UI units, y up); the painter
// maps them to pixels with the widget's transform, clips to the widget's
// panel and multiplies colours by the widget's final alpha. The renderer
// implements it; widgets never see the pixel library.
#pragma once

#include <span>

#include "host/core/math.h"
#include "host/ui/ui_geometry.h"

namespace host {
class Texture2D;
}

namespace host::ui {

struct TextLayout;

class UIPainter {
 public:
  virtual ~UIPainter() = default;
  // A solid rectangle.
  virtual void FillRect(const Rect& local, const Color& color) = 0;
  // Part `source` of `texture` (pixels, y down from the top of the image)
  // stretched over `local`, tinted by `color`.
  virtual void DrawImage(const Texture2D& texture, const Rect& source, const Rect& local, const Color& color) = 0;
  // Laid-out text whose block's top-left corner is at `topLeft`.
  virtual void DrawText(const TextLayout& layout, Vector2 topLeft, const Color& color) = 0;
};

}  // namespace host::ui
