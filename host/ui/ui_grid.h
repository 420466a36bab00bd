// UIGrid: lays its children out in cells.
//
// Children are placed in order (by name with Alphabetic sorting, by
// `onCustomSort` with Custom) in cells of `cellWidth` x `cellHeight`:
// Horizontal fills rows left to right (`maxPerLine` per row, 0: one row),
// Vertical fills columns downward. With `hideInactive` inactive children take
// no cell. `pivot` says which point of the laid-out block sits at the grid's
// origin (TopLeft: the first cell's centre). Reposition lays out at once; at
// Start, and in the first Update after `repositionNow` is set. `onReposition`
// runs after each layout.
#pragma once

#include <functional>
#include <vector>

#include "host/core/component.h"
#include "host/core/event.h"
#include "host/core/game_object.h"
#include "host/ui/ui_geometry.h"

namespace host::ui {

class UIGrid : public Component {
  HOST_COMPONENT(UIGrid, Component)

 public:
  enum class Arrangement { Horizontal, Vertical };
  enum class Sorting { None, Alphabetic, Custom };

  Arrangement arrangement = Arrangement::Horizontal;
  Sorting sorting = Sorting::None;
  Pivot pivot = Pivot::TopLeft;
  int maxPerLine = 0;
  float cellWidth = 200;
  float cellHeight = 200;
  bool hideInactive = true;
  bool repositionNow = false;
  std::function<bool(const GameObject&, const GameObject&)> onCustomSort;
  Event<> onReposition;

  // The children that take cells, in layout order.
  std::vector<GameObject*> GetChildList() const;
  void Reposition();

  void Start() override { Reposition(); }
  void Update() override;
  void Fields(FieldVisitor& f) override;
};

NLOHMANN_JSON_SERIALIZE_ENUM(UIGrid::Arrangement,
                             {{UIGrid::Arrangement::Horizontal, "Horizontal"}, {UIGrid::Arrangement::Vertical, "Vertical"}})
NLOHMANN_JSON_SERIALIZE_ENUM(UIGrid::Sorting, {{UIGrid::Sorting::None, "None"},
                                               {UIGrid::Sorting::Alphabetic, "Alphabetic"},
                                               {UIGrid::Sorting::Custom, "Custom"}})

}  // namespace host::ui
