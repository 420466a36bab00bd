// World-space reads and re-parenting over the host transform.
//
// The host transform keeps local position, rotation and scale and answers the
// world matrix; these helpers add the world rotation, directions and a
// re-parent that keeps the world placement. Main thread only.
#pragma once

#include "host/core/game_object.h"
#include "host/core/math.h"

namespace hybrid::TransformOps {

// The rotation `q` applied to the vector `v`.
host::Vector3 Rotate(const host::Quaternion& q, const host::Vector3& v);

// Unit length, or the zero vector when `v` is (nearly) zero.
host::Vector3 Normalized(const host::Vector3& v);

// The product of the local rotations from the root down to `t`.
host::Quaternion WorldRotation(const host::Transform& t);

// The object's forward axis (local +Z) in world space, unit length.
host::Vector3 Forward(const host::Transform& t);

// Re-parents `t` under `parent` (null: to the root) keeping its world
// position and rotation; the local scale is divided by the new parent's
// scale (exact for uniform scales, as close as a local scale can get
// otherwise).
void SetParentKeepWorld(host::Transform& t, host::GameObject* parent);

}  // namespace hybrid::TransformOps
