// Effect render queues on a panel of the UI toolkit: the queue after the
// panel's draw calls, the panel's clipping rectangle passed as "_Area2",
// own or shared material copies, and the pixels of the result.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/assets/bundle_assets.h"
#include "host/render/renderer.h"
#include "host/ui/ui_renderer.h"
#include "host/ui/ui_texture.h"
#include "hybrid/bundles/c_effect_render_q.h"
#include "tests/host/platform_test_support.h"
#include "tests/host/ui_test_support.h"

namespace c_effect_render_q_test {

using namespace host;
using namespace host::ui;
using hybrid::CEffectRenderQ;
using Px = std::array<uint8_t, 4>;

constexpr int kW = 320, kH = 180;  // one UI unit per pixel; (0, 0) at pixel (160, 90)

std::shared_ptr<Texture2D> Solid(Px rgba) {
  auto t = std::make_shared<Texture2D>(4, 4);
  for (int i = 0; i < 16; ++i) std::copy(rgba.begin(), rgba.end(), t->pixels().begin() + i * 4);
  return t;
}

std::shared_ptr<Material> EffectMaterial(const std::string& name, const std::string& renderType = "Transparent") {
  auto shader = std::make_shared<Shader>("Custom/UIEffect", 3000, std::map<std::string, std::string>{{"RenderType", renderType}},
                                         std::map<std::string, Vector4>{{"_Area2", {-1e6f, -1e6f, 1e6f, 1e6f}}});
  return std::make_shared<Material>(name, shader);
}

// An animated character's material provider.
class EffectTestMaterials : public host::Component, public hybrid::IMaterials {
  HOST_COMPONENT(EffectTestMaterials, host::Component)
 public:
  std::vector<std::shared_ptr<Material>> list;
  std::vector<std::shared_ptr<Material>> GetMaterials() override { return list; }
};

class CEffectRenderQTest : public host::ui_test_support::UiFixture {
 protected:
  void SetUp() override {
    rootObject = MakeRoot(kW, kH);
    root->minimumHeight = 2;
    root->UpdateScale(false);
    renderer.clearColor = {0, 0, 0, 1};
    // A clipping panel 100 x 60 at the centre with a blue background, and
    // a panel above it with a small green square.
    auto panelObject = GameObject::Create("Panel", rootObject.get());
    panel = panelObject->AddComponent<UIPanel>();
    panel->clipping = UIPanel::Clipping::Clip;
    panel->baseClipRegion = {0, 0, 100, 60};
    auto* bg = Add<UITexture>(panelObject.get(), "Background", 0, 0, 100, 60);
    bg->mainTexture = Solid({0, 0, 255, 255});
    auto topObject = GameObject::Create("Top", rootObject.get());
    top = topObject->AddComponent<UIPanel>();
    top->depth = 1;
    auto* square = Add<UITexture>(topObject.get(), "Square", -10, 0, 20, 20);
    square->mainTexture = Solid({0, 255, 0, 255});
    // The effect: a red quad 100 x 40 from x -20 to 80, beyond the clip.
    fxObject = GameObject::Create("Fx", panelObject.get());
    fxObject->transform().localPosition = {30, 0, 0};
    quad = fxObject->AddComponent<host::Renderer>();
    quad->size = {100, 40};
    quad->color = {1, 0, 0, 1};
    shared = EffectMaterial("Fx");
    quad->SetSharedMaterial(shared);
  }
  CEffectRenderQ* AddEffect(bool shareMaterial) {
    auto* fx = fxObject->AddComponent<CEffectRenderQ>();
    fx->m_bSoftClip = true;
    fx->m_InitFromUI = true;
    fx->m_bUseShareMaterial = shareMaterial;
    return fx;
  }
  Px At(int x, int y) const { return renderer.PixelAt(x, y); }
  // Frames and renders as the player does: update, render, late updates of
  // the next frame pass the clip.
  void Frame() {
    engine.Step();
    renderer.Render(*rootObject);
  }

