// UITexture: a widget that shows an image (an image slot).
//
// `mainTexture` is any decoded texture (a PNG from the built-in resources,
// a bundle or a web request); it is stretched over the rectangle. `uvRect`
// (x, y, width, height as fractions of the image, y up from the bottom)
// picks the part shown. No texture: nothing is drawn.
#pragma once

#include <memory>

#include "host/assets/asset.h"
#include "host/ui/ui_widget.h"

namespace host::ui {

class UITexture : public UIWidget {
  HOST_COMPONENT(UITexture, UIWidget)

 public:
  std::shared_ptr<Texture2D> mainTexture;
  Vector4 uvRect{0, 0, 1, 1};

  // Sets the rectangle to the image's size.
  void MakePixelPerfect();

  void OnDraw(UIPainter& painter) override;
  bool HasContent() const override { return Object::IsAlive(mainTexture.get()) && mainTexture->width() > 0; }
  void HashContent(UIStateHash& h) const override;
  void Fields(FieldVisitor& f) override;
};

}  // namespace host::ui
