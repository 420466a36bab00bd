/*
 * Decides whether a drag may move the content, and remembers the answer because measuring bounds
 * against the clip region is the costly part. The answer stays valid only while the content does,
 * so both ways of dropping it must be kept when the content or the view changes.
 */
#include "hybrid/screens/adaptation/ui_scroll_view_ex.h"

#include <cmath>

#include "host/ui/ui_panel.h"
#include "host/ui/ui_root.h"

namespace hybrid {

bool UIScrollViewEx::IsSame(float a, float b) const { return m_fMoveErro != 0 && std::abs(a - b) < m_fMoveErro; }

void UIScrollViewEx::InvalidateBounds() {
  UIScrollView::InvalidateBounds();
  shouldMoveKnown_ = false;
}

void UIScrollViewEx::CloseShouldMove() {
  shouldMoveKnown_ = false;
  DisableSpring();
}

bool UIScrollViewEx::shouldMove() {
  if (onShouldMove) return onShouldMove();
  if (!disableDragIfFits) return true;
  if (shouldMoveKnown_) return shouldMove_;
  host::ui::UIPanel* p = panel();
  // Returned without being remembered, so a later call can still find the panel.
  if (!p) return false;
  host::ui::Rect clip = p->localClipRect();
  if (clip.width() <= 0 || clip.height() <= 0) {
    // The screen-sized rectangle is centred on the empty clip region, so the clip's position still
    // counts.
    if (host::ui::UIRoot* root = host::ui::UIRoot::Find(*gameObject())) {
      const host::ui::Rect s = root->screenRect();
      const float cx = (clip.xMin + clip.xMax) / 2, cy = (clip.yMin + clip.yMax) / 2;
      clip = {cx - s.width() / 2, cy - s.height() / 2, cx + s.width() / 2, cy + s.height() / 2};
    }
  }
  const host::ui::Rect b = bounds();
  // With a tolerance of 5, a bound at -103 against an edge at -100 still fits, while one at -106
  // makes the view movable.
  auto beyondLow = [this](float bound, float edge) { return bound < edge && !IsSame(bound, edge); };
  auto beyondHigh = [this](float bound, float edge) { return bound > edge && !IsSame(bound, edge); };
  bool move = false;
  if (canMoveHorizontally() && (beyondLow(b.xMin, clip.xMin) || beyondHigh(b.xMax, clip.xMax))) move = true;
  if (canMoveVertically() && (beyondLow(b.yMin, clip.yMin) || beyondHigh(b.yMax, clip.yMax))) move = true;
  shouldMove_ = move;
  shouldMoveKnown_ = true;
  return move;
}

void UIScrollViewEx::Fields(host::FieldVisitor& f) {
  FieldsOfScrollView(f);
  f("m_bCanCenterByView", m_bCanCenterByView);
  f("m_fMoveErro", m_fMoveErro);
}

}  // namespace hybrid