  std::shared_ptr<GameObject> rootObject, fxObject;
  UIPanel* panel = nullptr;
  UIPanel* top = nullptr;
  host::Renderer* quad = nullptr;
  std::shared_ptr<Material> shared;
  UIRenderer renderer{kW, kH};
  host::testing_support::TempDir dir;
};

TEST_F(CEffectRenderQTest, TheEffectDrawsAbovePanelWidgetsBelowTheNextPanelAndInsideTheClip) {
  auto* fx = AddEffect(false);
  Frame();
  Frame();
  EXPECT_EQ(fx->Panel(), panel);
  ASSERT_EQ(panel->effects().size(), 1u);
  EXPECT_EQ(panel->firstRenderQueue(), 3000);
  EXPECT_EQ(panel->drawCallCount(), 1);
  EXPECT_EQ(fx->RenderQ(), 3001);
  EXPECT_EQ(top->firstRenderQueue(), 3001);
  // Own copies: the shared asset keeps its shader's queue and no clip.
  ASSERT_NE(quad->sharedMaterial(), shared);
  EXPECT_EQ(quad->sharedMaterial()->renderQueue(), 3001);
  EXPECT_EQ(shared->renderQueue(), 3000);
  EXPECT_EQ(shared->GetVector("_Area2").z, 1e6f);
  // The clip in world space: the panel's region times the root's scale.
  const float s = rootObject->transform().localScale.x;
  const auto area = fx->CalcClipArea();
  EXPECT_FLOAT_EQ(area[0], -50 * s);
  EXPECT_FLOAT_EQ(area[1], -30 * s);
  EXPECT_FLOAT_EQ(area[2], 50 * s);
  EXPECT_FLOAT_EQ(area[3], 30 * s);
  const Vector4 v = quad->sharedMaterial()->GetVector("_Area2");
  EXPECT_EQ((std::array<float, 4>{v.x, v.y, v.z, v.w}), area);
  EXPECT_EQ(fx->m_vLastClip, area);

  ASSERT_TRUE(renderer.WritePNG(dir / "effect.png"));
  if (const char* keep = std::getenv("HYBRID_KEEP_SCREENSHOTS")) renderer.WritePNG(std::string(keep) + "/effect.png");
  EXPECT_EQ(At(120, 90), (Px{0, 0, 255, 255}));  // the panel's background
  EXPECT_EQ(At(200, 90), (Px{255, 0, 0, 255}));  // the effect above it
  EXPECT_EQ(At(150, 90), (Px{0, 255, 0, 255}));  // the next panel above the effect
  EXPECT_EQ(At(230, 90), (Px{0, 0, 0, 255}));    // the effect clipped away
  EXPECT_EQ(At(200, 115), (Px{0, 0, 255, 255}));  // below the quad, inside the panel

  // The clip moves with the panel and is passed again.
  panel->clipOffset = {20, 0};
  Frame();
  EXPECT_FLOAT_EQ(quad->sharedMaterial()->GetVector("_Area2").z, 70 * s);
  renderer.Render(*rootObject);
  EXPECT_EQ(At(225, 90), (Px{255, 0, 0, 255}));
}

TEST_F(CEffectRenderQTest, AnEffectThatGoesAwayIsGoneFromTheNextIncrementalFrame) {
  AddEffect(false);
  Frame();
  Frame();
  ASSERT_TRUE(renderer.incremental);
  EXPECT_EQ(At(200, 90), (Px{255, 0, 0, 255}));
  quad->SetEnabled(false);
  renderer.Render(*rootObject);
  EXPECT_EQ(At(200, 90), (Px{0, 0, 255, 255}));
  renderer.Render(*rootObject);  // nothing changed: nothing drawn again
  EXPECT_EQ(renderer.redrawnCalls(), 0);
}

TEST_F(CEffectRenderQTest, SharedMaterialsAreChangedInPlace) {
  auto* fx = AddEffect(true);
  Frame();
  Frame();
  EXPECT_EQ(quad->sharedMaterial(), shared);
  EXPECT_EQ(shared->renderQueue(), fx->RenderQ());
  EXPECT_FLOAT_EQ(shared->GetVector("_Area2").x, fx->CalcClipArea()[0]);
}

TEST_F(CEffectRenderQTest, MainMaterialAlwaysTakesTheQueueOtherMaterialsOnlyWhenTransparent) {
  auto opaque = EffectMaterial("Opaque", "Opaque");
  auto second = EffectMaterial("Second");
  auto third = EffectMaterial("Third", "Opaque");
  quad->SetSharedMaterials({opaque, second, third});
  auto* fx = fxObject->AddComponent<CEffectRenderQ>();
  fx->m_bUseShareMaterial = true;
  fx->BuildRender();
  ASSERT_EQ(fx->rLisr.size(), 1u);  // collected for its second material
  fx->RenderQ(3100);
  EXPECT_EQ(opaque->renderQueue(), 3100);
  EXPECT_EQ(second->renderQueue(), 3100);
  EXPECT_EQ(third->renderQueue(), 3000);
  fx->RenderQ(0);  // keeps the queues
  EXPECT_EQ(opaque->renderQueue(), 3100);
  // A renderer with no transparent material is not collected.
  quad->SetSharedMaterials({third});
  fx->BuildRender();
  EXPECT_TRUE(fx->rLisr.empty());
}

TEST_F(CEffectRenderQTest, APanelThatDoesNotClipLeavesTheRectangleThatClipsNothing) {
  panel->clipping = UIPanel::Clipping::None;
  auto* fx = AddEffect(true);
  Frame();
  Frame();
  EXPECT_EQ(fx->Panel(), panel);
  EXPECT_EQ(shared->GetVector("_Area2"), (Vector4{-1000000, -1000000, 1000000, 1000000}));
  EXPECT_EQ(fx->m_vLastClip, (std::array<float, 4>{}));
  renderer.Render(*rootObject);
  EXPECT_EQ(At(230, 90), (Px{255, 0, 0, 255}));  // drawn beyond the panel
  // Leaving the panel on destruction.
  engine.Destroy(fx);
  Frame();
  EXPECT_TRUE(panel->effects().empty());
}

TEST_F(CEffectRenderQTest, AnAnimatedCharacterTakesItsMaterialsFromItsProvider) {
  auto body = GameObject::Create("Body", fxObject.get());
  auto* provider = body->AddComponent<EffectTestMaterials>();
  auto skin = EffectMaterial("Skin");
  auto eyes = EffectMaterial("Eyes", "Opaque");
  provider->list = {skin, eyes};
  auto* fx = fxObject->AddComponent<CEffectRenderQ>();
  fx->SetLive2D();
  EXPECT_EQ(fx->m_live2d, provider);
  fx->BuildRender();
  EXPECT_TRUE(fx->rLisr.empty());  // nothing collected for a character
  fx->RenderQ(3050);
  EXPECT_EQ(skin->renderQueue(), 3050);
  EXPECT_EQ(eyes->renderQueue(), 3000);
  EXPECT_EQ(shared->renderQueue(), 3000);  // the quad's material is not the character's
}

}  // namespace c_effect_render_q_test
