// Click bindings of the start-up screens' buttons.
//
// A button's click handler must not outlive the screen component it calls:
// the bound handler holds the component weakly and does nothing once the
// component is destroyed. BindClick adds to the button's handlers (those
// bound in the scene stay); ReplaceClick makes it the only one. Both pass
// the button's object to the handler. Main thread only.
#pragma once

#include <memory>

#include "host/core/game_object.h"
#include "host/ui/ui_button.h"

namespace hybrid::screen_bind {

template <class T>
auto ClickHandler(T* self, host::ui::UIButton* button, void (T::*handler)(host::GameObject*)) {
  std::weak_ptr<T> weak = std::static_pointer_cast<T>(self->shared_from_this());
  host::WeakRef<host::GameObject> go(button->gameObjectPtr());
  return [weak, go, handler] {
    auto s = weak.lock();
    if (s && host::Object::IsAlive(s.get())) ((*s).*handler)(go.Get().get());
  };
}

template <class T>
void BindClick(host::ui::UIButton* button, T* self, void (T::*handler)(host::GameObject*)) {
  if (button != nullptr) button->onClick.Add(ClickHandler(self, button, handler));
}

template <class T>
void ReplaceClick(host::ui::UIButton* button, T* self, void (T::*handler)(host::GameObject*)) {
  if (button != nullptr) button->SetOnClick(ClickHandler(self, button, handler));
}

}  // namespace hybrid::screen_bind
