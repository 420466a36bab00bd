// UIScrollView: content dragged inside a clipping panel, with momentum and
// a spring back to its bounds.
//
// The scroll view sits on the object of a clipping UIPanel; everything below
// that object is the content. Scrolling moves the object and moves the
// panel's clip offset the other way by the same amount, so the clip stays on
// screen while the content slides under it (UIPanel::SetClipOffset, which
// tells the panel's onClipMove: how wrap content hears it).
//
// Input: the object's own collider, or any collider below that carries a
// UIDragScrollView, forwards "OnPress", "OnDrag" and "OnScroll" here. A drag
// moves the content along `movement` (Horizontal, Vertical or both); pixels
// become units through the UI root's screen. With `dragEffect`:
//   None               the content follows the finger, nothing more
//   Momentum           on release it keeps moving and slows down
//                      (`momentumAmount` scales the throw, `dampenStrength`
//                      the slowing)
//   MomentumAndSpring  as Momentum; dragging past the bounds moves at half
//                      the speed, and on release or when the momentum carries
//                      it out the content springs back (`springStrength`)
// With `restrictWithinPanel` the content is kept within the clip: content
// longer than the clip may not show a gap at either end; content that fits
// rests where `contentPivot` says (TopLeft: against the top and left edges).
// With `disableDragIfFits` drags are ignored while shouldMove() is false.
//
// bounds() is the box of the active widgets below the object, in the
// object's local space, cached until InvalidateBounds(); objects parked at
// kParkedPosition (hidden list items) take no part. Momentum and spring run
// in LateUpdate on the unscaled frame time. Main thread only.
#pragma once

#include <functional>

#include "host/core/component.h"
#include "host/core/event.h"
#include "host/core/game_object.h"
#include "host/ui/ui_geometry.h"

namespace host::ui {

class UIPanel;

// Where list items are parked when they are hidden without being
// deactivated: far outside every screen.
inline constexpr Vector3 kParkedPosition{-100000, -100000, 0};
inline bool IsParked(const GameObject& go) { return go.transform().localPosition == kParkedPosition; }

class UIScrollView : public Component {
  HOST_COMPONENT(UIScrollView, Component)

 public:
  enum class Movement { Horizontal, Vertical, Unrestricted };
  enum class DragEffect { None, Momentum, MomentumAndSpring };

  Movement movement = Movement::Horizontal;
  DragEffect dragEffect = DragEffect::MomentumAndSpring;
  bool restrictWithinPanel = true;
  bool disableDragIfFits = false;
  float momentumAmount = 35;
  float dampenStrength = 9;
  float springStrength = 13;
  Pivot contentPivot = Pivot::TopLeft;
  // When set, answers shouldMove() instead of the bounds.
  std::function<bool()> onShouldMove;
  Event<> onDragStarted, onDragFinished, onStoppedMoving;

  UIPanel* panel() const;
  bool canMoveHorizontally() const { return movement != Movement::Vertical; }
  bool canMoveVertically() const { return movement != Movement::Horizontal; }

  // The content's box in the object's local space (empty: nothing to show).
  Rect bounds();
  virtual void InvalidateBounds() { boundsValid_ = false; }
  // Whether the content can move at all (see disableDragIfFits).
  virtual bool shouldMove();

  bool isDragging() const { return pressed_ && dragStarted_; }
  bool isPressed() const { return pressed_; }
  // Units per second along each axis (the object's parent's space).
  Vector2 currentMomentum() const { return momentum_; }
  void SetMomentum(Vector2 m) { momentum_ = m; }
  bool isSpringing() const { return springing_; }
  void DisableSpring() { springing_ = false; }

  // The offset that would bring the content within the clip (zero when it
  // is within).
  Vector2 ConstrainOffset();
  // Brings the content within the clip: at once, or by the spring when
  // `instant` is false and the drag effect springs. True when it had to move.
  bool RestrictWithinBounds(bool instant, bool horizontal = true, bool vertical = true);
  // Moves the content (and the clip the other way) by `relative` units of
  // the object's local space.
  void MoveRelative(Vector2 relative);
  // The same in the parent's space (what a drag measures).
  void MoveAbsolute(Vector2 absolute);
  // Shows the content at fractions of its scroll range: x 0 = left end,
  // 1 = right end; y 0 = top end, 1 = bottom end. Momentum and spring stop.
  void SetDragAmount(float x, float y);
  // Back to the start the content pivot names (TopLeft: left and top).
  void ResetPosition();
  // The other end (right and bottom for TopLeft).
  void ResetPositionToEnd();

  // Input, as the notifications deliver it.
  void Press(bool pressed);
  void Drag(Vector2 pixelDelta);
  void Scroll(float delta);

  void Awake() override;
  void OnDisable() override;
  void LateUpdate() override;
  void Fields(FieldVisitor& f) override;

 protected:
  void FieldsOfScrollView(FieldVisitor& f);

 private:
  Vector2 PixelsToParent(Vector2 pixelDelta) const;
  Vector2 ParentToLocal(Vector2 v) const;
  Vector2 LocalToParent(Vector2 v) const;
  void StepSpring(float dt);

  Rect bounds_;
  bool boundsValid_ = false;
  bool pressed_ = false;
  bool dragStarted_ = false;
  bool moving_ = false;
  bool springing_ = false;
  Vector2 springTarget_{};  // local position the spring pulls to (parent space)
  Vector2 momentum_{};
  float lastDragTime_ = 0;
};

NLOHMANN_JSON_SERIALIZE_ENUM(UIScrollView::Movement, {{UIScrollView::Movement::Horizontal, "Horizontal"},
                                                      {UIScrollView::Movement::Vertical, "Vertical"},
                                                      {UIScrollView::Movement::Unrestricted, "Unrestricted"}})
NLOHMANN_JSON_SERIALIZE_ENUM(UIScrollView::DragEffect, {{UIScrollView::DragEffect::None, "None"},
                                                        {UIScrollView::DragEffect::Momentum, "Momentum"},
                                                        {UIScrollView::DragEffect::MomentumAndSpring,
                                                         "MomentumAndSpring"}})

// On an object with a collider inside a scroll view: its presses, drags and
// wheel turns move the scroll view (`scrollView`, or the nearest above).
class UIDragScrollView : public Component {
  HOST_COMPONENT(UIDragScrollView, Component)

 public:
  WeakRef<UIScrollView> scrollView;

  UIScrollView* target() const;
  void Awake() override;
  void Fields(FieldVisitor& f) override;
};

// Reads a "dx,dy" drag argument; false when it is not one.
bool ParseDragDelta(const std::string& text, Vector2& out);

}  // namespace host::ui
