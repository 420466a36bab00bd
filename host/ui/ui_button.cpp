/*
 * Maps the hover, press and click messages onto one of four states and shows that state by writing
 * a colour and a sprite name to a widget. The handlers update the hover and press flags, choose a
 * state from them and pass it to SetState, which records it and calls Apply once Awake has
 * captured the normal look. The flags are kept apart from the state so that a release or a
 * re-enable can work out which look to return to.
 */
#include "host/ui/ui_button.h"

#include "host/ui/ui_sprite.h"
#include "host/ui/ui_widget.h"

namespace host::ui {

namespace {
UIButton* currentButton = nullptr;
}

UIButton* UIButton::current() { return currentButton; }

UIWidget* UIButton::TargetWidget() const {
  auto target = tweenTarget.Get();
  GameObject* go = target ? target.get() : gameObject();
  return go ? go->GetComponent<UIWidget>() : nullptr;
}

void UIButton::Awake() {
  // The input camera's notifications.
  OnMessage("OnHover", [this](const std::string& on) { OnHover(on == "True"); });
  OnMessage("OnPress", [this](const std::string& on) { OnPress(on == "True"); });
  OnMessage("OnClick", [this](const std::string&) { OnClick(); });
  // The normal look must be read before initialised_ is set: Apply overwrites the widget's colour,
  // and a tint captured here would become the normal colour.
  if (UIWidget* w = TargetWidget()) {
    defaultColor_ = w->color;
    if (normalSprite.empty() && w->Is<UISprite>()) normalSprite = static_cast<UISprite*>(w)->spriteName;
  }
  initialised_ = true;
  SetState(isEnabled_ ? State::Normal : State::Disabled);
}

void UIButton::OnEnable() {
  if (initialised_) SetState(isEnabled_ ? (hovered_ ? State::Hover : State::Normal) : State::Disabled);
}

void UIButton::OnDisable() {
  hovered_ = pressedDown_ = false;
  if (initialised_) SetState(isEnabled_ ? State::Normal : State::Disabled);
}

void UIButton::SetIsEnabled(bool on) {
  isEnabled_ = on;
  if (!on) pressedDown_ = false;
  SetState(on ? (hovered_ ? State::Hover : State::Normal) : State::Disabled);
}

void UIButton::SetState(State s) {
  state_ = s;
  if (initialised_) Apply();
}

void UIButton::Apply() {
  UIWidget* w = TargetWidget();
  if (!w) return;
  Color c = defaultColor_;
  const std::string* sprite = &normalSprite;
  switch (state_) {
    case State::Normal: break;
    case State::Hover: c = hover; sprite = &hoverSprite; break;
    case State::Pressed: c = pressed; sprite = &pressedSprite; break;
    case State::Disabled: c = disabledColor; sprite = &disabledSprite; break;
  }
  // With a normal alpha of 0.5 and a hover alpha of 1, the result is 0.5. Normal is left out
  // because c already is defaultColor_, and multiplying would give 0.25.
  if (state_ != State::Normal) c.a *= defaultColor_.a;
  w->color = c;
  if (w->Is<UISprite>()) {
    auto* sp = static_cast<UISprite*>(w);
    sp->spriteName = sprite->empty() ? normalSprite : *sprite;
  }
}

void UIButton::SetOnClick(std::function<void()> handler) {
  onClick.Clear();
  onClick.Add(std::move(handler));
}

void UIButton::OnHover(bool over) {
  hovered_ = over;
  // During a press the hover is only recorded; OnPress(false) then uses hovered_ to choose between
  // Hover and Normal.
  if (!isEnabled_ || !isActiveAndEnabled() || pressedDown_) return;
  SetState(over ? State::Hover : State::Normal);
}

void UIButton::OnPress(bool down) {
  pressedDown_ = down && isEnabled_;
  if (!isEnabled_ || !isActiveAndEnabled()) return;
  SetState(down ? State::Pressed : (hovered_ ? State::Hover : State::Normal));
}

void UIButton::OnClick() {
  if (!isEnabled_ || !isActiveAndEnabled() || currentButton == this) return;
  // Handlers may destroy the button: keep it until they are done.
  auto keep = shared_from_this();
  // Saved and restored so that when a handler clicks another button, current() names this one
  // again afterwards.
  UIButton* previous = currentButton;
  currentButton = this;
  onClick.Invoke();
  currentButton = previous;
}

void UIButton::Fields(FieldVisitor& f) {
  f("tweenTarget", tweenTarget);
  f("hover", hover);
  f("pressed", pressed);
  f("disabledColor", disabledColor);
  f("normalSprite", normalSprite);
  f("hoverSprite", hoverSprite);
  f("pressedSprite", pressedSprite);
  f("disabledSprite", disabledSprite);
  f("isEnabled", isEnabled_);
}

}  // namespace host::ui
