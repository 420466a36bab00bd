/*
 * Computes the corners of the shifted rectangle once in local space and derives the world corners
 * and the bounds from them, so a change to the offset reaches all three.
 */
#include "hybrid/screens/adaptation/ui_widget_ex.h"

namespace hybrid {

std::array<host::Vector3, 4> UIWidgetEx::localCorners2() const {
  const host::Vector2 po = pivotOffset();
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // Size 100 x 40, pivot offset (0.5, 0.5) and pixel offset (10, 0) give (-40, -20), with the
  // opposite corner at (60, 20).
  const float x0 = static_cast<float>(m_nOffSetX) - po.x * w, y0 = static_cast<float>(m_nOffSetY) - po.y * h;
  return {host::Vector3{x0, y0, 0}, host::Vector3{x0, y0 + h, 0}, host::Vector3{x0 + w, y0 + h, 0},
          host::Vector3{x0 + w, y0, 0}};
}

std::array<host::Vector3, 4> UIWidgetEx::worldCorners2() const {
  auto c = localCorners2();
  if (!gameObject()) return c;
  const host::Matrix4x4 m = transform().localToWorldMatrix();
  for (auto& p : c) p = m.MultiplyPoint(p);
  return c;
}

host::ui::Rect UIWidgetEx::CalculateBounds(const host::Transform* relativeParent) const {
  if (!relativeParent) return host::ui::BoundsOf(localCorners2());
  auto c = worldCorners2();
  // Going through world space lets relativeParent be a transform that is not an ancestor of this
  // widget.
  const host::Matrix4x4 toParent = host::ui::InverseAffine(relativeParent->localToWorldMatrix());
  for (auto& p : c) p = toParent.MultiplyPoint(p);
  return host::ui::BoundsOf(c);
}

void UIWidgetEx::Fields(host::FieldVisitor& f) {
  FieldsOfWidget(f);
  f("m_nOffSetX", m_nOffSetX);
  f("m_nOffSetY", m_nOffSetY);
}

}  // namespace hybrid
