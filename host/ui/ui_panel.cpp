/*
 * Works out a panel's clip region, finds the panel an object belongs to, and keeps the panel's
 * lists of movers and effects. The clip is derived from baseClipRegion and clipOffset at each
 * call, so there is no cached rectangle to refresh. Both lists hold weak references, which are
 * pruned when an entry is added or removed and skipped when the list is read.
 */
#include "host/ui/ui_panel.h"

#include "host/ui/ui_root.h"

namespace host::ui {

// The default region 0, 0, 300, 200 with an offset of 10, 0 spans x -140 to 160 and y -100 to 100.
// A negative size counts as 0.
Rect UIPanel::localClipRect() const {
  const float cx = baseClipRegion.x + clipOffset.x, cy = baseClipRegion.y + clipOffset.y;
  const float hw = std::max(0.0f, baseClipRegion.z) / 2, hh = std::max(0.0f, baseClipRegion.w) / 2;
  return {cx - hw, cy - hh, cx + hw, cy + hh};
}

// The new offset is stored before the callback runs, so the callback sees it, and setting the same
// offset again from there ends at the delta check.
void UIPanel::SetClipOffset(Vector2 offset) {
  const Vector2 delta{offset.x - clipOffset.x, offset.y - clipOffset.y};
  if (delta.x == 0 && delta.y == 0) return;
  clipOffset = offset;
  if (onClipMove) {
    auto keep = onClipMove;  // the callback may replace itself
    keep(this, delta);
  }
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

UIPanel* UIPanel::Find(GameObject& object, bool createIfMissing) {
  if (UIPanel* p = Find(static_cast<const GameObject&>(object)); p || !createIfMissing) return p;
  GameObject* top = &object;
  while (top->transform().parent()) top = top->transform().parent();
  // The nearest UIRoot at or above the object takes precedence over the topmost ancestor found
  // above.
  for (GameObject* o = &object; o; o = o->transform().parent())
    if (o->GetComponent<UIRoot>()) {
      top = o;
      break;
    }
  return top->AddComponent<UIPanel>();
}

// The mover must already be owned by a shared_ptr, because the weak reference is made through
// shared_from_this. Null is ignored.
void UIPanel::AddMover(Component* mover) {
  if (!mover) return;
  std::erase_if(movers_, [](const WeakRef<Component>& m) { return !m.Get(); });
  for (const auto& m : movers_)
    if (m.Get().get() == mover) return;
  WeakRef<Component> ref;
  ref.Set(std::static_pointer_cast<Component>(mover->shared_from_this()));
  movers_.push_back(std::move(ref));
}

void UIPanel::RemoveMover(Component* mover) {
  std::erase_if(movers_, [mover](const WeakRef<Component>& m) { return !m.Get() || m.Get().get() == mover; });
}

// The list is a copy, so movers may be added or removed while a caller walks it; the pointers do
// not keep their components alive.
std::vector<Component*> UIPanel::movers() const {
  std::vector<Component*> out;
  for (const auto& m : movers_)
    if (auto c = m.Get()) out.push_back(c.get());
  return out;
}

void UIPanel::AddEffect(Component* effect) {
  if (!effect) return;
  std::erase_if(effects_, [](const WeakRef<Component>& e) { return !e.Get(); });
  for (const auto& e : effects_)
    if (e.Get().get() == effect) return;
  WeakRef<Component> ref;
  ref.Set(std::static_pointer_cast<Component>(effect->shared_from_this()));
  effects_.push_back(std::move(ref));
}

void UIPanel::RemoveEffect(Component* effect) {
  std::erase_if(effects_, [effect](const WeakRef<Component>& e) { return !e.Get() || e.Get().get() == effect; });
}

std::vector<Component*> UIPanel::effects() const {
  std::vector<Component*> out;
  for (const auto& e : effects_)
    if (auto c = e.Get()) out.push_back(c.get());
  return out;
}

// Reading sets clipOffset directly, so onClipMove is not called.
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
