// The effect quads of a UI hierarchy: every active, enabled Renderer
// (host/render/renderer.h) below a root that has a material, with the
// render queue of its first material and, when that material's shader has
// the vector property "_Area2", the world-space clip rectangle it holds.
// The UI renderer draws them among the widgets' draw calls, in queue order;
// at an equal queue a quad draws after the widgets of its own panel and
// before those of other panels, so an effect given the queue after its
// panel's last draw call lies above that panel and below the next one.
// Main thread only.
#pragma once

#include <vector>

#include "host/core/game_object.h"
#include "host/ui/ui_geometry.h"

namespace host {
class Renderer;
}

namespace host::ui {

class UIPanel;

struct UIEffectQuad {
  Renderer* renderer = nullptr;
  UIPanel* panel = nullptr;  // the panel at or above the renderer's object
  int renderQueue = 0;
  bool clipped = false;
  Rect clip;  // world space, when clipped
};

// In queue order, ties in hierarchy order.
std::vector<UIEffectQuad> CollectEffectQuads(GameObject& root);

}  // namespace host::ui
