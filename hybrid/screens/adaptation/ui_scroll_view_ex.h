// UIScrollViewEx: a scroll view that tolerates small overhangs.
//
// shouldMove: the external should-move callback (onShouldMove) when set;
// true when drags are not limited to content that overflows
// (disableDragIfFits false); otherwise the content's bounds (relative to the
// view, computed once and kept until InvalidateBounds or CloseShouldMove)
// against the panel's clip region (a zero clip size counts as the screen's):
// movable when, along an axis the view moves on, a bound lies beyond the clip
// edge by more than m_fMoveErro. IsSame(a, b): the tolerance is not 0 and
// |a - b| is below it. CloseShouldMove clears the cached answer and stops
// the spring. Main thread only.
#pragma once

#include "host/ui/ui_scroll_view.h"

namespace hybrid {

class UIScrollViewEx : public host::ui::UIScrollView {
  HOST_COMPONENT(UIScrollViewEx, host::ui::UIScrollView)

 public:
  bool m_bCanCenterByView = true;
  float m_fMoveErro = 0;

  bool shouldMove() override;
  bool IsSame(float a, float b) const;
  void CloseShouldMove();
  void InvalidateBounds() override;

  void Fields(host::FieldVisitor& f) override;

 private:
  bool shouldMoveKnown_ = false;
  bool shouldMove_ = false;
};

}  // namespace hybrid
