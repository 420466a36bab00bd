/*
 * Lays child objects out along a scroll view's axis and moves them round as the clip passes,
 * reporting placements through UpdateItem. A sort comes first: it finds the view and axis, refills
 * children_ and lays the items out from zero. WrapContent then runs on clip moves through the
 * panel's onClipMove slot, and does nothing while scroll_ is unset. children_ holds weak
 * references, so a destroyed item drops out of later passes and the wrap span shrinks with it.
 */
#include "host/ui/ui_wrap_content.h"

#include <algorithm>
#include <cmath>

#include "host/ui/ui_panel.h"
#include "host/ui/ui_scroll_view.h"

namespace host::ui {

std::vector<GameObject*> UIWrapContent::children() const {
  std::vector<GameObject*> out;
  out.reserve(children_.size());
  for (const auto& c : children_)
    if (auto g = c.Get()) out.push_back(g.get());
  return out;
}

UIPanel* UIWrapContent::panel() const {
  UIScrollView* sv = scrollView();
  return sv ? sv->panel() : nullptr;
}

// Walks from this object up through its parents, so the nearest scroll view wins. Movement other
// than Horizontal counts as vertical. On failure scroll_ is emptied but horizontal_ keeps its last
// value.
bool UIWrapContent::CacheScrollView() {
  if (!gameObject()) return false;
  UIScrollView* sv = nullptr;
  for (GameObject* o = gameObject(); o && !sv; o = o->transform().parent()) sv = o->GetComponent<UIScrollView>();
  if (!sv) {
    scroll_.Reset();
    return false;
  }
  scroll_.Set(std::static_pointer_cast<UIScrollView>(sv->shared_from_this()));
  horizontal_ = sv->movement == UIScrollView::Movement::Horizontal;
  return true;
}

void UIWrapContent::TakeChildren() {
  children_.clear();
  if (!gameObject()) return;
  for (GameObject* child : transform().children())
    if (!hideInactive || child->activeInHierarchy()) children_.emplace_back(child->shared());
}

void UIWrapContent::SortBasedOnScrollMovement() {
  if (!CacheScrollView()) return;
  TakeChildren();
  auto list = children();
  // Stable sorting leaves items at equal positions in hierarchy order. The vertical case sorts by
  // falling y, because the list runs downward from the top.
  if (horizontal_)
    std::stable_sort(list.begin(), list.end(), [](GameObject* a, GameObject* b) {
      return a->transform().localPosition.x < b->transform().localPosition.x;
    });
  else
    std::stable_sort(list.begin(), list.end(), [](GameObject* a, GameObject* b) {
      return a->transform().localPosition.y > b->transform().localPosition.y;
    });
  children_.clear();
  for (GameObject* g : list) children_.emplace_back(g->shared());
  ResetChildPositions();
}

void UIWrapContent::SortAlphabetically() {
  if (!CacheScrollView()) return;
  TakeChildren();
  auto list = children();
  std::stable_sort(list.begin(), list.end(), [](GameObject* a, GameObject* b) { return a->Name() < b->Name(); });
  children_.clear();
  for (GameObject* g : list) children_.emplace_back(g->shared());
  ResetChildPositions();
}

void UIWrapContent::ResetChildPositions() {
  const auto list = children();
  for (size_t i = 0; i < list.size(); ++i) {
    const float at = static_cast<float>(i) * static_cast<float>(itemSize);
    // Replaces the whole local position, so offsets across the axis and in z are lost. With
    // itemSize 100, item 3 lands at (300, 0, 0) or (0, -300, 0).
    list[i]->transform().localPosition = horizontal_ ? Vector3{at, 0, 0} : Vector3{0, -at, 0};
    UpdateItem(list[i], static_cast<int>(i));
  }
}

void UIWrapContent::UpdateItem(GameObject* item, int index) {
  if (!onInitializeItem || !item || itemSize == 0) return;
  const Vector3& p = item->transform().localPosition;
  // Rounding absorbs small float errors in the position: with itemSize 100, y = -199.9 gives real
  // index -2. The zero test above protects this division.
  const int realIndex = static_cast<int>(std::lround((horizontal_ ? p.x : p.y) / static_cast<float>(itemSize)));
  onInitializeItem(item, index, realIndex);
}

void UIWrapContent::WrapContent() {
  UIScrollView* sv = scrollView();
  UIPanel* p = sv ? sv->panel() : nullptr;
  if (!p || !gameObject() || itemSize <= 0) return;
  const auto list = children();
  const float size = static_cast<float>(itemSize);
  // Half the items' span: five items of 100 give 250.
  const float extents = size * static_cast<float>(list.size()) * 0.5f;
  // The clip's corners in this object's space.
  const Matrix4x4 toLocal = InverseAffine(transform().localToWorldMatrix());
  // Items are children of this object, so their localPosition can be compared with the clip only
  // after its corners are brought into the same space.
  auto corners = p->worldClipCorners();
  for (auto& c : corners) c = toLocal.MultiplyPoint(c);
  const Rect clip = BoundsOf(corners);
  const float centre = horizontal_ ? (clip.xMin + clip.xMax) / 2 : (clip.yMin + clip.yMax) / 2;
  const float halfClip = horizontal_ ? clip.width() / 2 : clip.height() / 2;
  const bool ranged = HasEnds();

  for (size_t i = 0; i < list.size(); ++i) {
    GameObject* item = list[i];
    if (IsParked(*item)) continue;
    Vector3 pos = item->transform().localPosition;
    float& along = horizontal_ ? pos.x : pos.y;
    float distance = along - centre;
    bool moved = false;
    // Far behind or far ahead: jump by the span of the items (as often as
    // the clip moved past them).
    while (distance < -extents || distance > extents) {
      // With extents 250 and the centre at 0, an item at -300 moves by 500 to 200, which is within
      // range and ends the loop.
      const float next = along + (distance < -extents ? 2 * extents : -2 * extents);
      const int realIndex = static_cast<int>(std::lround(next / size));
      // Uses the same rounding as UpdateItem, so the limit applies to the index the callback would
      // see. An item refused here stays where it is, even outside the span.
      if (ranged && (realIndex < minIndex || realIndex > maxIndex)) break;
      along = next;
      distance = along - centre;
      moved = true;
      if (extents <= 0) break;
    }
    if (moved) {
      item->transform().localPosition = pos;
      UpdateItem(item, static_cast<int>(i));
    } else if (firstTime_) {
      UpdateItem(item, static_cast<int>(i));
    }
    // Uses the distance after any jumps. With halfClip 200 and size 100, an item is active while
    // its centre is less than 300 from the clip's centre.
    if (cullContent) item->SetActive(std::abs(distance) < halfClip + size);
  }
  // A list with ends keeps within them; one without may go anywhere.
  sv->restrictWithinPanel = ranged;
  sv->InvalidateBounds();
}

void UIWrapContent::AttachToPanel() {
  UIPanel* p = panel();
  if (!p) return;
  // The panel's callback holds a weak reference, so it does not keep this component alive. The
  // IsAlive test also covers a component that was destroyed while something still refers to it.
  std::weak_ptr<Object> self = weak_from_this();
  p->onClipMove = [self](UIPanel* panel, Vector2 delta) {
    auto alive = self.lock();
    if (alive && Object::IsAlive(alive.get())) static_cast<UIWrapContent*>(alive.get())->OnMove(panel, delta);
  };
}

void UIWrapContent::DetachFromPanel() {
  if (UIPanel* p = panel()) p->onClipMove = nullptr;
}

// The delta is not needed: WrapContent compares current positions with the current clip, so one
// large move is caught up in a single call.
void UIWrapContent::OnMove(UIPanel*, Vector2) { WrapContent(); }

void UIWrapContent::Start() {
  // Must come first, since it sets the scroll view that the next two calls reach the panel
  // through. While firstTime_ is still true, WrapContent also offers items that did not jump,
  // unless they are parked.
  SortBasedOnScrollMovement();
  WrapContent();
  AttachToPanel();
  firstTime_ = false;
}

void UIWrapContent::FieldsOfWrapContent(FieldVisitor& f) {
  f("itemSize", itemSize);
  f("cullContent", cullContent);
  f("minIndex", minIndex);
  f("maxIndex", maxIndex);
  f("hideInactive", hideInactive);
}

void UIWrapContent::Fields(FieldVisitor& f) { FieldsOfWrapContent(f); }

}  // namespace host::ui
