// UIWrapContent: a few item objects recycled over a longer list inside a
// scroll view.
//
// The children of the object are the items, `itemSize` units apart along
// the scroll view's axis: horizontally the first at x = 0 and the next to
// its right, vertically the first at y = 0 and the next below. Whenever the
// scroll view's panel moves its clip (UIPanel::onClipMove), every item that
// has fallen more than half the items' span behind the clip's centre jumps
// that span ahead (and the other way), so the same few objects keep the
// visible part filled; each item that lands somewhere new is offered to
// `onInitializeItem` (item, its place among the children, its real index) to
// show the entry there. The real index is the item's position along the axis
// divided by `itemSize`, rounded: 0, 1, 2... to the right, 0, -1, -2...
// downward. With minIndex < maxIndex an item only jumps to real indexes in
// [minIndex, maxIndex] (the list has ends, and the scroll view keeps within
// them); with minIndex == maxIndex the list has no ends.
//
// With `cullContent` items wholly outside the clip (by more than one item)
// are deactivated and come back as they scroll in; with `hideInactive`
// inactive children take no part. Items parked at kParkedPosition
// (UIScrollView) are left alone. Main thread only.
#pragma once

#include <functional>
#include <vector>

#include "host/core/component.h"
#include "host/core/game_object.h"
#include "host/ui/ui_geometry.h"

namespace host::ui {

class UIPanel;
class UIScrollView;

class UIWrapContent : public Component {
  HOST_COMPONENT(UIWrapContent, Component)

 public:
  int itemSize = 100;
  bool cullContent = false;
  int minIndex = 0;
  int maxIndex = 0;
  bool hideInactive = false;
  // (item object, index among the children, real index).
  std::function<void(GameObject*, int, int)> onInitializeItem;

  // The items in the order of the last sort.
  std::vector<GameObject*> children() const;
  UIScrollView* scrollView() const { return scroll_.Get().get(); }
  UIPanel* panel() const;
  bool isHorizontal() const { return horizontal_; }

  // Finds the scroll view above (and its panel); false when there is none.
  bool CacheScrollView();
  // Takes the children again, sorted by their place along the axis, and
  // lays them out from the start.
  void SortBasedOnScrollMovement();
  // The same, sorted by name.
  void SortAlphabetically();
  // The wrap step: moves items that fell behind ahead (see above).
  void WrapContent();
  // Offers an item to onInitializeItem with its real index.
  virtual void UpdateItem(GameObject* item, int index);
  // Listens to the panel's clip moves (replacing another listener), or
  // stops listening.
  void AttachToPanel();
  void DetachFromPanel();
  // The panel's clip moved: the wrap step.
  virtual void OnMove(UIPanel* panel, Vector2 delta);

  void Start() override;
  void OnDestroy() override { DetachFromPanel(); }
  void Fields(FieldVisitor& f) override;

 protected:
  void FieldsOfWrapContent(FieldVisitor& f);
  // Whether the list has ends (minIndex..maxIndex) or wraps for ever.
  virtual bool HasEnds() const { return minIndex != maxIndex; }
  // Places child i at its slot from the start and updates it.
  void ResetChildPositions();
  void TakeChildren();

  std::vector<WeakRef<GameObject>> children_;
  WeakRef<UIScrollView> scroll_;
  bool horizontal_ = false;
  bool firstTime_ = true;
};

}  // namespace host::ui
