/*
 * Scrolls content inside a clipping panel in answer to press, drag and wheel messages, then lets
 * it coast or spring. The messages reach Press(), Drag() and Scroll(), on the view itself or
 * through a UIDragScrollView, and the movement goes through MoveRelative(). Offsets, momentum and
 * the spring's remaining way are in the object's local space. Content moves along with the object,
 * so scrolling leaves the cached bounds valid, while changed content needs InvalidateBounds().
 * LateUpdate() does nothing during a press.
 */
#include "host/ui/ui_scroll_view.h"

#include <charconv>
#include <cmath>

#include "host/core/engine.h"
#include "host/platform/application.h"
#include "host/ui/ui_panel.h"
#include "host/ui/ui_root.h"
#include "host/ui/ui_widget.h"

namespace host::ui {

namespace {

// Below this speed (units per second) momentum counts as stopped.
constexpr float kStoppedSpeed = 1.0f;
// A release this long after the last drag step throws nothing.
constexpr float kHeldStillSeconds = 0.1f;
// Units one wheel notch scrolls.
constexpr float kWheelStep = 40.0f;

float Now() { return Engine::CurrentOrNull() ? Time::unscaledTime() : 0.0f; }
float FrameDelta() { return Engine::CurrentOrNull() ? Time::unscaledDeltaTime() : 0.0f; }
float Length(Vector2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// Transforms a direction, not a point: subtracting the image of the origin cancels the
// translation. A shift of 50 turns x = 10 into 60 - 50 = 10.
Vector2 ApplyLinear(const Matrix4x4& m, Vector2 v) {
  const Vector3 a = m.MultiplyPoint({v.x, v.y, 0}), o = m.MultiplyPoint({});
  return {a.x - o.x, a.y - o.y};
}

bool ParseFloat(std::string_view s, float& out) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole text must be used up, and from_chars also reads "inf" and "nan", which are refused
  // here. `out` may already be written when this returns false.
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(out);
}

// `target` is asked again for each message, so a changed reference or parent counts from the next
// message on; a null answer drops the message. A press text other than "True" is a release.
void HandleInput(Component& c, const std::function<UIScrollView*()>& target) {
  c.OnMessage("OnPress", [target](const std::string& text) {
    if (UIScrollView* sv = target()) sv->Press(text == "True");
  });
  c.OnMessage("OnDrag", [target](const std::string& text) {
    Vector2 d;
    if (UIScrollView* sv = target(); sv && ParseDragDelta(text, d)) sv->Drag(d);
  });
  c.OnMessage("OnScroll", [target](const std::string& text) {
    float d = 0;
    if (UIScrollView* sv = target(); sv && ParseFloat(text, d)) sv->Scroll(d);
  });
}

}  // namespace

bool ParseDragDelta(const std::string& text, Vector2& out) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  Vector2 v;
  // Split at the first comma: "3,-4" gives (3, -4), while "1,2,3" fails because "2,3" is not one
  // number. `out` changes only when both halves parse.
  if (!ParseFloat(std::string_view(text).substr(0, comma), v.x) || !ParseFloat(std::string_view(text).substr(comma + 1), v.y))
    return false;
  out = v;
  return true;
}

UIPanel* UIScrollView::panel() const { return gameObject() ? gameObject()->GetComponent<UIPanel>() : nullptr; }

// The walk starts at the children, so the object's own widgets do not count. Finding no widget is
// cached too, as an empty box.
Rect UIScrollView::bounds() {
  if (boundsValid_ || !gameObject()) return bounds_;
  const Matrix4x4 toLocal = InverseAffine(transform().localToWorldMatrix());
  bool any = false;
  Rect b;
  std::vector<GameObject*> stack(transform().children().rbegin(), transform().children().rend());
  while (!stack.empty()) {
    GameObject* o = stack.back();
    stack.pop_back();
    // Drops the whole subtree, since the children of a skipped object are not pushed.
    if (!o->activeInHierarchy() || IsParked(*o)) continue;
    for (const auto& c : o->components()) {
      if (!c->Is<UIWidget>() || !c->enabled()) continue;
      auto corners = static_cast<UIWidget*>(c.get())->worldCorners();
      for (auto& p : corners) p = toLocal.MultiplyPoint(p);
      const Rect r = BoundsOf(corners);
      // The first box is taken as it is; merging it with the zero Rect would pull in the origin
      // and turn 100..200 into 0..200.
      if (!any) b = r;
      else b = {std::min(b.xMin, r.xMin), std::min(b.yMin, r.yMin), std::max(b.xMax, r.xMax), std::max(b.yMax, r.yMax)};
      any = true;
    }
    for (auto it = o->transform().children().rbegin(); it != o->transform().children().rend(); ++it) stack.push_back(*it);
  }
  bounds_ = any ? b : Rect{};
  boundsValid_ = true;
  return bounds_;
}

