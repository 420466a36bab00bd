/*
 * Works out where widgets lie and how opaque they end up, and sizes and moves them by their
 * anchors. The rectangle comes from pivot, width and height; the corner functions and TargetRectIn
 * carry it into another object's space. UpdateAnchors turns such target rectangles back into
 * width, height and localPosition, so it sees a target widget at whatever size that has at the
 * moment of the call.
 */
#include "host/ui/ui_widget.h"

#include <cmath>

#include "host/ui/ui_painter.h"
#include "host/ui/ui_panel.h"
#include "host/ui/ui_root.h"

namespace host::ui {

// Multiplies in both the widget and the panel of each ancestor, and the panel on the object
// itself. Own alpha 0.5 under a parent panel at 0.5 gives 0.25.
float UIWidget::finalAlpha() const {
  float a = color.a;
  if (!gameObject()) return a;
  const GameObject* o = gameObject();
  if (auto* own = o->GetComponent<UIPanel>()) a *= own->alpha;
  for (const GameObject* p = o->transform().parent(); p; p = p->transform().parent()) {
    if (auto* w = p->GetComponent<UIWidget>()) a *= w->color.a;
    if (auto* panel = p->GetComponent<UIPanel>()) a *= panel->alpha;
  }
  return a;
}

// The pivot offset is a fraction of the size, which puts the transform's origin on the pivot:
// offset 0.5 and width 100 give x from -50 to 50.
Rect UIWidget::localRect() const {
  const Vector2 po = pivotOffset();
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float x0 = -po.x * w, y0 = -po.y * h;
  return {x0, y0, x0 + w, y0 + h};
}

std::array<Vector3, 4> UIWidget::localCorners() const {
  const Rect r = localRect();
  return {Vector3{r.xMin, r.yMin, 0}, Vector3{r.xMin, r.yMax, 0}, Vector3{r.xMax, r.yMax, 0},
          Vector3{r.xMax, r.yMin, 0}};
}

std::array<Vector3, 4> UIWidget::worldCorners() const {
  auto c = localCorners();
  if (!gameObject()) return c;
  const Matrix4x4 m = transform().localToWorldMatrix();
  for (auto& p : c) p = m.MultiplyPoint(p);
  return c;
}

bool TargetRectIn(GameObject& target, const Transform* space, Rect& out) {
  const Matrix4x4 toSpace = space ? InverseAffine(space->localToWorldMatrix()) : Matrix4x4{};
  auto bring = [&](std::array<Vector3, 4> world) {
    for (auto& p : world) p = toSpace.MultiplyPoint(p);
    out = BoundsOf(world);
  };
  if (auto* w = target.GetComponent<UIWidget>()) {
    bring(w->worldCorners());
    return true;
  }
  if (auto* panel = target.GetComponent<UIPanel>(); panel && panel->hasClipping()) {
    bring(panel->worldClipCorners());
    return true;
  }
  if (auto* root = target.GetComponent<UIRoot>()) {
    const Rect r = root->screenRect();
    const Matrix4x4 m = target.transform().localToWorldMatrix();
    bring({m.MultiplyPoint({r.xMin, r.yMin, 0}), m.MultiplyPoint({r.xMin, r.yMax, 0}),
           m.MultiplyPoint({r.xMax, r.yMax, 0}), m.MultiplyPoint({r.xMax, r.yMin, 0})});
    return true;
  }
  const Vector3 p = toSpace.MultiplyPoint(target.transform().position());
  // The rectangle has zero size here, so an anchor's `relative` has no effect and only `absolute`
  // moves the side.
  out = {p.x, p.y, p.x, p.y};
  return false;
}

void UIWidget::UpdateAnchors() {
  if (!isAnchored() || !gameObject()) return;
  const Transform* parent = transform().parent() ? &transform().parent()->transform() : nullptr;
  // The current rectangle in the parent's space (scale of the widget's own
  // transform ignored: anchors size the rectangle, not the transform).
  const Vector2 po = pivotOffset();
  const Vector3 pos = transform().localPosition;
  float left = pos.x - po.x * static_cast<float>(width), bottom = pos.y - po.y * static_cast<float>(height);
  float right = left + static_cast<float>(width), top = bottom + static_cast<float>(height);
  auto side = [&](const UIAnchor& a, bool horizontal, float& value) {
    GameObject* t = a.target.Get().get();
    // A side anchored to the widget itself would chase its own result, so it stays where it is.
    if (!t || t == gameObject()) return;
    Rect r;
    TargetRectIn(*t, parent, r);
    // For a target from 0 to 200, relative 1 and absolute -10 put the side at 190.
    value = horizontal ? r.xMin + (r.xMax - r.xMin) * a.relative : r.yMin + (r.yMax - r.yMin) * a.relative;
    value += static_cast<float>(a.absolute);
  };
  // Taken before any side moves, so that a side without an anchor can follow its opposite at the
  // old size: left moved to 20 with width 100 puts right at 120. With both sides anchored the size
  // changes instead.
  const float w0 = right - left, h0 = top - bottom;
  side(leftAnchor, true, left);
  side(rightAnchor, true, right);
  side(bottomAnchor, false, bottom);
  side(topAnchor, false, top);
  if (leftAnchor.isSet() && !rightAnchor.isSet()) right = left + w0;
  if (!leftAnchor.isSet() && rightAnchor.isSet()) left = right - w0;
  if (bottomAnchor.isSet() && !topAnchor.isSet()) top = bottom + h0;
  if (!bottomAnchor.isSet() && topAnchor.isSet()) bottom = top - h0;
  // Sizes are whole units and stop at 0 when the anchors cross.
  width = std::max(0, static_cast<int>(std::lround(right - left)));
  height = std::max(0, static_cast<int>(std::lround(top - bottom)));
  // Finds the pivot point again in the new rectangle; an axis without anchors gets its old
  // position back.
  transform().localPosition = {left + po.x * (right - left), bottom + po.y * (top - bottom), pos.z};
}

void UIWidget::Awake() {
  OnMessage("UpdateAnchors", [this](const std::string&) { UpdateAnchors(); });
}

void UIWidget::Start() { UpdateAnchors(); }

void UIWidget::Update() {
  if (updateAnchors == AnchorUpdate::OnUpdate) UpdateAnchors();
}

void UIWidget::FieldsOfWidget(FieldVisitor& f) {
  f("pivot", pivot);
  f("width", width);
  f("height", height);
  f("depth", depth);
  f("color", color);
  f("drawRegion", drawRegion);
  f("leftAnchor.target", leftAnchor.target);
  f("leftAnchor.relative", leftAnchor.relative);
  f("leftAnchor.absolute", leftAnchor.absolute);
  f("rightAnchor.target", rightAnchor.target);
  f("rightAnchor.relative", rightAnchor.relative);
  f("rightAnchor.absolute", rightAnchor.absolute);
  f("bottomAnchor.target", bottomAnchor.target);
  f("bottomAnchor.relative", bottomAnchor.relative);
  f("bottomAnchor.absolute", bottomAnchor.absolute);
  f("topAnchor.target", topAnchor.target);
  f("topAnchor.relative", topAnchor.relative);
  f("topAnchor.absolute", topAnchor.absolute);
  f("updateAnchors", updateAnchors);
}

void UIWidget::Fields(FieldVisitor& f) { FieldsOfWidget(f); }

void UIColorQuad::OnDraw(UIPainter& painter) {
  // A drawRegion of 0, 0, 0.5, 1 leaves the left half of the rectangle.
  const Rect r = CropToRegion(localRect(), drawRegion);
  if (!r.empty()) painter.FillRect(r, color);
}

}  // namespace host::ui
