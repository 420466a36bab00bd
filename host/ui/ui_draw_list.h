// The ordered draw calls of a UI hierarchy: what the renderer draws and, in
// reverse, what input reaches first.
//
// One draw call per visible widget (active object, enabled component,
// content to draw, final alpha above zero, its panel enabled), in the order
// of docs/ARCHITECTURE.md "UI toolkit": render queue, then panel order, then
// widget depth and creation. Each call carries the world-space clip of its
// panel and of every clipping panel above it.
#pragma once

#include <vector>

#include "host/core/game_object.h"
#include "host/ui/ui_geometry.h"

namespace host::ui {

class UIPanel;
class UIWidget;

struct UIDrawCall {
  UIWidget* widget = nullptr;
  UIPanel* panel = nullptr;  // null: the implicit panel of widgets without one
  int renderQueue = 0;
  bool clipped = false;
  Rect clip;  // world space, when clipped
};

class UIDrawListBuilder {
 public:
  // The draw calls below `root` (the root included), in drawing order. Sets
  // each panel's firstRenderQueue and drawCallCount.
  static std::vector<UIDrawCall> Build(GameObject& root);
};

}  // namespace host::ui
