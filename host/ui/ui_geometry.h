// Small geometry helpers of the UI toolkit: pivots, rectangles and the
// inverse of a transform's matrix.
//
// UI space: x to the right, y up, in the units of the UI root (virtual
// pixels; the root scales them to the screen). A widget's transform position
// is its pivot point.
#pragma once

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "host/core/math.h"

namespace host::ui {

enum class Pivot { TopLeft, Top, TopRight, Left, Center, Right, BottomLeft, Bottom, BottomRight };

NLOHMANN_JSON_SERIALIZE_ENUM(Pivot, {{Pivot::TopLeft, "TopLeft"},
                                     {Pivot::Top, "Top"},
                                     {Pivot::TopRight, "TopRight"},
                                     {Pivot::Left, "Left"},
                                     {Pivot::Center, "Center"},
                                     {Pivot::Right, "Right"},
                                     {Pivot::BottomLeft, "BottomLeft"},
                                     {Pivot::Bottom, "Bottom"},
                                     {Pivot::BottomRight, "BottomRight"}})

// Where the pivot lies in the rectangle: (0, 0) bottom-left, (1, 1) top-right.
inline Vector2 PivotOffset(Pivot p) {
  const int i = static_cast<int>(p);
  const float xs[3] = {0.0f, 0.5f, 1.0f};
  const float ys[3] = {1.0f, 0.5f, 0.0f};
  return {xs[i % 3], ys[i / 3]};
}

// An axis-aligned rectangle, [xMin, xMax) x [yMin, yMax).
struct Rect {
  float xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  float width() const { return xMax - xMin; }
  float height() const { return yMax - yMin; }
  bool empty() const { return !(xMax > xMin && yMax > yMin); }
  bool Contains(float x, float y) const { return x >= xMin && x < xMax && y >= yMin && y < yMax; }
  Rect Intersect(const Rect& o) const {
    Rect r{std::max(xMin, o.xMin), std::max(yMin, o.yMin), std::min(xMax, o.xMax), std::min(yMax, o.yMax)};
    if (r.empty()) r = {r.xMin, r.yMin, r.xMin, r.yMin};
    return r;
  }
  bool operator==(const Rect&) const = default;
};

// The bounds of a set of points' x and y.
template <size_t N>
Rect BoundsOf(const std::array<Vector3, N>& pts) {
  Rect r{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  for (const auto& p : pts) {
    r.xMin = std::min(r.xMin, p.x);
    r.yMin = std::min(r.yMin, p.y);
    r.xMax = std::max(r.xMax, p.x);
    r.yMax = std::max(r.yMax, p.y);
  }
  return r;
}

// The part of `r` that a region (left, bottom, right, top as fractions of
// the rectangle) keeps.
inline Rect CropToRegion(const Rect& r, const Vector4& region) {
  const float l = std::clamp(region.x, 0.0f, 1.0f), b = std::clamp(region.y, 0.0f, 1.0f);
  const float rt = std::clamp(region.z, l, 1.0f), t = std::clamp(region.w, b, 1.0f);
  return {r.xMin + r.width() * l, r.yMin + r.height() * b, r.xMin + r.width() * rt, r.yMin + r.height() * t};
}

// The inverse of an affine matrix (rotation, scale, translation); a matrix
// with no inverse (a zero scale) gives the identity.
Matrix4x4 InverseAffine(const Matrix4x4& m);

}  // namespace host::ui