bool UIScrollView::shouldMove() {
  if (onShouldMove) return onShouldMove();
  if (!disableDragIfFits) return true;
  UIPanel* p = panel();
  if (!p) return false;
  Rect clip = p->localClipRect();
  if (clip.width() <= 0 || clip.height() <= 0) {
    // No clip size: the screen's.
    if (UIRoot* root = UIRoot::Find(*gameObject())) {
      const Rect s = root->screenRect();
      const float cx = (clip.xMin + clip.xMax) / 2, cy = (clip.yMin + clip.yMax) / 2;
      // The screen's size is laid around the clip's own centre, so an offset clip is still
      // compared where it is.
      clip = {cx - s.width() / 2, cy - s.height() / 2, cx + s.width() / 2, cy + s.height() / 2};
    }
  }
  const Rect b = bounds();
  if (canMoveHorizontally() && (b.xMin < clip.xMin || b.xMax > clip.xMax)) return true;
  if (canMoveVertically() && (b.yMin < clip.yMin || b.yMax > clip.yMax)) return true;
  return false;
}

Vector2 UIScrollView::ConstrainOffset() {
  UIPanel* p = panel();
  if (!p || !p->hasClipping()) return {};
  const Rect clip = p->localClipRect();
  const Rect b = bounds();
  if (b.width() <= 0 && b.height() <= 0) return {};
  const Vector2 pv = PivotOffset(contentPivot);
  // The correction for one axis. With a clip of 0..100, content 10..310 gets -10 and content
  // -250..50 gets 50. Content 10..50 fits: a pivot of 0.5 gives 0 + 60 * 0.5 - 10 = 20, so it
  // rests at 30..70.
  auto axis = [](float bMin, float bMax, float cMin, float cMax, float pivot) {
    const float content = bMax - bMin, area = cMax - cMin;
    if (content <= area) return cMin + (area - content) * pivot - bMin;  // rests where the pivot says
    if (bMin > cMin) return cMin - bMin;                                  // a gap at the low end
    if (bMax < cMax) return cMax - bMax;                                  // a gap at the high end
    return 0.0f;
  };
  Vector2 off{axis(b.xMin, b.xMax, clip.xMin, clip.xMax, pv.x), axis(b.yMin, b.yMax, clip.yMin, clip.yMax, pv.y)};
  if (!canMoveHorizontally()) off.x = 0;
  if (!canMoveVertically()) off.y = 0;
  return off;
}

bool UIScrollView::RestrictWithinBounds(bool instant, bool horizontal, bool vertical) {
  Vector2 c = ConstrainOffset();
  if (!horizontal) c.x = 0;
  if (!vertical) c.y = 0;
  // This is a squared length: corrections up to 0.1 units count as being within the clip, and the
  // momentum is then kept.
  if (c.x * c.x + c.y * c.y <= 0.01f) return false;
  momentum_ = {};
  if (!instant && dragEffect == DragEffect::MomentumAndSpring) {
    springing_ = true;
    // Holds the offset still to cover, in local units; StepSpring() uses it up.
    springTarget_ = c;
  } else {
    springing_ = false;
    MoveRelative(c);
  }
  moving_ = true;
  return true;
}

Vector2 UIScrollView::ParentToLocal(Vector2 v) const {
  const Transform& t = transform();
  return ApplyLinear(InverseAffine(Matrix4x4::TRS({}, t.localRotation, t.localScale)), v);
}

Vector2 UIScrollView::LocalToParent(Vector2 v) const {
  const Transform& t = transform();
  return ApplyLinear(Matrix4x4::TRS({}, t.localRotation, t.localScale), v);
}

Vector2 UIScrollView::PixelsToParent(Vector2 d) const {
  Vector2 screen{static_cast<float>(Application::screenWidth()), static_cast<float>(Application::screenHeight())};
  if (UIRoot* root = UIRoot::Find(*gameObject())) screen = root->screenSize();
  if (screen.y <= 0) return {};
  // On a screen 720 high, 36 pixels make 36 * 2 / 720 = 0.1 world units. Pixel y runs down, hence
  // the minus below.
  const float k = 2.0f / screen.y;  // the screen is two world units high
  const Vector2 world{d.x * k, -d.y * k};
  GameObject* parent = transform().parent();
  if (!parent) return world;
  return ApplyLinear(InverseAffine(parent->transform().localToWorldMatrix()), world);
}

