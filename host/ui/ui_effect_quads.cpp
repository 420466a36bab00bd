/*
 * Gathers the enabled renderers that have a material in the active hierarchy and orders them by
 * render queue. The walk goes level by level through a vector that grows as it is read, and the
 * closing sort is stable, so quads of equal queue keep the walk's order.
 */
#include "host/ui/ui_effect_quads.h"

#include <algorithm>

#include "host/assets/bundle_assets.h"
#include "host/render/renderer.h"
#include "host/ui/ui_panel.h"

namespace host::ui {

std::vector<UIEffectQuad> CollectEffectQuads(GameObject& root) {
  std::vector<UIEffectQuad> out;
  std::vector<GameObject*> objects;
  if (root.activeInHierarchy()) objects.push_back(&root);
  for (size_t i = 0; i < objects.size(); ++i) {
    for (const auto& c : objects[i]->components()) {
      if (!c->Is<Renderer>() || !c->isActiveAndEnabled()) continue;
      auto* r = static_cast<Renderer*>(c.get());
      auto material = r->sharedMaterial();
      if (!material) continue;
      UIEffectQuad q;
      q.renderer = r;
      q.panel = UIPanel::Find(*objects[i]);
      q.renderQueue = material->renderQueue();
      // The four components are taken in order as left, bottom, right and top. Without the
      // property the quad stays unclipped.
      if (material->HasProperty("_Area2")) {
        const Vector4 a = material->GetVector("_Area2");
        q.clipped = true;
        q.clip = {a.x, a.y, a.z, a.w};
      }
      out.push_back(q);
    }
    for (GameObject* child : objects[i]->transform().children())
      if (child->activeInHierarchy()) objects.push_back(child);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const UIEffectQuad& a, const UIEffectQuad& b) { return a.renderQueue < b.renderQueue; });
  return out;
}

}  // namespace host::ui
