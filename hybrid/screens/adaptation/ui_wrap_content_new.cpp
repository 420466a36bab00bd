/*
 * Lays out a few item objects over a longer list and tells the item callback which entry each one
 * shows. An item stores no entry number: UpdateItem works it out from the item's position and the
 * index range, so both must be set before it is called. Init rebuilds everything, while AddTail
 * tries to extend the range in place and falls back on Init.
 */
#include "hybrid/screens/adaptation/ui_wrap_content_new.h"

#include <algorithm>
#include <cmath>

#include "host/ui/ui_panel.h"
#include "host/ui/ui_scroll_view.h"

namespace hybrid {

void UIWrapContentNew::InitOnce() {
  if (m_bInit) return;
  m_bInit = true;
  CacheScrollView();
}

void UIWrapContentNew::Start() {
  // The list is laid out by Init, not by sorting the children at start.
  InitOnce();
}

// The origin is only a passing place, since Init gives each item in use its slot afterwards.
void UIWrapContentNew::ShowObj(host::Transform& t) {
  if (m_bHideByPos) t.localPosition = {};
  else t.gameObject().SetActive(true);
}

void UIWrapContentNew::HideObj(host::Transform& t) {
  // A parked item stays active, so its active state does not tell whether it is in use.
  if (m_bHideByPos) t.localPosition = host::ui::kParkedPosition;
  else t.gameObject().SetActive(false);
}

// Gives null for an index out of range and for an item that no longer exists.
host::Transform* UIWrapContentNew::GetChildrenTransform(int i) const {
  if (i < 0 || i >= static_cast<int>(children_.size())) return nullptr;
  auto g = children_[static_cast<size_t>(i)].Get();
  return g ? &g->transform() : nullptr;
}

void UIWrapContentNew::PlaceAt(int slot, host::GameObject* item) {
  const float at = static_cast<float>(slot) * static_cast<float>(itemSize);
  // Vertical lists grow downwards, so slot 3 with item size 100 lies at y = -300.
  item->transform().localPosition = isHorizontal() ? host::Vector3{at, 0, 0} : host::Vector3{0, -at, 0};
}

void UIWrapContentNew::Init(int nCount, int nFirst) {
  if (!gameObject()) return;
  nCount = std::max(0, nCount);
  InitOnce();
  if (!scrollView()) CacheScrollView();
  DetachFromPanel();

  // Which child objects are in use.
  const int childObjects = transform().childCount();
  const int inUseBefore = static_cast<int>(children_.size());
  // With 5 child objects, going from 5 items in use to a length of 8 keeps them, but going from 3
  // in use to 8 picks them again.
  if (m_bFirst || (nCount != inUseBefore && (nCount < childObjects || inUseBefore < childObjects))) {
    children_.clear();
    const std::vector<host::GameObject*> all = transform().children();
    for (size_t i = 0; i < all.size(); ++i) {
      if (static_cast<int>(i) < nCount) {
        ShowObj(all[i]->transform());
        children_.emplace_back(all[i]->shared());
      } else {
        HideObj(all[i]->transform());
      }
    }
  }
  const std::vector<host::GameObject*> items = children();
  const int inUse = static_cast<int>(items.size());

  // The first entry shown, and how far the items sit before it.
  int first = nFirst, a = 0;
  const bool paging = m_nOnePageCount != -1;
  if (paging) {
    const int b = std::min(inUse, m_nOnePageCount);
    first = nFirst + b > nCount ? nCount - b : nFirst;
    // With 10 entries, 5 items, a page of 3 and nFirst = 8, first becomes 7 and a = 10 - 7 - 5 =
    // -2, so slots -2 to 2 show entries 5 to 9.
    a = first + inUse > nCount && m_nOnePageCount < inUse ? nCount - first - inUse : 0;
  }
  if (isHorizontal()) {
    // The range is set so that slot 0 stands for the entry first in both directions; it must be in
    // place before the UpdateItem calls below.
    minIndex = -first;
    maxIndex = nCount - first - 1;
  } else {
    minIndex = first - nCount + 1;
    maxIndex = first;
  }

  host::ui::UIScrollView* sv = scrollView();
  if (!paging || nCount - m_nOnePageCount >= nFirst || nCount < m_nOnePageCount) {
    for (int i = 0; i < inUse; ++i) {
      PlaceAt(i, items[static_cast<size_t>(i)]);
      // With a != 0 the last slots would stand for entries past the end, so the callback waits for
      // the final slots. For 10 entries, 5 items and first = 6, slot 4 would be entry 10.
      if (a == 0) UpdateItem(items[static_cast<size_t>(i)], i);
    }
    // The view is reset while the items still start at slot 0, so its start lines up with the
    // entry first and not with the items that then move before it.
    if (sv) sv->ResetPosition();
    if (a != 0)
      for (int i = 0; i < inUse; ++i) {
        PlaceAt(a + i, items[static_cast<size_t>(i)]);
        UpdateItem(items[static_cast<size_t>(i)], i);
      }
  } else {
    for (int i = 0; i < inUse; ++i) {
      PlaceAt(a + i, items[static_cast<size_t>(i)]);
      UpdateItem(items[static_cast<size_t>(i)], i);
    }
    if (sv) sv->ResetPositionToEnd();
  }

  if (sv) {
    // The items have moved, so bounds measured earlier must go before the content is restricted,
    // and again afterwards because that step may move the content.
    sv->InvalidateBounds();
    sv->RestrictWithinBounds(true);
    sv->InvalidateBounds();
  }
  AttachToPanel();
  if (m_dgOnReplace) m_dgOnReplace();
  m_bFirst = false;
}

void UIWrapContentNew::Add(int n) { Init(count() + n, 0); }

void UIWrapContentNew::Dec(int n) { Init(std::max(count() - n, 0), 0); }

void UIWrapContentNew::AddTail(int n) {
  if (n == 0) {
    UpdateData();
    return;
  }
  const int current = count();
  const int newCount = current + n;
  const int inUse = static_cast<int>(children_.size());
  // Here the items in use are picked or recycled afresh, and the list starts again at entry 0.
  if (inUse < current || newCount < transform().childCount()) {
    Init(newCount, 0);
    return;
  }
  // The range grows at the tail end, which is the low end in a vertical list, so the items keep
  // their real indices.
  if (isHorizontal()) maxIndex += n;
  else minIndex -= n;
  // One past the last entry the items show now.
  int span = 0;
  const float size = static_cast<float>(itemSize);
  for (host::GameObject* item : children()) {
    if (itemSize == 0) break;
    const host::Vector3& p = item->transform().localPosition;
    const int r = static_cast<int>(std::lround((isHorizontal() ? p.x : p.y) / size));
    // An item showing entry 6 raises span to at least 7.
    span = std::max(span, (isHorizontal() ? r - minIndex : maxIndex - r) + 1);
  }
  // Some item shows an entry past the new end, so the list is rebuilt towards its last entries.
  if (newCount < span) {
    host::ui::UIScrollView* sv = scrollView();
    if (isHorizontal() && sv) {
      sv->contentPivot = host::ui::Pivot::TopRight;
      Init(newCount, newCount - inUse);
      sv->contentPivot = host::ui::Pivot::TopLeft;
    } else {
      Init(newCount, newCount - inUse);
    }
    return;
  }
  UpdateData();
}

void UIWrapContentNew::UpdateData() {
  const auto items = children();
  for (size_t i = 0; i < items.size(); ++i) UpdateItem(items[i], static_cast<int>(i));
}

void UIWrapContentNew::UpdateItem(host::GameObject* item, int index) {
  if (!onInitializeItem || !item || itemSize == 0) return;
  const host::Vector3& p = item->transform().localPosition;
  // Rounding absorbs small position errors. In a vertical list with item size 100 and maxIndex 4,
  // y = -300 gives r = -3 and entry 7.
  const int r = static_cast<int>(std::lround((isHorizontal() ? p.x : p.y) / static_cast<float>(itemSize)));
  const int realIndex = isHorizontal() ? r - minIndex : maxIndex - r;
  onInitializeItem(item, index, realIndex);
}

void UIWrapContentNew::OnMove(host::ui::UIPanel* panel, host::Vector2 delta) {
  UIWrapContent::OnMove(panel, delta);
  if (m_dgOnMove) m_dgOnMove();
}

void UIWrapContentNew::Fields(host::FieldVisitor& f) {
  FieldsOfWrapContent(f);
  f("m_nOnePageCount", m_nOnePageCount);
  f("m_bHideByPos", m_bHideByPos);
}

}  // namespace hybrid
