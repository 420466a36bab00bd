/*
 * Derives world rotation, scale and direction by walking the parent chain, and uses them to move a
 * transform under another parent without changing its world position or rotation. Re-parenting
 * captures the world values first, changes the parent, then solves for the local values that
 * reproduce them.
 */
#include "hybrid/foundation/utils/transform_ops.h"

#include <cmath>

namespace hybrid::TransformOps {

namespace {

host::Vector3 Cross(const host::Vector3& a, const host::Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

host::Quaternion Conjugate(const host::Quaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }

// Multiplies scales axis by axis and ignores rotations, so the skew from a rotated child under a
// non-uniform parent is not represented.
host::Vector3 LossyScale(const host::Transform& t) {
  host::Vector3 s = t.localScale;
  for (host::GameObject* p = t.parent(); p != nullptr; p = p->transform().parent()) {
    const host::Vector3& ps = p->transform().localScale;
    s = {s.x * ps.x, s.y * ps.y, s.z * ps.z};
  }
  return s;
}

// The point whose image under the affine matrix `m` is `world`; false when
// the matrix cannot be inverted.
bool InverseTransformPoint(const host::Matrix4x4& m, const host::Vector3& world, host::Vector3& out) {
  const float a = m.At(0, 0), b = m.At(0, 1), c = m.At(0, 2);
  const float d = m.At(1, 0), e = m.At(1, 1), f = m.At(1, 2);
  const float g = m.At(2, 0), h = m.At(2, 1), i = m.At(2, 2);
  const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  // A zero scale on any axis flattens the matrix and makes the determinant 0, leaving no unique
  // local point.
  if (std::fabs(det) < 1e-12f) return false;
  const float px = world.x - m.At(0, 3), py = world.y - m.At(1, 3), pz = world.z - m.At(2, 3);
  const float inv = 1.0f / det;
  // Applies the inverse of the 3x3 part, cofactors over determinant, to the point with the
  // translation already removed.
  out.x = ((e * i - f * h) * px + (c * h - b * i) * py + (b * f - c * e) * pz) * inv;
  out.y = ((f * g - d * i) * px + (a * i - c * g) * py + (c * d - a * f) * pz) * inv;
  out.z = ((d * h - e * g) * px + (b * g - a * h) * py + (a * e - b * d) * pz) * inv;
  return true;
}

float SafeDiv(float a, float b) { return b == 0.0f ? a : a / b; }

}  // namespace

host::Vector3 Rotate(const host::Quaternion& q, const host::Vector3& v) {
  const host::Vector3 u{q.x, q.y, q.z};
  // Needs a unit quaternion. For 90 degrees about Y and v = (0, 0, 1), t is (1.414, 0, 0), t * w
  // adds (1, 0, 0) and the last cross product adds (0, 0, -1), giving (1, 0, 0).
  const host::Vector3 t = Cross(u, v) * 2.0f;
  return v + t * q.w + Cross(u, t);
}

host::Vector3 Normalized(const host::Vector3& v) {
  const float len = v.Magnitude();
  return len > 1e-5f ? v * (1.0f / len) : host::Vector3{};
}

host::Quaternion WorldRotation(const host::Transform& t) {
  host::Quaternion q = t.localRotation;
  // Each ancestor multiplies on the left, so the child's own rotation applies first.
  for (host::GameObject* p = t.parent(); p != nullptr; p = p->transform().parent()) q = p->transform().localRotation * q;
  return q;
}

host::Vector3 Forward(const host::Transform& t) { return Normalized(Rotate(WorldRotation(t), {0, 0, 1})); }

void SetParentKeepWorld(host::Transform& t, host::GameObject* parent) {
  // These reads must precede SetParent, since they depend on the old parent chain.
  const host::Vector3 worldPos = t.position();
  const host::Quaternion worldRot = WorldRotation(t);
  const host::Vector3 worldScale = LossyScale(t);
  t.SetParent(parent);
  if (parent == nullptr) {
    t.localPosition = worldPos;
    t.localRotation = worldRot;
    t.localScale = worldScale;
    return;
  }
  const host::Transform& pt = parent->transform();
  host::Vector3 local;
  // Under a parent that cannot be inverted, the plain world offset stands in for the local
  // position.
  if (!InverseTransformPoint(pt.localToWorldMatrix(), worldPos, local)) local = worldPos - pt.position();
  t.localPosition = local;
  // For unit quaternions the conjugate is the inverse, so parent rotation times this result gives
  // worldRot again.
  t.localRotation = Conjugate(WorldRotation(pt)) * worldRot;
  const host::Vector3 ps = LossyScale(pt);
  // World scale 6 under parent scale 2 becomes 3; a zero parent scale keeps the world value
  // instead of dividing.
  t.localScale = {SafeDiv(worldScale.x, ps.x), SafeDiv(worldScale.y, ps.y), SafeDiv(worldScale.z, ps.z)};
}

}  // namespace hybrid::TransformOps
