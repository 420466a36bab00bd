/*
 * Keeps the shared materials and a renderer's own copies in one list, with ownCopies_ telling
 * which it holds; the copies replace the shared entries in place.
 */
#include "host/render/renderer.h"

#include "host/assets/asset.h"

namespace host {

void Renderer::SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials) {
  materials_ = std::move(materials);
  // Marks the new list as shared, so the next materials() call copies again.
  ownCopies_ = false;
}

const std::vector<std::shared_ptr<Material>>& Renderer::materials() {
  if (!ownCopies_) {
    for (auto& m : materials_)
      if (m) m = CopyOf(*m);
    ownCopies_ = true;
  }
  return materials_;
}

std::shared_ptr<Material> Renderer::material() {
  const auto& all = materials();
  return all.empty() ? nullptr : all.front();
}

int Renderer::renderQueue() const {
  // Reads through sharedMaterial(), so asking for the queue makes no copies.
  auto m = sharedMaterial();
  return m ? m->renderQueue() : 0;
}

std::shared_ptr<Material> Renderer::CopyOf(const Material& m) {
  auto copy = std::make_shared<Material>(m.Name() + " (Instance)", m.shader());
  copy->SetRenderQueue(m.rawRenderQueue());
  for (const auto& [tag, value] : m.overrideTags()) copy->SetOverrideTag(tag, value);
  for (const auto& [name, value] : m.vectors()) copy->SetVector(name, value);
  return copy;
}

void Renderer::Fields(FieldVisitor& f) {
  f("texture", texture);
  f("size", size);
  f("color", color);
}

}  // namespace host