// The position lives in the parent's space and the clip offset in local units, so only the
// position is converted: at local scale 0.5, a `relative` of 10 moves the object by 5 and changes
// the clip offset by -10.
void UIScrollView::MoveRelative(Vector2 relative) {
  if (!gameObject() || (relative.x == 0 && relative.y == 0)) return;
  const Vector2 d = LocalToParent(relative);
  transform().localPosition.x += d.x;
  transform().localPosition.y += d.y;
  if (UIPanel* p = panel()) p->SetClipOffset({p->clipOffset.x - relative.x, p->clipOffset.y - relative.y});
}

void UIScrollView::MoveAbsolute(Vector2 absolute) { MoveRelative(ParentToLocal(absolute)); }

// Puts the clip's centre at a fraction of the way between its two end places. Content 0..300 under
// a clip 100 wide has the ends 50 and 250; x = 0.5 gives 150, so a clip centred at 50 needs a move
// of 50 - 150 = -100.
void UIScrollView::SetDragAmount(float x, float y) {
  DisableSpring();
  momentum_ = {};
  UIPanel* p = panel();
  if (!p) return;
  InvalidateBounds();
  const Rect b = bounds();
  if (b.width() <= 0 && b.height() <= 0) return;
  const Rect clip = p->localClipRect();
  const float hx = clip.width() / 2, hy = clip.height() / 2;
  const float left = b.xMin + hx, right = b.xMax - hx, top = b.yMax - hy, bottom = b.yMin + hy;
  const float ox = left + (right - left) * x, oy = top + (bottom - top) * y;
  const float cx = (clip.xMin + clip.xMax) / 2, cy = (clip.yMin + clip.yMax) / 2;
  MoveRelative({canMoveHorizontally() ? cx - ox : 0.0f, canMoveVertically() ? cy - oy : 0.0f});
}

void UIScrollView::ResetPosition() {
  const Vector2 pv = PivotOffset(contentPivot);
  // The pivot's y counts up from the bottom and the drag amount's down from the top, hence 1 - y.
  SetDragAmount(pv.x, 1 - pv.y);
}

void UIScrollView::ResetPositionToEnd() {
  const Vector2 pv = PivotOffset(contentPivot);
  SetDragAmount(1 - pv.x, pv.y);
}

// A press catches moving content: momentum and spring stop, and the cached bounds are dropped so
// that the drag measures afresh. A release without a press is ignored.
void UIScrollView::Press(bool down) {
  if (!isActiveAndEnabled()) return;
  if (down) {
    pressed_ = true;
    dragStarted_ = false;
    momentum_ = {};
    DisableSpring();
    InvalidateBounds();
    lastDragTime_ = Now();
    return;
  }
  if (!pressed_) return;
  pressed_ = false;
  if (Now() - lastDragTime_ > kHeldStillSeconds) momentum_ = {};
  if (dragEffect == DragEffect::None) momentum_ = {};
  const bool wasDragging = dragStarted_;
  dragStarted_ = false;
  // Only None asks for an instant correction, yet Momentum is corrected at once too, because
  // RestrictWithinBounds() springs for MomentumAndSpring alone.
  if (restrictWithinPanel && panel() && panel()->hasClipping()) RestrictWithinBounds(dragEffect == DragEffect::None);
  if (wasDragging) onDragFinished.Invoke();
}

void UIScrollView::Drag(Vector2 pixelDelta) {
  if (!pressed_ || !isActiveAndEnabled() || !shouldMove()) return;
  if (!dragStarted_) {
    dragStarted_ = true;
    onDragStarted.Invoke();
  }
  Vector2 d = ParentToLocal(PixelsToParent(pixelDelta));
  if (!canMoveHorizontally()) d.x = 0;
  if (!canMoveVertically()) d.y = 0;
  const bool restrict = restrictWithinPanel && panel() && panel()->hasClipping();
  if (restrict && dragEffect == DragEffect::MomentumAndSpring) {
    const Vector2 c = ConstrainOffset();
    if (Length(c) > 1) d = {d.x * 0.5f, d.y * 0.5f};  // past the bounds: the content resists
  }
  MoveRelative(d);
  if (restrict && dragEffect != DragEffect::MomentumAndSpring) RestrictWithinBounds(true);
  // The throw: a smoothed speed of the last steps.
  const float now = Now();
  // The floor keeps a second drag message in the same frame from dividing by zero.
  const float dt = std::max(now - lastDragTime_, 1.0f / 120.0f);
  lastDragTime_ = now;
  if (dragEffect != DragEffect::None) {
    const float k = momentumAmount / 35.0f;
    const Vector2 v{d.x / dt * k, d.y / dt * k};
    // Goes 67% of the way to the newest speed. 10 units in 0.02 s at momentumAmount 35 are 500
    // units per second: from rest the momentum becomes 335, and about 446 after another such step.
    momentum_ = {momentum_.x + (v.x - momentum_.x) * 0.67f, momentum_.y + (v.y - momentum_.y) * 0.67f};
  }
}

