// UIPanel: a group of widgets drawn together, in order, optionally clipped.
//
// Every widget belongs to the nearest panel at or above its object (widgets
// with none belong to an implicit unclipped panel of depth 0 in front of the
// others of that depth). Panels draw in order of `depth` (then creation);
// inside a panel widgets draw in order of their depth (then creation).
//
// Render queues: each widget a panel draws is one draw call with a queue
// number. An Automatic panel starts where the previous panel ended (the first
// at 3000); a StartAt panel starts at `startingRenderQueue`; an Explicit
// panel puts all its draw calls at `startingRenderQueue`. Draw calls run in
// queue order, ties in panel order, so a panel with a queue of its own can
// draw under or over panels of other depths. Automatic panels after a
// StartAt or Explicit one continue above the queues it used.
//
// Clipping: with `clipping` Clip nothing of the panel's widgets (nor of
// panels below it, whose regions are cut by it) is drawn outside
// `baseClipRegion` (centre x, centre y, width, height in the panel's local
// space), shifted by `clipOffset`. `alpha` multiplies its widgets' alpha.
#pragma once

#include <functional>

#include "host/core/component.h"
#include "host/core/game_object.h"
#include "host/ui/ui_geometry.h"

namespace host::ui {

class UIPanel;

// A component drawn with a panel's widgets that follows the panel's render
// queues (an effect): the panel tells it after each draw-list build.
class UIPanelEffect {
 public:
  virtual ~UIPanelEffect() = default;
  virtual void OnPanelDrawCalls(UIPanel& panel) = 0;
};

class UIPanel : public Component {
  HOST_COMPONENT(UIPanel, Component)

 public:
  enum class Clipping { None, Clip };
  enum class RenderQueue { Automatic, StartAt, Explicit };
  static constexpr int kFirstRenderQueue = 3000;

  int depth = 0;
  float alpha = 1;
  Clipping clipping = Clipping::None;
  Vector4 baseClipRegion{0, 0, 300, 200};
  Vector2 clipOffset{};
  RenderQueue renderQueue = RenderQueue::Automatic;
  int startingRenderQueue = kFirstRenderQueue;

  // Called with the panel and the change whenever SetClipOffset moves the
  // clip (a scroll view scrolling); one callback, replaced by assignment.
  std::function<void(UIPanel*, Vector2)> onClipMove;

  bool hasClipping() const { return clipping != Clipping::None; }
  // Moves the clip region and tells onClipMove when it changed.
  void SetClipOffset(Vector2 offset);
  // The clip region in local space (baseClipRegion moved by clipOffset).
  Rect localClipRect() const;
  std::array<Vector3, 4> worldClipCorners() const;

  // The panel a widget on `object` belongs to: the nearest at or above it.
  static UIPanel* Find(const GameObject& object);
  // The same; with none, a new panel on the top of the hierarchy (the UI
  // root's object when there is one).
  static UIPanel* Find(GameObject& object, bool createIfMissing);

  // Movers: components that move parts of the panel and keep its widgets
  // following them (a widget names its mover in UIWidget::panelMove). A
  // mover is listed once; destroyed movers drop out.
  void AddMover(Component* mover);
  void RemoveMover(Component* mover);
  std::vector<Component*> movers() const;

  // Effects (components that are also UIPanelEffect), listed once, in the
  // order they joined; destroyed ones drop out. After every draw-list
  // build each is told the panel's queues (OnPanelDrawCalls).
  void AddEffect(Component* effect);
  void RemoveEffect(Component* effect);
  std::vector<Component*> effects() const;

  // Set by the last draw-list build: the queue of its first draw call and
  // how many it had.
  int firstRenderQueue() const { return firstQueue_; }
  int drawCallCount() const { return drawCalls_; }

  void Fields(FieldVisitor& f) override;

 private:
  friend class UIDrawListBuilder;
  int firstQueue_ = 0;
  int drawCalls_ = 0;
  std::vector<WeakRef<Component>> movers_;
  std::vector<WeakRef<Component>> effects_;
};

NLOHMANN_JSON_SERIALIZE_ENUM(UIPanel::Clipping, {{UIPanel::Clipping::None, "None"}, {UIPanel::Clipping::Clip, "Clip"}})
NLOHMANN_JSON_SERIALIZE_ENUM(UIPanel::RenderQueue, {{UIPanel::RenderQueue::Automatic, "Automatic"},
                                                    {UIPanel::RenderQueue::StartAt, "StartAt"},
                                                    {UIPanel::RenderQueue::Explicit, "Explicit"}})

}  // namespace host::ui
