/*
 * Places an object's children in rows or columns of equal cells. GetChildList filters and sorts
 * them, and Reposition assigns cells to the right and down, then shifts the block to suit the
 * pivot. Update does this on request, clearing the flag first so that a request made by an
 * onReposition handler lasts until the next Update.
 */
#include "host/ui/ui_grid.h"

#include <algorithm>

namespace host::ui {

std::vector<GameObject*> UIGrid::GetChildList() const {
  std::vector<GameObject*> list;
  if (!gameObject()) return list;
  for (GameObject* child : transform().children())
    if (!hideInactive || child->activeSelf()) list.push_back(child);
  // Stable sorting keeps children with equal names in their existing order.
  if (sorting == Sorting::Alphabetic)
    std::stable_sort(list.begin(), list.end(),
                     [](const GameObject* a, const GameObject* b) { return a->Name() < b->Name(); });
  else if (sorting == Sorting::Custom && onCustomSort)
    std::stable_sort(list.begin(), list.end(),
                     [this](const GameObject* a, const GameObject* b) { return onCustomSort(*a, *b); });
  return list;
}

void UIGrid::Reposition() {
  const std::vector<GameObject*> list = GetChildList();
  int x = 0, y = 0, maxX = 0, maxY = 0;
  std::vector<std::pair<GameObject*, Vector2>> placed;
  placed.reserve(list.size());
  for (GameObject* child : list) {
    placed.push_back({child, {static_cast<float>(x) * cellWidth, -static_cast<float>(y) * cellHeight}});
    // Recorded before the step to the next cell, so it holds the last column used.
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
    if (arrangement == Arrangement::Horizontal) {
      // A limit of 0 or less never wraps. With 3, the fourth child starts the second row.
      if (++x >= maxPerLine && maxPerLine > 0) {
        x = 0;
        ++y;
      }
    } else {
      if (++y >= maxPerLine && maxPerLine > 0) {
        y = 0;
        ++x;
      }
    }
  }
  // Move the block so its pivot point lies at the origin.
  const Vector2 po = PivotOffset(pivot);
  // Three columns of width 100 with a centre pivot give a shift of 100, so the children sit at
  // -100, 0 and 100.
  const float fx = static_cast<float>(maxX) * cellWidth * po.x;
  const float fy = -static_cast<float>(maxY) * cellHeight * (1 - po.y);
  for (auto& [child, p] : placed) {
    Vector3& lp = child->transform().localPosition;
    lp = {p.x - fx, p.y - fy, lp.z};
  }
  onReposition.Invoke();
}

void UIGrid::Update() {
  if (repositionNow) {
    repositionNow = false;
    Reposition();
  }
}

void UIGrid::Fields(FieldVisitor& f) {
  f("arrangement", arrangement);
  f("sorting", sorting);
  f("pivot", pivot);
  f("maxPerLine", maxPerLine);
  f("cellWidth", cellWidth);
  f("cellHeight", cellHeight);
  f("hideInactive", hideInactive);
  f("repositionNow", repositionNow);
}

}  // namespace host::ui