void UIScrollView::Scroll(float delta) {
  if (!isActiveAndEnabled() || !shouldMove() || pressed_) return;
  DisableSpring();
  momentum_ = {};
  // With both axes free the wheel scrolls vertically. A delta of 1 moves the content 40 units
  // down, or right when movement is Horizontal.
  MoveRelative(canMoveVertically() ? Vector2{0, -delta * kWheelStep} : Vector2{delta * kWheelStep, 0});
  if (restrictWithinPanel && panel() && panel()->hasClipping()) RestrictWithinBounds(false);
}

void UIScrollView::StepSpring(float dt) {
  // The share covered depends on elapsed time, not on how it is cut into frames. At strength 13
  // and dt 0.02, f = 1 - exp(-0.26), about 0.23, so 100 units left become about 77.
  const float f = 1 - std::exp(-springStrength * std::min(dt, 1.0f));
  Vector2 step{springTarget_.x * f, springTarget_.y * f};
  const Vector2 rest{springTarget_.x - step.x, springTarget_.y - step.y};
  // The share alone would only creep closer, so a rest below half a unit is covered at once.
  if (Length(rest) < 0.5f) {
    step = springTarget_;
    springing_ = false;
  }
  springTarget_ = {springTarget_.x - step.x, springTarget_.y - step.y};
  MoveRelative(step);
}

// The spring goes first, and momentum acts only without one. Once both are done, the next frame
// finds moving_ still set, clears it and fires onStoppedMoving once.
void UIScrollView::LateUpdate() {
  if (pressed_) return;
  const float dt = FrameDelta();
  if (dt <= 0) return;
  if (springing_) {
    StepSpring(dt);
    moving_ = true;
    return;
  }
  if (Length(momentum_) > kStoppedSpeed) {
    MoveRelative({momentum_.x * dt, momentum_.y * dt});
    const float keep = std::exp(-dampenStrength * std::min(dt, 1.0f));
    momentum_ = {momentum_.x * keep, momentum_.y * keep};
    moving_ = true;
    if (restrictWithinPanel && panel() && panel()->hasClipping()) {
      // Content thrown past its end springs back (or stops at it).
      if (Length(ConstrainOffset()) > 0.1f) RestrictWithinBounds(dragEffect != DragEffect::MomentumAndSpring);
    }
    return;
  }
  momentum_ = {};
  if (moving_) {
    moving_ = false;
    onStoppedMoving.Invoke();
  }
}

void UIScrollView::Awake() {
  HandleInput(*this, [this] { return this; });
}

// Ends a press without onDragFinished; a release that arrives later finds no press and is ignored.
void UIScrollView::OnDisable() {
  pressed_ = dragStarted_ = false;
  momentum_ = {};
  springing_ = false;
}

void UIScrollView::FieldsOfScrollView(FieldVisitor& f) {
  f("movement", movement);
  f("dragEffect", dragEffect);
  f("restrictWithinPanel", restrictWithinPanel);
  f("disableDragIfFits", disableDragIfFits);
  f("momentumAmount", momentumAmount);
  f("dampenStrength", dampenStrength);
  f("springStrength", springStrength);
  f("contentPivot", contentPivot);
}

void UIScrollView::Fields(FieldVisitor& f) { FieldsOfScrollView(f); }

// The explicit reference wins while it resolves. Otherwise the search climbs from this object
// itself, so a scroll view on the same object is found first.
UIScrollView* UIDragScrollView::target() const {
  if (auto sv = scrollView.Get()) return sv.get();
  for (const GameObject* o = gameObject(); o; o = o->transform().parent())
    if (auto* sv = o->GetComponent<UIScrollView>()) return sv;
  return nullptr;
}

void UIDragScrollView::Awake() {
  HandleInput(*this, [this] { return target(); });
}

void UIDragScrollView::Fields(FieldVisitor& f) { f("scrollView", scrollView); }

}  // namespace host::ui
