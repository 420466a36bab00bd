/*
 * Answers distance, facing and visibility questions about scene objects by combining the host
 * transform with TransformOps, LayerNames and a ScreenCamera. The functions keep no state of their
 * own: the layer query walks the current engine's objects, while the screen query filters a list
 * the caller supplies. Both return raw pointers that do not keep the objects alive.
 */
#include "hybrid/foundation/utils/al_scene_utility.h"

#include "host/core/engine.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/utils/layer_names.h"
#include "hybrid/foundation/utils/transform_ops.h"

namespace hybrid::ALCommonUtility {

float CalcDistance(host::Vector3 a, host::Vector3 b, bool bY) {
  // Both points are copies, so flattening them leaves the caller's values alone. For (0, 3, 0) and
  // (4, 0, 0) the result is 4 here, and 5 when bY is true.
  if (!bY) a.y = b.y = 0;
  return host::Vector3::Distance(a, b);
}

bool IsInDistance(const host::Vector3& a, const host::Vector3& b, float distance) {
  // The comparison is strict: points exactly `distance` apart are out of range, and a distance of
  // 0 never matches.
  return (b - a).Magnitude() < distance;
}

host::Vector3 GetPosByFace(const host::GameObject* obj, float fDis) {
  if (obj == nullptr) {
    TCFC::LOG("GetPosByFace obj == null");
    return {};
  }
  const host::Transform& t = obj->transform();
  return t.position() + TransformOps::Forward(t) * fDis;
}

host::Vector3 GetPosByFace(const host::Vector3& pos, const host::Quaternion& rotation, float fDis) {
  return pos + TransformOps::Rotate(rotation, {0, 0, 1}) * fDis;
}

host::Vector3 GetWarriarSpecailPos(const host::Vector3& pos, const host::Quaternion& rotation, float fDis) {
  return pos + TransformOps::Rotate(rotation, {0, 0, -1}) * fDis;
}

std::vector<host::GameObject*> GetSceneObjectsWithLayer(std::string_view layername) {
  std::vector<host::GameObject*> out;
  const int layer = LayerNames::NameToLayer(layername);
  // An unknown name comes back as -1, so the scan is skipped.
  if (layer < 0) return out;
  for (const auto& go : host::Engine::Current().objects())
    if (go && host::Object::IsAlive(go.get()) && go->activeInHierarchy() && go->transform().parent() == nullptr &&
        go->layer == layer)
      out.push_back(go.get());
  return out;
}

bool IsInSrcreenByObj(const host::Vector3& pos, const ScreenCamera& camera) {
  const host::Vector3 p = camera.WorldToScreenPoint(pos);
  return p.x >= 0 && p.x <= static_cast<float>(camera.pixelWidth()) && p.y >= 0 &&
         p.y <= static_cast<float>(camera.pixelHeight());
}

std::optional<std::vector<host::GameObject*>> GetSceneObjectsInSceen(const std::vector<host::GameObject*>* objs,
                                                                     const ScreenCamera* camera) {
  if (objs == nullptr) {
    TCFC::LOG("_objs is null");
    return std::nullopt;
  }
  if (camera == nullptr) {
    TCFC::LOG("Main Camera is null");
    return std::nullopt;
  }
  std::vector<host::GameObject*> out;
  // The alive test must come first, because the transform is read only from entries that pass it.
  for (host::GameObject* go : *objs)
    if (host::Object::IsAlive(go) && IsInSrcreenByObj(go->transform().position(), *camera)) out.push_back(go);
  return out;
}

}  // namespace hybrid::ALCommonUtility
