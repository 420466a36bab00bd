// UIWidgetEx: a widget whose corners carry a pixel offset.
//
// With the pivot offset (px, py), width w and height h, the bottom-left
// corner is (m_nOffSetX - px x w, m_nOffSetY - py x h); the others follow at
// +w and +h, in the order bottom-left, top-left, top-right, bottom-right.
// localCorners2 are these points, worldCorners2 the same through the
// widget's transform. CalculateBounds: without a parent the bounds of the
// local corners, with one the bounds of the world corners in the parent's
// local space. The toolkit's own rectangle (drawing, input) is unchanged.
#pragma once

#include <array>

#include "host/ui/ui_widget.h"

namespace hybrid {

class UIWidgetEx : public host::ui::UIWidget {
  HOST_COMPONENT(UIWidgetEx, host::ui::UIWidget)

 public:
  int m_nOffSetX = 0;
  int m_nOffSetY = 0;

  std::array<host::Vector3, 4> localCorners2() const;
  std::array<host::Vector3, 4> worldCorners2() const;
  host::ui::Rect CalculateBounds(const host::Transform* relativeParent = nullptr) const;

  void Fields(host::FieldVisitor& f) override;
};

}  // namespace hybrid
