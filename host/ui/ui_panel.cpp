#include "host/ui/ui_panel.h"

namespace host::ui {

Rect UIPanel::localClipRect() const {
  const float cx = baseClipRegion.x + clipOffset.x, cy = baseClipRegion.y + clipOffset.y;
  const float hw = std::max(0.0f, baseClipRegion.z) / 2, hh = std::max(0.0f, baseClipRegion.w) / 2;
  return {cx - hw, cy - hh, cx + hw, cy + hh};
}

std::array<Vector3, 4> UIPanel::worldClipCorners() const {
  const Rect r = localClipRect();
  std::array<Vector3, 4> c{Vector3{r.xMin, r.yMin, 0}, Vector3{r.xMin, r.yMax, 0}, Vector3{r.xMax, r.yMax, 0},
                           Vector3{r.xMax, r.yMin, 0}};
  if (!gameObject()) return c;
  const Matrix4x4 m = transform().localToWorldMatrix();
  for (auto& p : c) p = m.MultiplyPoint(p);
  return c;
}

UIPanel* UIPanel::Find(const GameObject& object) {
  for (const GameObject* o = &object; o; o = o->transform().parent())
    if (auto* p = o->GetComponent<UIPanel>()) return p;
  return nullptr;
}

void UIPanel::Fields(FieldVisitor& f) {
  f("depth", depth);
  f("alpha", alpha);
  f("clipping", clipping);
  f("baseClipRegion", baseClipRegion);
  f("clipOffset", clipOffset);
  f("renderQueue", renderQueue);
  f("startingRenderQueue", startingRenderQueue);
}

}  // namespace host::ui
