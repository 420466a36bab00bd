// Helpers of the UI toolkit tests: an engine on the manual clock with a
// screen of a chosen size, a UI root, and widgets made in code.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "host/core/engine.h"
#include "host/platform/application.h"
#include "host/time/clock.h"
#include "host/ui/ui_panel.h"
#include "host/ui/ui_root.h"
#include "host/ui/ui_widget.h"

namespace host::ui_test_support {

// A root on a width x height screen, Flexible: one UI unit per pixel, the
// origin at the screen's centre.
class UiFixture : public ::testing::Test {
 protected:
  void SetScreen(int w, int h) { Application::SetScreenSize(w, h); }
  void TearDown() override { Application::SetScreenSize(savedWidth, savedHeight); }

  std::shared_ptr<GameObject> MakeRoot(int w, int h) {
    SetScreen(w, h);
    auto go = GameObject::Create("UI Root");
    root = go->AddComponent<ui::UIRoot>();
    return go;
  }

  template <class W>
  W* Add(GameObject* parent, const std::string& name, float x, float y, int w, int h, Color color = {1, 1, 1, 1},
         int depth = 0) {
    auto go = GameObject::Create(name, parent);
    go->transform().localPosition = {x, y, 0};
    W* widget = go->AddComponent<W>();
    widget->width = w;
    widget->height = h;
    widget->color = color;
    widget->depth = depth;
    return widget;
  }

  ManualClock clock;
  Engine engine{clock};
  ui::UIRoot* root = nullptr;
  int savedWidth = Application::screenWidth();
  int savedHeight = Application::screenHeight();
};

}  // namespace host::ui_test_support
