// UIWrapContentNew: a recycling list of a fixed set of item objects over a
// virtual list of a given length.
//
// Init(nCount, nFirst) shows entries 0..nCount-1 with nFirst first:
//  1. Once (InitOnce): find the scroll view and its panel. The panel's
//     clip-move listener is detached while the list is rebuilt.
//  2. The first time, or when nCount differs from the items in use and
//     either is below the number of child objects: the first nCount child
//     objects are shown and used, the rest hidden. With m_bHideByPos (the
//     default) hiding parks an item at kParkedPosition and showing moves it
//     to the origin; otherwise items are deactivated and activated.
//  3. Paging (m_nOnePageCount != -1): with b = min(items in use, page
//     count), the first entry is nCount - b when nFirst + b exceeds nCount,
//     else nFirst; an offset a = nCount - first - items applies when
//     first + items exceeds nCount and the page count is below the number of
//     items, else 0. Without paging first = nFirst and a = 0.
//  4. Horizontal: minIndex = -first, maxIndex = nCount - first - 1;
//     vertical: minIndex = first - nCount + 1, maxIndex = first.
//  5. When nCount - page count >= nFirst, there is no paging, or nCount is
//     below the page count: items at slots 0, 1, 2... (updated when a = 0),
//     the view back at its start; with a != 0 the items move to slots a + i
//     and are updated. Otherwise the items go to slots a + i, are updated,
//     and the view goes to its end.
//  6. The content is kept within the panel, the bounds invalidated, the
//     clip-move listener attached to OnMove, m_dgOnReplace called, m_bFirst
//     cleared.
// UpdateItem gives the item callback the real index: the item's slot along
// the axis (position / item size, rounded), horizontally minus minIndex,
// vertically maxIndex minus it. OnMove is the toolkit's wrap step, then
// m_dgOnMove. Add, Dec and AddTail change the length (see the .cpp).
// Main thread only.
#pragma once

#include <functional>

#include "host/ui/ui_wrap_content.h"

namespace hybrid {

class UIWrapContentNew : public host::ui::UIWrapContent {
  HOST_COMPONENT(UIWrapContentNew, host::ui::UIWrapContent)

 public:
  int m_nOnePageCount = -1;
  bool m_bFirst = true;
  bool m_bHideByPos = true;
  bool m_bInit = false;
  std::function<void()> m_dgOnReplace;
  std::function<void()> m_dgOnMove;

  void Init(int nCount, int nFirst);
  void Add(int n);
  void Dec(int n);
  void AddTail(int n);
  void UpdateData();
  void UpdateItem(host::GameObject* item, int index) override;
  void OnMove(host::ui::UIPanel* panel, host::Vector2 delta) override;
  void ShowObj(host::Transform& t);
  void HideObj(host::Transform& t);
  void InitOnce();
  int GetChildrenTransformCount() const { return static_cast<int>(children_.size()); }
  host::Transform* GetChildrenTransform(int i) const;
  // The length of the list: maxIndex - minIndex + 1.
  int count() const { return maxIndex - minIndex + 1; }

  void Start() override;
  void Fields(host::FieldVisitor& f) override;

 protected:
  // Once Init has given it a length the list always has ends: to the
  // toolkit minIndex == maxIndex means a list without ends, which a list of
  // one entry must not become (its item would wrap round for ever).
  bool HasEnds() const override { return m_bInit || minIndex != maxIndex; }

 private:
  void PlaceAt(int slot, host::GameObject* item);
  void InitAnchored(int nCount, int nFirst, bool toEnd);
};

}  // namespace hybrid
