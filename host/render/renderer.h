// Renderer: a textured quad drawn with a material, for effects shown inside
// the UI (particles and the like): the host's minimal stand-in for a mesh
// or particle renderer.
//
// The quad is `size` units wide and high, centred on the object's pivot,
// in the object's local space (UI units under a UI root), showing `texture`
// tinted by `color` (a plain rectangle of `color` without a texture). The
// UI renderer draws it among the widgets of the hierarchy in the render
// queue of its first material (host/ui/ui_renderer.h): after every widget
// of a lower or equal queue. When that material's shader has the vector
// property "_Area2", nothing of the quad is drawn outside the world-space
// rectangle (x, y) - (z, w) it holds, as an effect shader clips to its
// panel.
//
// sharedMaterials are the assets as assigned; materials() makes this
// renderer's own copies of them on first use (named "<name> (Instance)")
// and uses them from then on, so changing a copy leaves other renderers of
// the same material alone. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "host/assets/bundle_assets.h"
#include "host/core/component.h"
#include "host/core/math.h"

namespace host {

class Texture2D;

class Renderer : public Component {
  HOST_COMPONENT(Renderer, Component)

 public:
  std::shared_ptr<Texture2D> texture;
  Vector2 size{100, 100};
  Color color{1, 1, 1, 1};

  // The materials in use: the own copies once made, else the shared ones.
  const std::vector<std::shared_ptr<Material>>& sharedMaterials() const { return materials_; }
  std::shared_ptr<Material> sharedMaterial() const { return materials_.empty() ? nullptr : materials_.front(); }
  void SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials);
  void SetSharedMaterial(std::shared_ptr<Material> material) { SetSharedMaterials({std::move(material)}); }

  // This renderer's own copies (made on first call).
  const std::vector<std::shared_ptr<Material>>& materials();
  std::shared_ptr<Material> material();

  // The first material's queue; 0 without a material.
  int renderQueue() const;

  // A copy of `m` with its queue, tags and vectors.
  static std::shared_ptr<Material> CopyOf(const Material& m);

  void Fields(FieldVisitor& f) override;

 private:
  std::vector<std::shared_ptr<Material>> materials_;
  bool ownCopies_ = false;
};

}  // namespace host
