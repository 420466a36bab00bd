// UIWidget: the base of everything the UI toolkit draws.
//
// A widget is a component with a rectangle in its object's local space:
// `width` x `height` UI units around the transform's position, which is the
// point named by `pivot`. `depth` orders widgets inside their panel (higher
// draws later, over lower); `color` tints what the widget draws and its alpha
// is multiplied with the alpha of every widget and panel above it
// (finalAlpha). `drawRegion` (left, bottom, right, top as fractions of the
// rectangle) crops what is drawn, which is how a progress bar fills.
//
// Anchors tie a side of the rectangle to a side of a target: the target's
// widget rectangle, a clipping panel's region, the screen of a UI root, or
// the target's position otherwise. A side's position is the point `relative`
// of the way from the target's left (bottom) to its right (top), plus
// `absolute` units. Anchors are applied by UpdateAnchors: at Start, on the
// "UpdateAnchors" message the root sends when its scale changes, and every
// Update with `updateAnchors` OnUpdate.
//
// A plain UIWidget draws nothing: it is a container or a hit area. Derived
// widgets draw in OnDraw through a UIPainter. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "host/core/component.h"
#include "host/core/game_object.h"
#include "host/ui/ui_geometry.h"

namespace host::ui {

class UIPainter;
class UIPanel;

// A running 64-bit hash (FNV-1a) of what a draw call's pixels depend on:
// the renderer compares it between frames to find what changed.
class UIStateHash {
 public:
  void AddBytes(const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h_ = (h_ ^ p[i]) * 1099511628211ull;
  }
  template <class T>
    requires std::is_trivially_copyable_v<T>
  void Add(const T& v) {
    AddBytes(&v, sizeof v);
  }
  void Add(std::string_view s) {
    Add(s.size());
    AddBytes(s.data(), s.size());
  }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = 14695981039346656037ull;
};

struct UIAnchor {
  WeakRef<GameObject> target;
  float relative = 0;
  int absolute = 0;
  bool isSet() const { return static_cast<bool>(target.Get()); }
};

class UIWidget : public Component {
  HOST_COMPONENT(UIWidget, Component)

 public:
  enum class AnchorUpdate { OnStart, OnUpdate };

  Pivot pivot = Pivot::Center;
  int width = 100;
  int height = 100;
  int depth = 0;
  Color color{1, 1, 1, 1};
  Vector4 drawRegion{0, 0, 1, 1};
  UIAnchor leftAnchor, rightAnchor, bottomAnchor, topAnchor;
  AnchorUpdate updateAnchors = AnchorUpdate::OnUpdate;
  // The panel mover this widget follows (see UIPanel::AddMover); not saved.
  WeakRef<Component> panelMove;

  float alpha() const { return color.a; }
  void SetAlpha(float a) { color.a = a; }
  // This widget's alpha times that of every widget and panel above it.
  float finalAlpha() const;
  Vector2 pivotOffset() const { return PivotOffset(pivot); }
  bool isAnchored() const {
    return leftAnchor.isSet() || rightAnchor.isSet() || bottomAnchor.isSet() || topAnchor.isSet();
  }

  // The rectangle in local space, and its corners bottom-left, top-left,
  // top-right, bottom-right (local, and through the transform, world).
  Rect localRect() const;
  std::array<Vector3, 4> localCorners() const;
  std::array<Vector3, 4> worldCorners() const;

  // Applies the anchors (nothing without any).
  void UpdateAnchors();

  // Draws the widget's content; the painter maps local space to pixels.
  virtual void OnDraw(UIPainter&) {}
  // Whether OnDraw puts anything on screen (false skips the widget).
  virtual bool HasContent() const { return false; }
  // Brings size and content up to date before drawing (a label lays out its
  // text).
  virtual void Prepare() {}
  // Adds what OnDraw's pixels depend on beyond the transform, size, pivot,
  // colour, alpha and draw region (which the renderer adds itself): the
  // image, sprite or text. A widget whose output changes without a change
  // here is not redrawn (see UIRenderer).
  virtual void HashContent(UIStateHash&) const {}
  // The part of local space OnDraw may touch, after Prepare (the rectangle;
  // a label's text may reach past it).
  virtual Rect drawnRect() const { return localRect(); }

  void Fields(FieldVisitor& f) override;
  void Awake() override;
  void Start() override;
  void Update() override;

 protected:
  void FieldsOfWidget(FieldVisitor& f);
};

NLOHMANN_JSON_SERIALIZE_ENUM(UIWidget::AnchorUpdate, {{UIWidget::AnchorUpdate::OnStart, "OnStart"},
                                                      {UIWidget::AnchorUpdate::OnUpdate, "OnUpdate"}})

// A widget that fills its rectangle with its colour (backgrounds, bars).
class UIColorQuad : public UIWidget {
  HOST_COMPONENT(UIColorQuad, UIWidget)

 public:
  void OnDraw(UIPainter& painter) override;
  bool HasContent() const override { return true; }
};

// The rectangle of a target in `space`'s local coordinates (see UIAnchor);
// false when the target has no extent (then `out` is its position).
bool TargetRectIn(GameObject& target, const Transform* space, Rect& out);

}  // namespace host::ui
