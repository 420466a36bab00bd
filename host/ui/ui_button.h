// UIButton: a clickable control with a look per state.
//
// The target (`tweenTarget`, the button's own object when unset) carries the
// widget whose colour shows the state: its colour when the button is first
// awake is the normal colour, and `hover`, `pressed` and `disabledColor`
// replace it (the alpha multiplies the normal alpha). When the target is a
// sprite, `hoverSprite`, `pressedSprite` and `disabledSprite` replace its
// sprite while set (`normalSprite` defaults to the sprite it had).
//
// The input camera's notifications (UICamera) call OnHover, OnPress and
// OnClick. A click on an enabled
// button (isEnabled, and the component active and enabled) runs every
// handler of `onClick` once, in the order they were added, with `current`
// naming the button; handlers may add or remove handlers (effective from the
// next click) and may destroy the button; a click the handlers cause on
// the same button is ignored. Main thread only.
#pragma once

#include <string>

#include "host/core/component.h"
#include "host/core/event.h"
#include "host/core/game_object.h"

namespace host::ui {

class UIWidget;

class UIButton : public Component {
  HOST_COMPONENT(UIButton, Component)

 public:
  enum class State { Normal, Hover, Pressed, Disabled };

  WeakRef<GameObject> tweenTarget;
  Color hover{225 / 255.0f, 200 / 255.0f, 150 / 255.0f, 1};
  Color pressed{183 / 255.0f, 163 / 255.0f, 123 / 255.0f, 1};
  Color disabledColor{0.5f, 0.5f, 0.5f, 1};
  std::string normalSprite, hoverSprite, pressedSprite, disabledSprite;
  Event<> onClick;

  // The button whose click handlers are running, or null.
  static UIButton* current();

  bool isEnabled() const { return isEnabled_; }
  void SetIsEnabled(bool on);
  State state() const { return state_; }
  void SetState(State s);
  // Replaces every click handler by `handler`.
  void SetOnClick(std::function<void()> handler);

  // Input notifications.
  void OnHover(bool over);
  void OnPress(bool down);
  void OnClick();

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Fields(FieldVisitor& f) override;

 private:
  UIWidget* TargetWidget() const;
  void Apply();
  bool isEnabled_ = true;
  bool hovered_ = false;
  bool pressedDown_ = false;
  bool initialised_ = false;
  Color defaultColor_{};
  State state_ = State::Normal;
};

}  // namespace host::ui
