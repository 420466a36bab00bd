/*
 * Tests the scene helpers: distances, points along a facing, lookups by layer and by screen, and
 * reparenting. The fixture runs an engine on a manual clock, collects log lines and restores the
 * layer names afterwards. A fixed linear camera makes screen positions easy to work out by hand.
 * Null inputs are expected to log and return an empty value.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/engine.h"
#include "hybrid/foundation/utils/al_scene_utility.h"
#include "hybrid/foundation/utils/layer_names.h"
#include "hybrid/foundation/utils/transform_ops.h"
#include "tests/foundation/log_test_support.h"

namespace {

namespace AL = hybrid::ALCommonUtility;

// Compares with a small tolerance per axis, because rotations through quaternions leave rounding
// errors.
void ExpectNear(const host::Vector3& a, const host::Vector3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

// A camera looking down +Z from the origin: one world unit is 100 pixels,
// the view 800 x 600 centred on the axis.
class FixedCamera : public hybrid::ScreenCamera {
 public:
  // World (4, 3) maps to pixel (800, 600), the far corner of the view. Depth is passed on as z.
  host::Vector3 WorldToScreenPoint(const host::Vector3& p) const override {
    return {400 + p.x * 100, 300 + p.y * 100, p.z};
  }
  int pixelWidth() const override { return 800; }
  int pixelHeight() const override { return 600; }
};

class SceneUtilityTest : public log_test::LogFixture {
 protected:
  void SetUp() override {
    LogFixture::SetUp();
    hybrid::TCFC::m_dgOnLog = [this](const std::string& s) { lines.push_back(s); };
  }
  // Layer names are static, so a name set by one test would otherwise be seen by the next.
  void TearDown() override {
    hybrid::LayerNames::ResetToBuiltIn();
    LogFixture::TearDown();
  }
  host::ManualClock clock;
  // The engine is built on the clock, so the clock must be declared first; it is then also
  // destroyed last.
  host::Engine engine{clock};
  std::vector<std::string> lines;
};

TEST_F(SceneUtilityTest, Distances) {
  // Without height, only 3 and 4 count, which gives 5. With the height difference of 12 it would
  // be 13.
  EXPECT_FLOAT_EQ(AL::CalcDistance({0, 5, 0}, {3, -7, 4}, false), 5.0f);
  EXPECT_FLOAT_EQ(AL::CalcDistance({0, 0, 0}, {0, 3, 4}, true), 5.0f);
  EXPECT_TRUE(AL::IsInDistance({0, 0, 0}, {0, 3, 0}, 3.01f));
  // The limit itself is outside: a distance of exactly 3 is not within 3.
  EXPECT_FALSE(AL::IsInDistance({0, 0, 0}, {0, 3, 0}, 3.0f));
  EXPECT_EQ(AL::InvisiblePositon, (host::Vector3{0, 0, -100}));
}

TEST_F(SceneUtilityTest, PositionsAlongFacing) {
  const host::Quaternion yaw90 = host::Quaternion::Euler(0, 90, 0);  // forward turns to +X
  ExpectNear(AL::GetPosByFace({1, 2, 3}, yaw90, 2), {3, 2, 3});
  // Steps against the facing: 1 - 2 = -1, where GetPosByFace above gives 1 + 2 = 3.
  ExpectNear(AL::GetWarriarSpecailPos({1, 2, 3}, yaw90, 2), {-1, 2, 3});
  ExpectNear(AL::GetPosByFace({1, 2, 3}, host::Quaternion{}, 1), {1, 2, 4});

  auto parent = host::GameObject::Create("parent");
  parent->transform().localRotation = yaw90;
  parent->transform().localScale = {3, 3, 3};  // scale does not lengthen the step
  auto child = host::GameObject::Create("child", parent.get());
  // The child's offset is scaled by 3 and turned to +X. The step of 2 is then added in world
  // units, 3 + 2 = 5.
  child->transform().localPosition = {0, 0, 1};  // world (3, 0, 0)
  ExpectNear(AL::GetPosByFace(child.get(), 2), {5, 0, 0});

  // A null object gives the zero vector, which is also a valid position, so the log line marks the
  // failure.
  EXPECT_EQ(AL::GetPosByFace(nullptr, 2), (host::Vector3{}));
  EXPECT_EQ(lines, (std::vector<std::string>{"GetPosByFace obj == null"}));
}

TEST_F(SceneUtilityTest, RootObjectsByLayerName) {
  hybrid::LayerNames::SetLayerName(8, "Npc");
  auto a = host::GameObject::Create("a");
  a->layer = 8;
  auto b = host::GameObject::Create("b");
  b->layer = 8;
  // Inactive roots are left out, which is why "b" is absent from the result although its layer
  // matches.
  b->SetActive(false);
  auto child = host::GameObject::Create("child", a.get());
  child->layer = 8;  // has a parent
  auto ui = host::GameObject::Create("ui");
  ui->layer = 5;
  EXPECT_EQ(AL::GetSceneObjectsWithLayer("Npc"), (std::vector<host::GameObject*>{a.get()}));
  // Layer 5 answers to "UI" without being named here, so that name comes with the built-in set.
  EXPECT_EQ(AL::GetSceneObjectsWithLayer("UI"), (std::vector<host::GameObject*>{ui.get()}));
  // Unknown and empty names give an empty list, not objects of some default layer.
  EXPECT_TRUE(AL::GetSceneObjectsWithLayer("Nothing").empty());
  EXPECT_TRUE(AL::GetSceneObjectsWithLayer("").empty());
}

TEST_F(SceneUtilityTest, ScreenTestsAndNullInputs) {
  FixedCamera camera;
  EXPECT_TRUE(AL::IsInSrcreenByObj({0, 0, 5}, camera));
  EXPECT_TRUE(AL::IsInSrcreenByObj({4, 3, 5}, camera));    // the far corner is inside
  EXPECT_TRUE(AL::IsInSrcreenByObj({-4, -3, 5}, camera));  // and the near one
  // 400 + 401 = 801 is past the width of 800, and 300 - 301 = -1 lies below the lower edge.
  EXPECT_FALSE(AL::IsInSrcreenByObj({4.01f, 0, 5}, camera));
  EXPECT_FALSE(AL::IsInSrcreenByObj({0, -3.01f, 5}, camera));

  auto in = host::GameObject::Create("in");
  auto out = host::GameObject::Create("out");
  out->transform().localPosition = {10, 0, 0};
  // At x = 10 the second object projects to 1400, off screen. The null entry is skipped without a
  // log line.
  std::vector<host::GameObject*> objs{in.get(), out.get(), nullptr};
  EXPECT_EQ(AL::GetSceneObjectsInSceen(&objs, &camera), (std::vector<host::GameObject*>{in.get()}));
  // A null list or camera gives no result at all, which differs from an empty list of visible
  // objects.
  EXPECT_EQ(AL::GetSceneObjectsInSceen(nullptr, &camera), std::nullopt);
  EXPECT_EQ(AL::GetSceneObjectsInSceen(&objs, nullptr), std::nullopt);
  EXPECT_EQ(lines, (std::vector<std::string>{"_objs is null", "Main Camera is null"}));
}

TEST_F(SceneUtilityTest, ReparentKeepingWorldPlacement) {
  auto parent = host::GameObject::Create("parent");
  parent->transform().localPosition = {5, 0, 0};
  parent->transform().localRotation = host::Quaternion::Euler(0, 90, 0);
  parent->transform().localScale = {2, 2, 2};
  auto obj = host::GameObject::Create("obj");
  obj->transform().localPosition = {1, 2, 3};
  obj->transform().localRotation = host::Quaternion::Euler(0, 45, 0);
  // Recorded before the move, as the local rotation changes under the new parent.
  const host::Vector3 before = hybrid::TransformOps::Forward(obj->transform());

  hybrid::TransformOps::SetParentKeepWorld(obj->transform(), parent.get());
  EXPECT_EQ(obj->transform().parent(), parent.get());
  ExpectNear(obj->transform().position(), {1, 2, 3});
  ExpectNear(hybrid::TransformOps::Forward(obj->transform()), before);
  // The parent's scale of 2 is cancelled by halving the local scale, so the object keeps its world
  // size.
  ExpectNear(obj->transform().localScale, {0.5f, 0.5f, 0.5f});

  // A null parent detaches the object, and the scale returns to 0.5 * 2 = 1.
  hybrid::TransformOps::SetParentKeepWorld(obj->transform(), nullptr);
  EXPECT_EQ(obj->transform().parent(), nullptr);
  ExpectNear(obj->transform().position(), {1, 2, 3});
  ExpectNear(obj->transform().localScale, {1, 1, 1});
}

}  // namespace
