/*
 * Collects the transparent renderers of an object, moves their materials to a render queue given
 * by the panel, and hands them the panel's clip rectangle. Registration first fills the renderer
 * list and then joins the panel; after that, queue numbers arrive through OnPanelDrawCalls, while
 * LateUpdate polls the clip area. Both paths walk the same list of weak references, so renderers
 * that are gone are skipped. The last queue and the last rectangle are remembered, so a repeated
 * value is not written again.
 */
#include "hybrid/bundles/c_effect_render_q.h"

#include <algorithm>
#include <cmath>

#include "host/assets/bundle_assets.h"
#include "host/core/game_object.h"
#include "host/render/renderer.h"

namespace hybrid {

namespace {

constexpr float kNoClip = 1000000.0f;

}  // namespace

// Either tag is enough. A null material counts as no match, so callers can pass empty material
// slots unchecked.
bool CEffectRenderQ::IsMatch(const host::Material* material) {
  if (material == nullptr) return false;
  return material->GetTag("RenderType", true) == "Transparent" || material->GetTag("Queue", true) == "Transparent";
}

std::vector<std::shared_ptr<host::Material>> CEffectRenderQ::MaterialsOf(host::Renderer& r) const {
  return m_bUseShareMaterial ? r.sharedMaterials() : r.materials();
}

void CEffectRenderQ::Start() {
  if (m_InitFromUI) RegisterToUI(this);
}

void CEffectRenderQ::OnDestroy() {
  if (m_InitFromUI) UnregisterFromUI(this);
  // Needed for an effect that joined through the RegisterToUI of a component above it, where
  // m_InitFromUI may be false. After the call above, it finds no panel and returns at once.
  Panel(nullptr);
}

void CEffectRenderQ::LateUpdate() {
  host::ui::UIPanel* panel = Panel();
  if (m_bSoftClip && panel != nullptr && panel->hasClipping()) Clip();
}

void CEffectRenderQ::RegisterToUI(CEffectRenderQ* effect) {
  if (effect == nullptr || effect->gameObject() == nullptr) return;
  host::ui::UIPanel* panel = host::ui::UIPanel::Find(*effect->gameObject());
  // The effect goes in by hand and is skipped in the search below, so it is handled once whether
  // or not the search returns it.
  std::vector<host::Component*> all{effect};
  for (host::Component* c : effect->gameObject()->GetComponentsInChildren(CEffectRenderQ::StaticType(), true))
    if (c != effect) all.push_back(c);
  for (host::Component* c : all) {
    auto* e = static_cast<CEffectRenderQ*>(c);
    // The list must be filled before the panel is joined: with soft clipping, Panel sends the wide
    // rectangle to the renderers in rLisr.
    e->BuildRender();
    e->Panel(panel);
  }
}

void CEffectRenderQ::UnregisterFromUI(CEffectRenderQ* effect) {
  if (effect != nullptr) effect->Panel(nullptr);
}

void CEffectRenderQ::OnPanelDrawCalls(host::ui::UIPanel& panel) {
  // A panel that starts at queue 3000 and has 5 draw calls gives 3005, the first number after its
  // own.
  RenderQ(panel.firstRenderQueue() + panel.drawCallCount());
}

void CEffectRenderQ::BuildRender() {
  if (m_bLive2D) return;
  rLisr.clear();
  auto listed = [this](const host::Renderer* r) {
    return std::any_of(rLisr.begin(), rLisr.end(), [r](const auto& w) { return w.Get().get() == r; });
  };
  auto add = [this](host::Renderer* r) {
    rLisr.emplace_back(std::static_pointer_cast<host::Renderer>(r->shared_from_this()));
  };
  if (m_bIncludeChild) {
    for (host::Component* c : gameObject()->GetComponentsInChildren(host::Renderer::StaticType(), true)) {
      auto* r = static_cast<host::Renderer*>(c);
      if (listed(r)) continue;
      bool match = IsMatch(r->sharedMaterial().get());
      // The main material did not match, so one matching material in any other slot is enough to
      // list the renderer.
      if (!match)
        for (const auto& m : r->sharedMaterials()) match = match || IsMatch(m.get());
      if (match) add(r);
    }
  }
  // The object's own renderer is judged by its main material alone. The listed test keeps it from
  // being added twice when the child search has already found it.
  if (auto* own = gameObject()->GetComponent<host::Renderer>(); own != nullptr && !listed(own) &&
                                                                 IsMatch(own->sharedMaterial().get()))
    add(own);
  // RenderQ ignores a number it already holds, so a rebuilt list has to be given the known queue
  // here.
  if (m_NewRenderQ != 0) SetRenderQ();
}

void CEffectRenderQ::SetRenderQ() {
  if (m_bLive2D) {
    if (m_live2d == nullptr) return;
    for (const auto& m : m_live2d->GetMaterials())
      if (IsMatch(m.get())) m->SetRenderQueue(m_NewRenderQ);
    return;
  }
  for (const auto& ref : rLisr) {
    auto r = ref.Get();
    if (r == nullptr) continue;
    const auto materials = MaterialsOf(*r);
    for (size_t i = 0; i < materials.size(); ++i) {
      if (materials[i] == nullptr) continue;
      // Slot 0 gets the queue even without a matching tag, as a renderer can be listed because of
      // a later slot; the other slots must match.
      if (i == 0 || IsMatch(materials[i].get())) materials[i]->SetRenderQueue(m_NewRenderQ);
    }
  }
}

void CEffectRenderQ::RenderQ(int queue) {
  if (queue == m_NewRenderQ) return;
  m_NewRenderQ = queue;
  // Zero is stored but not applied. The next nonzero number therefore counts as a change and is
  // written, even if it equals the one before the zero.
  if (queue == 0) return;
  std::erase_if(rLisr, [](const auto& w) { return w.Get() == nullptr; });
  SetRenderQ();
}

void CEffectRenderQ::Panel(host::ui::UIPanel* panel) {
  host::ui::UIPanel* old = Panel();
  if (old == panel) return;
  if (old != nullptr) old->RemoveEffect(this);
  if (panel != nullptr) {
    panel->AddEffect(this);
    m_Panel.Set(std::static_pointer_cast<host::ui::UIPanel>(panel->shared_from_this()));
  } else {
    m_Panel.Reset();
  }
  if (m_bSoftClip) {
    SetClipVector(-kNoClip, -kNoClip, kNoClip, kNoClip);
    // Forgetting the last area makes Clip send the new one even if it equals the area sent before
    // the panel changed.
    m_vLastClip = {};
  }
}

std::array<float, 4> CEffectRenderQ::CalcClipArea() const {
  host::ui::UIPanel* panel = Panel();
  if (panel == nullptr) return {};
  const float ax = panel->baseClipRegion.x + panel->clipOffset.x;
  const float ay = panel->baseClipRegion.y + panel->clipOffset.y;
  const float w = panel->baseClipRegion.z, h = panel->baseClipRegion.w;
  const host::Matrix4x4 m = panel->transform().localToWorldMatrix();
  const host::Vector3 origin = m.MultiplyPoint({0, 0, 0});
  const host::Vector3 unitX = m.MultiplyPoint({1, 0, 0});
  const float dx = unitX.x - origin.x, dy = unitX.y - origin.y, dz = unitX.z - origin.z;
  const float s = std::sqrt(dx * dx + dy * dy + dz * dz);
  return {origin.x + (ax - w / 2) * s, origin.y + (ay - h / 2) * s, origin.x + (ax + w / 2) * s,
          origin.y + (ay + h / 2) * s};
}

void CEffectRenderQ::Clip() {
  const auto area = CalcClipArea();
  if (area == m_vLastClip) return;
  m_vLastClip = area;
  SetClipVector(area[0], area[1], area[2], area[3]);
}

void CEffectRenderQ::SetClipVector(float x, float y, float z, float w) {
  for (const auto& ref : rLisr) {
    auto r = ref.Get();
    if (r == nullptr) continue;
    for (const auto& m : MaterialsOf(*r))
      if (m != nullptr) m->SetVector("_Area2", {x, y, z, w});
  }
}

void CEffectRenderQ::SetLive2D() {
  m_bLive2D = true;
  m_live2d = nullptr;
  // The first component that implements IMaterials wins. If there is none, m_live2d stays null and
  // SetRenderQ does nothing.
  for (host::Component* c : gameObject()->GetComponentsInChildren(host::Component::StaticType(), true))
    if (auto* provider = dynamic_cast<IMaterials*>(c)) {
      m_live2d = provider;
      break;
    }
}

void CEffectRenderQ::Fields(host::FieldVisitor& f) {
  f("m_bSoftClip", m_bSoftClip);
  f("m_InitFromUI", m_InitFromUI);
  f("m_bUseShareMaterial", m_bUseShareMaterial);
  f("m_bIncludeChild", m_bIncludeChild);
}

}  // namespace hybrid
