// ALCommonUtility's positions, distances and scene-object queries over the
// host transform (see al_common_utility.h for the rest of ALCommonUtility).
//
// Rotations apply to the forward axis +Z and the backward axis -Z. Scene
// queries read the current engine's objects. Main thread only.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "host/core/game_object.h"
#include "host/core/math.h"
#include "hybrid/foundation/utils/screen_camera.h"

namespace hybrid::ALCommonUtility {

// The point where objects are parked out of view.
inline const host::Vector3 InvisiblePositon{0, 0, -100};

// Distance between a and b; both heights (y) are taken as 0 unless bY.
float CalcDistance(host::Vector3 a, host::Vector3 b, bool bY);
// True when the length of b - a is below distance.
bool IsInDistance(const host::Vector3& a, const host::Vector3& b, float distance);

// The object's world position plus its normalised forward direction times
// fDis; a null object logs "GetPosByFace obj == null" and gives zero.
host::Vector3 GetPosByFace(const host::GameObject* obj, float fDis);
// pos + (rotation applied to forward) x fDis.
host::Vector3 GetPosByFace(const host::Vector3& pos, const host::Quaternion& rotation, float fDis);
// pos + (rotation applied to backward) x fDis.
host::Vector3 GetWarriarSpecailPos(const host::Vector3& pos, const host::Quaternion& rotation, float fDis);

// Every active scene object without a parent whose layer has that name (see
// LayerNames); none for an unknown name.
std::vector<host::GameObject*> GetSceneObjectsWithLayer(std::string_view layername);

// True when the point's screen position lies within 0 <= x <= pixel width
// and 0 <= y <= pixel height.
bool IsInSrcreenByObj(const host::Vector3& pos, const ScreenCamera& camera);
// The objects whose world positions pass that test, in order. A null array
// logs "_objs is null", a null camera "Main Camera is null"; both give
// nullopt. Null and destroyed entries are skipped.
std::optional<std::vector<host::GameObject*>> GetSceneObjectsInSceen(const std::vector<host::GameObject*>* objs,
                                                                     const ScreenCamera* camera);

}  // namespace hybrid::ALCommonUtility
