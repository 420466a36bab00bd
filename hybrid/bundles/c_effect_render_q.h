// CEffectRenderQ: makes an effect shown inside the UI (host::Renderer quads
// with transparent materials) draw just above the widgets of the panel it
// belongs to, and clips it to the panel's clipping rectangle.
//
// Render queue: the panel, after every draw-list build, sets RenderQ to its
// first render queue plus its number of draw calls; the queue goes to the
// transparent materials of the collected renderers (a renderer's main
// material always). Clipping (m_bSoftClip): every frame after the updates,
// while the panel clips, the panel's clipping rectangle in world space
// (minimum x, minimum y, maximum x, maximum y) is passed to the materials
// as the vector "_Area2" when it changed; joining a panel resets it to a
// rectangle that clips nothing. m_bUseShareMaterial changes the shared
// materials in place instead of each renderer's own copies.
//
// With m_InitFromUI the component registers on its first frame: the panel
// above its object is found, and this component and every one below it
// collect their renderers and join that panel; destroyed, it leaves it.
// Main thread only.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "host/core/component.h"
#include "host/core/object.h"
#include "host/ui/ui_panel.h"

namespace host {
class Material;
class Renderer;
}  // namespace host

namespace hybrid {

// A component that hands out the materials of an animated character.
class IMaterials {
 public:
  virtual ~IMaterials() = default;
  virtual std::vector<std::shared_ptr<host::Material>> GetMaterials() = 0;
};

class CEffectRenderQ : public host::Component, public host::ui::UIPanelEffect {
  HOST_COMPONENT(CEffectRenderQ, host::Component)

 public:
  static constexpr int _nUIRenderQueueBegin = 2800;

  bool m_bSoftClip = false;
  bool m_InitFromUI = false;
  bool m_bUseShareMaterial = false;
  bool m_bLive2D = false;
  IMaterials* m_live2d = nullptr;
  std::vector<host::WeakRef<host::Renderer>> rLisr;
  bool m_bIncludeChild = true;
  int m_NewRenderQ = 0;
  std::array<float, 4> m_vLastClip{};

  void Start() override;
  void LateUpdate() override;
  void OnDestroy() override;
  void Fields(host::FieldVisitor& f) override;

  void BuildRender();
  void SetRenderQ();
  // 0 keeps the materials' queues as they are.
  void RenderQ(int queue);
  int RenderQ() const { return m_NewRenderQ; }
  host::ui::UIPanel* Panel() const { return m_Panel.Get().get(); }
  void Panel(host::ui::UIPanel* panel);
  void SetClipVector(float x, float y, float z, float w);
  std::array<float, 4> CalcClipArea() const;
  void Clip();
  // Takes the materials from the provider below the object from now on.
  void SetLive2D();
  static bool IsMatch(const host::Material* material);

  // The toolkit's side of registration.
  static void RegisterToUI(CEffectRenderQ* effect);
  static void UnregisterFromUI(CEffectRenderQ* effect);

  void OnPanelDrawCalls(host::ui::UIPanel& panel) override;

 private:
  std::vector<std::shared_ptr<host::Material>> MaterialsOf(host::Renderer& r) const;

  host::WeakRef<host::ui::UIPanel> m_Panel;
};

}  // namespace hybrid
