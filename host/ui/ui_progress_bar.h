// UIProgressBar: shows a value from 0 to 1 by filling a foreground widget.
//
// The foreground's draw region is cut to the value in `fillDirection`; at 0
// the foreground is hidden (disabled), above 0 shown. With `numberOfSteps`
// above 1 the value snaps to that many evenly spaced steps. Values outside
// 0..1 are clamped (not a number counts as 0). `onChange` runs after each
// change of the value.
#pragma once

#include "host/core/component.h"
#include "host/core/event.h"
#include "host/ui/ui_widget.h"

namespace host::ui {

class UIProgressBar : public Component {
  HOST_COMPONENT(UIProgressBar, Component)

 public:
  enum class FillDirection { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

  WeakRef<UIWidget> foregroundWidget;
  WeakRef<UIWidget> backgroundWidget;
  FillDirection fillDirection = FillDirection::LeftToRight;
  int numberOfSteps = 0;
  Event<> onChange;

  float value() const;
  void SetValue(float v);
  // Puts the value on the foreground (at Start, and after every change).
  void ForceUpdate();

  void Start() override { ForceUpdate(); }
  void Fields(FieldVisitor& f) override;

 private:
  float value_ = 1;
};

NLOHMANN_JSON_SERIALIZE_ENUM(UIProgressBar::FillDirection,
                             {{UIProgressBar::FillDirection::LeftToRight, "LeftToRight"},
                              {UIProgressBar::FillDirection::RightToLeft, "RightToLeft"},
                              {UIProgressBar::FillDirection::BottomToTop, "BottomToTop"},
                              {UIProgressBar::FillDirection::TopToBottom, "TopToBottom"}})

}  // namespace host::ui
