/*
 * Keeps a clamped value, snaps it to the steps whenever it is read, and shows the snapped value by
 * cutting the foreground's draw region.
 */
#include "host/ui/ui_progress_bar.h"

#include <algorithm>
#include <cmath>

namespace host::ui {

namespace {
float ClampValue(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }
}  // namespace

float UIProgressBar::value() const {
  // With 5 steps 0.6 becomes round(2.4) / 4 = 0.5.
  if (numberOfSteps > 1) return std::round(value_ * static_cast<float>(numberOfSteps - 1)) / static_cast<float>(numberOfSteps - 1);
  return value_;
}

void UIProgressBar::SetValue(float v) {
  v = ClampValue(v);
  if (v == value_) return;
  const float before = value();
  value_ = v;
  ForceUpdate();
  // Compares snapped values: with 5 steps, going from 0.5 to 0.6 stores 0.6 but runs no callback.
  if (value() != before) onChange.Invoke();
}

void UIProgressBar::ForceUpdate() {
  auto fg = foregroundWidget.Get();
  if (!fg) return;
  const float v = value();
  switch (fillDirection) {
    case FillDirection::LeftToRight: fg->drawRegion = {0, 0, v, 1}; break;
    case FillDirection::RightToLeft: fg->drawRegion = {1 - v, 0, 1, 1}; break;
    case FillDirection::BottomToTop: fg->drawRegion = {0, 0, 1, v}; break;
    case FillDirection::TopToBottom: fg->drawRegion = {0, 1 - v, 1, 1}; break;
  }
  const bool show = v > 0.001f;
  if (fg->enabled() != show) fg->SetEnabled(show);
}

void UIProgressBar::Fields(FieldVisitor& f) {
  f("foregroundWidget", foregroundWidget);
  f("backgroundWidget", backgroundWidget);
  f("fillDirection", fillDirection);
  f("numberOfSteps", numberOfSteps);
  // Reading goes through a copy so that the loaded value is clamped too. It neither updates the
  // foreground nor runs onChange; Start does the first.
  if (f.Reading()) {
    float v = value_;
    f("value", v);
    value_ = ClampValue(v);
  } else {
    f("value", value_);
  }
}

}  // namespace host::ui
