/*
 * Turns pointer, wheel and key input into named messages on scene objects. Pointer calls use
 * Raycast to find the top collider, update the hover, press and drag state, and send through
 * Notify, which reaches the object's components first and the shared onNotify event last.
 * PointerDown starts a press, PointerMove turns it into a drag once it passes the threshold, and
 * PointerUp ends it and decides between a click and a drag end.
 */
#include "host/ui/ui_camera.h"

#include <cmath>
#include <locale>
#include <sstream>
#include <tuple>

#include "host/core/engine.h"
#include "host/platform/application.h"
#include "host/ui/ui_panel.h"
#include "host/ui/ui_root.h"
#include "host/ui/ui_widget.h"

namespace host::ui {

namespace {
// "dx,dy", shortest form ("10,-2.5").
std::string FormatDelta(float dx, float dy) {
  std::ostringstream out;
  // The classic locale writes a point for decimals and no digit grouping, so the only comma is the
  // one between the two numbers.
  out.imbue(std::locale::classic());
  out << dx << ',' << dy;
  return out.str();
}
}  // namespace

Rect UIBoxCollider::localBox() const {
  // An object without a widget falls through to center and size, even with autoFromWidget set.
  if (autoFromWidget && gameObject())
    if (auto* w = gameObject()->GetComponent<UIWidget>()) return w->localRect();
  return {center.x - size.x / 2, center.y - size.y / 2, center.x + size.x / 2, center.y + size.y / 2};
}

void UIBoxCollider::Fields(FieldVisitor& f) {
  f("autoFromWidget", autoFromWidget);
  f("center", center);
  f("size", size);
}

Event<GameObject*, const std::string&, const std::string&>& UICamera::onNotify() {
  static Event<GameObject*, const std::string&, const std::string&> event;
  return event;
}

// Without a UIRoot the search starts at the camera's own object, so only that object and those
// below it can be hit.
GameObject* UICamera::EventRoot() const {
  if (!gameObject()) return nullptr;
  GameObject* top = gameObject();
  if (UIRoot* r = UIRoot::Find(*gameObject())) top = r->gameObject();
  return top;
}

Vector2 UICamera::screenSize() const {
  if (gameObject())
    if (UIRoot* r = UIRoot::Find(*gameObject())) return r->screenSize();
  return {static_cast<float>(Application::screenWidth()), static_cast<float>(Application::screenHeight())};
}

GameObject* UICamera::Raycast(Vector2 pixel) const {
  GameObject* top = EventRoot();
  const Vector2 screen = screenSize();
  if (!top || !top->activeInHierarchy() || screen.y <= 0) return nullptr;
  const float half = screen.y / 2;
  // Moves the origin to the screen centre, flips y to point up and makes half the screen height
  // one unit. On an 800 by 600 screen, pixel (700, 150) becomes (1, 0.5).
  const float wx = (pixel.x - screen.x / 2) / half, wy = (half - pixel.y) / half;

  GameObject* best = nullptr;
  std::tuple<int, int, int> bestKey{};
  std::vector<GameObject*> objects{top};
  // Indexed because the vector grows during the loop. An inactive child is not added, which leaves
  // out everything below it too.
  for (size_t i = 0; i < objects.size(); ++i) {
    GameObject* o = objects[i];
    for (GameObject* child : o->transform().children())
      if (child->activeInHierarchy()) objects.push_back(child);
    auto* box = o->GetComponent<UIBoxCollider>();
    if (!box || !box->isActiveAndEnabled()) continue;
    const Rect local = box->localBox();
    const Matrix4x4 m = o->transform().localToWorldMatrix();
    const Rect world = BoundsOf(std::array<Vector3, 4>{
        m.MultiplyPoint({local.xMin, local.yMin, 0}), m.MultiplyPoint({local.xMin, local.yMax, 0}),
        m.MultiplyPoint({local.xMax, local.yMax, 0}), m.MultiplyPoint({local.xMax, local.yMin, 0})});
    if (!world.Contains(wx, wy)) continue;
    // Clipping panels above it mask it outside their regions.
    bool masked = false;
    // The walk starts at the object itself, so a clipping panel on the same object also masks its
    // collider.
    for (const GameObject* p = o; p && !masked; p = p->transform().parent()) {
      auto* panel = p->GetComponent<UIPanel>();
      if (panel && panel->hasClipping() && !BoundsOf(panel->worldClipCorners()).Contains(wx, wy)) masked = true;
    }
    if (masked) continue;
    UIPanel* panel = UIPanel::Find(*o);
    auto* widget = o->GetComponent<UIWidget>();
    // Tuples compare from the left: panel depth 1 with widget depth 0 beats panel depth 0 with
    // widget depth 50. A missing panel or widget counts as depth 0.
    const std::tuple<int, int, int> key{panel ? panel->depth : 0, widget ? widget->depth : 0, o->GetInstanceID()};
    // The check for no best yet is needed because bestKey starts as zeros, which would beat a
    // first candidate of negative depth.
    if (!best || key > bestKey) {
      best = o;
      bestKey = key;
    }
  }
  return best;
}

void UICamera::Notify(GameObject* target, const std::string& name, const std::string& argument) {
  if (!target || target->IsDestroyed()) return;
  // The object and a copy of its component list are held for the whole loop, since a handler may
  // destroy components or change the list.
  auto keep = target->shared();
  std::vector<std::shared_ptr<Component>> comps(target->components().begin(), target->components().end());
  for (auto& c : comps)
    if (!c->IsDestroyed()) c->ReceiveMessage(name, argument);
  onNotify().Invoke(target, name, argument);
}

void UICamera::SetHover(GameObject* over) {
  GameObject* was = hovered_.Get().get();
  if (was == over) return;
  // Updated before the messages go out, so a handler that asks for hoveredObject() gets the new
  // object.
  hovered_.Set(over ? over->shared() : nullptr);
  if (was) Notify(was, "OnHover", "False");
  if (over) Notify(over, "OnHover", "True");
}

void UICamera::PointerMove(Vector2 pixel) {
  if (!isActiveAndEnabled()) return;
  GameObject* hit = Raycast(pixel);
  if (!down_) {
    SetHover(hit);
    lastPos_ = pixel;
    return;
  }
  GameObject* pressed = pressed_.Get().get();
  // Measured from the press position, not the last move. With a threshold of 4, a move of exactly
  // 4 pixels can still be a click and 5 starts a drag; moving back does not undo it.
  if (!dragging_ && std::hypot(pixel.x - pressPos_.x, pixel.y - pressPos_.y) > dragThreshold) {
    dragging_ = true;
    if (pressed) Notify(pressed, "OnDragStart");
  }
  if (dragging_) {
    // The delta runs from the last seen position. After a press at x 0 and moves to 3 and then 6,
    // the first OnDrag carries 3, not 6.
    if (pressed && (pixel.x != lastPos_.x || pixel.y != lastPos_.y))
      Notify(pressed, "OnDrag", FormatDelta(pixel.x - lastPos_.x, pixel.y - lastPos_.y));
    GameObject* over = dragOver_.Get().get();
    if (hit != over) {
      if (over) Notify(over, "OnDragOut");
      dragOver_.Set(hit ? hit->shared() : nullptr);
      if (hit) Notify(hit, "OnDragOver");
    }
  }
  lastPos_ = pixel;
}

void UICamera::PointerDown(Vector2 pixel) {
  if (!isActiveAndEnabled()) return;
  GameObject* hit = Raycast(pixel);
  SetHover(hit);
  down_ = true;
  dragging_ = false;
  pressPos_ = lastPos_ = pixel;
  pressed_.Set(hit ? hit->shared() : nullptr);
  // Starting from the pressed object means it gets OnDragOver only when the drag comes back to it
  // after leaving.
  dragOver_.Set(hit ? hit->shared() : nullptr);
  if (hit) Notify(hit, "OnPress", "True");
}

void UICamera::PointerUp(Vector2 pixel) {
  if (!isActiveAndEnabled() || !down_) return;
  // Runs while down_ is still set, so a release that jumps past the threshold becomes a drag and
  // not a click.
  PointerMove(pixel);
  down_ = false;
  GameObject* pressed = pressed_.Get().get();
  GameObject* hit = Raycast(pixel);
  const bool wasDragging = dragging_;
  dragging_ = false;
  // Cleared before the messages below, so their handlers already find no pressed object.
  pressed_.Set(nullptr);
  dragOver_.Set(nullptr);
  if (pressed) {
    Notify(pressed, "OnPress", "False");
    if (wasDragging) Notify(pressed, "OnDragEnd");
    if (!wasDragging && hit == pressed && !pressed->IsDestroyed()) {
      const float now = Engine::CurrentOrNull() ? Time::unscaledTime() : 0.0f;
      // A negative lastClickTime_ means there is no click to pair with. Clicks at 1.0 and 1.2 s
      // make a pair; the reset after it makes a third click count as a first one.
      const bool twice = lastClick_.Get().get() == pressed && lastClickTime_ >= 0 &&
                         now - lastClickTime_ <= kDoubleClickSeconds;
      Notify(pressed, "OnClick");
      if (twice) {
        Notify(pressed, "OnDoubleClick");
        lastClick_.Set(nullptr);
        lastClickTime_ = -1;
      } else if (!pressed->IsDestroyed()) {
        lastClick_.Set(pressed->shared());
        lastClickTime_ = now;
      }
    }
  }
  // PointerMove leaves the hover alone while the pointer is down, so it is brought up to date
  // here, after the handlers may have changed the scene.
  SetHover(Raycast(pixel));
}

void UICamera::Scroll(Vector2 pixel, float notches) {
  if (!isActiveAndEnabled() || notches == 0) return;
  if (GameObject* hit = Raycast(pixel)) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << notches;
    Notify(hit, "OnScroll", out.str());
  }
}

void UICamera::Key(const std::string& keyName) {
  if (!isActiveAndEnabled() || keyName.empty()) return;
  GameObject* target = hovered_.Get().get();
  Notify(target ? target : gameObject(), "OnKey", keyName);
}

void UICamera::OnDisable() {
  // Ends a held press without a click, so the object is not left in its pressed look.
  if (GameObject* p = pressed_.Get().get()) Notify(p, "OnPress", "False");
  pressed_.Set(nullptr);
  dragOver_.Set(nullptr);
  down_ = dragging_ = false;
  SetHover(nullptr);
}

void UICamera::Fields(FieldVisitor& f) { f("dragThreshold", dragThreshold); }

}  // namespace host::ui
