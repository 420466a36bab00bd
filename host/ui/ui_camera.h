// UICamera: turns pointer input into notifications on the widget under the
// pointer.
//
// Input reaches objects that carry a UIBoxCollider (a box-shaped input area:
// its own size, or the rectangle of the widget on its object). The object hit
// is the top one under the pointer: highest panel depth, then highest widget
// depth, then the one made last. A collider is only hit inside the clip
// regions of the clipping panels above it, and only while active and
// enabled. A collider with nothing that handles input is a mask: it takes
// the hit and the objects under it get nothing.
//
// Notifications are named messages (Component::OnMessage) sent to every
// component of the object, with their argument as text: "OnHover"
// ("True"/"False"), "OnPress" ("True"/"False"), "OnClick", "OnDoubleClick"
// (a second click on the same object within 0.25 s of engine time),
// "OnDragStart", "OnDrag" ("dx,dy" in pixels), "OnDragOver" and "OnDragOut"
// (to objects the drag enters and leaves), "OnDragEnd", "OnScroll" (wheel
// notches, up positive, to the object under the pointer), "OnKey" (a key
// name such as "Return" or "Escape", to the hovered object or else the
// camera's own). A press
// followed by a release on the same object is a click, unless the pointer
// was dragged farther than `dragThreshold` pixels. UIButton answers
// OnHover, OnPress and OnClick.
//
// Every notification is also offered to `onNotify` (object, name, argument),
// which is how the game's own input relay hears them. Pointer positions are
// pixels from the screen's top-left (the root's screen size). Main thread
// only.
#pragma once

#include <string>

#include "host/core/component.h"
#include "host/core/event.h"
#include "host/core/game_object.h"
#include "host/ui/ui_geometry.h"

namespace host::ui {

class UIBoxCollider : public Component {
  HOST_COMPONENT(UIBoxCollider, Component)

 public:
  // With autoFromWidget (the default) the box is the rectangle of the widget
  // on the same object; otherwise `center` and `size` in local space.
  bool autoFromWidget = true;
  Vector2 center{};
  Vector2 size{100, 100};

  Rect localBox() const;
  void Fields(FieldVisitor& f) override;
};

class UICamera : public Component {
  HOST_COMPONENT(UICamera, Component)

 public:
  float dragThreshold = 4;
  static constexpr float kDoubleClickSeconds = 0.25f;

  // (object, notification name, argument).
  static Event<GameObject*, const std::string&, const std::string&>& onNotify();

  // The object under a screen point, or null.
  GameObject* Raycast(Vector2 pixel) const;

  void PointerMove(Vector2 pixel);
  void PointerDown(Vector2 pixel);
  void PointerUp(Vector2 pixel);
  void Scroll(Vector2 pixel, float notches);
  void Key(const std::string& keyName);

  GameObject* hoveredObject() const { return hovered_.Get().get(); }
  GameObject* pressedObject() const { return pressed_.Get().get(); }
  // Where the pointer was last seen (pixels from the top-left): the place of
  // the last press, move or release, so a click handler can ask what lies
  // under the touch.
  Vector2 lastPointerPosition() const { return lastPos_; }

  // Sends one notification (and offers it to onNotify).
  static void Notify(GameObject* target, const std::string& name, const std::string& argument = {});

  void OnDisable() override;
  void Fields(FieldVisitor& f) override;

 private:
  GameObject* EventRoot() const;
  Vector2 screenSize() const;
  void SetHover(GameObject* over);

  WeakRef<GameObject> hovered_;
  WeakRef<GameObject> pressed_;
  WeakRef<GameObject> dragOver_;
  WeakRef<GameObject> lastClick_;
  float lastClickTime_ = -1;
  Vector2 pressPos_{};
  Vector2 lastPos_{};
  bool down_ = false;
  bool dragging_ = false;
};

}  // namespace host::ui
