/*
 * Draws a texture, or the part of it that uvRect picks, over the widget's rectangle, and hashes
 * the texture's identity, pixel address and size along with uvRect.
 */
#include "host/ui/ui_texture.h"

#include "host/ui/ui_painter.h"

namespace host::ui {

void UITexture::MakePixelPerfect() {
  if (!HasContent()) return;
  width = mainTexture->width();
  height = mainTexture->height();
}

void UITexture::HashContent(UIStateHash& h) const {
  h.Add(static_cast<const void*>(mainTexture.get()));
  h.Add(uvRect);
  if (!mainTexture) return;
  h.Add(static_cast<const void*>(mainTexture->pixels().data()));
  h.Add(mainTexture->width());
  h.Add(mainTexture->height());
}

void UITexture::OnDraw(UIPainter& painter) {
  if (!HasContent()) return;
  const Rect local = CropToRegion(localRect(), drawRegion);
  if (local.empty()) return;
  // The same crop in the image: fractions of the uv rectangle, y up.
  const float W = static_cast<float>(mainTexture->width()), H = static_cast<float>(mainTexture->height());
  const Vector4 d{std::clamp(drawRegion.x, 0.0f, 1.0f), std::clamp(drawRegion.y, 0.0f, 1.0f),
                  std::clamp(drawRegion.z, 0.0f, 1.0f), std::clamp(drawRegion.w, 0.0f, 1.0f)};
  // The draw region takes a fraction of the uv rectangle, and v is then turned over because image
  // rows count from the top. In an image 100 high, a uvRect with y 0.5 and height 0.5 under a full
  // region gives v 0.5 to 1, which is rows 0 to 50.
  const float u0 = uvRect.x + uvRect.z * d.x, u1 = uvRect.x + uvRect.z * d.z;
  const float v0 = uvRect.y + uvRect.w * d.y, v1 = uvRect.y + uvRect.w * d.w;
  const Rect source{u0 * W, (1 - v1) * H, u1 * W, (1 - v0) * H};
  painter.DrawImage(*mainTexture, source, local, color);
}

void UITexture::Fields(FieldVisitor& f) {
  FieldsOfWidget(f);
  f("mainTexture", mainTexture);
  f("uvRect", uvRect);
}

}  // namespace host::ui
