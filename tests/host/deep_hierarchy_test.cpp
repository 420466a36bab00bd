// Deep hierarchies: walks over them take no stack per level, building takes
// time in proportion to the number of objects, and documents nest only so
// deep.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/core/engine.h"
#include "host/scene/document.h"

namespace {

class DeepProbe : public host::Component {
  HOST_COMPONENT(DeepProbe, host::Component)
 public:
  void OnEnable() override { ++enables; }
  void OnDisable() override { ++disables; }
  int enables = 0;
  int disables = 0;
};

// A chain of `levels` objects, each the child of the one before; the last
// one holds a probe.
nlohmann::json ChainDocument(int levels) {
  nlohmann::json objects = nlohmann::json::array();
  for (int i = 1; i <= levels; ++i) {
    nlohmann::json o = {{"id", i}, {"name", "L" + std::to_string(i)}};
    if (i > 1) o["parent"] = i - 1;
    if (i == levels) o["components"] = {{{"type", "DeepProbe"}}};
    objects.push_back(std::move(o));
  }
  return {{"objects", std::move(objects)}};
}

TEST(DeepHierarchy, DocumentsNestAtMostTheDepthLimit) {
  host::ManualClock clock;
  host::Engine engine(clock);
  auto roots = host::BuildDocument(ChainDocument(host::kMaxDocumentDepth));
  ASSERT_EQ(roots.size(), 1u);
  const size_t built = engine.objects().size();
  EXPECT_EQ(built, static_cast<size_t>(host::kMaxDocumentDepth));
  auto* probe = roots[0]->GetComponentInChildren<DeepProbe>();
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->enables, 1);

  try {
    host::BuildDocument(ChainDocument(host::kMaxDocumentDepth + 1));
    FAIL() << "a document one level too deep was built";
  } catch (const host::DocumentError& e) {
    EXPECT_NE(std::string(e.what()).find("nests deeper than 1000 levels"), std::string::npos) << e.what();
  }
  engine.Step();  // nothing of the refused document is left
  EXPECT_EQ(engine.objects().size(), built);
}

// Built in code, a hierarchy may be deeper than any document: every walk
// over it (activation, lookups, the world matrix, copying, destroying) works
// without recursion, and building it is linear.
TEST(DeepHierarchy, AHundredThousandLevelsBuildWalkAndDestroy) {
  constexpr int kLevels = 100000;
  host::ManualClock clock;
  host::Engine engine(clock);
  const auto start = std::chrono::steady_clock::now();
  auto root = host::GameObject::Create("L0");
  root->transform().localPosition = {1, 0, 0};
  host::GameObject* last = root.get();
  for (int i = 1; i < kLevels; ++i) {
    auto go = host::GameObject::Create("L" + std::to_string(i), last);
    go->transform().localPosition = {1, 0, 0};
    last = go.get();
  }
  auto* probe = last->AddComponent<DeepProbe>();
  EXPECT_EQ(last->transform().root(), root.get());
  EXPECT_EQ(last->scene(), root->scene());
  EXPECT_FLOAT_EQ(last->transform().position().x, static_cast<float>(kLevels));

  root->SetActive(false);
  EXPECT_FALSE(last->activeInHierarchy());
  EXPECT_EQ(probe->disables, 1);
  root->SetActive(true);
  EXPECT_EQ(probe->enables, 2);
  EXPECT_EQ(root->GetComponentInChildren<DeepProbe>(), probe);
  EXPECT_EQ(root->GetComponentsInChildren(DeepProbe::StaticType()).size(), 1u);
  EXPECT_THROW(host::Instantiate(*root), host::DocumentError);
  engine.Step();

  // Re-parenting a subtree still refuses cycles.
  EXPECT_THROW(root->transform().SetParent(last), std::invalid_argument);
  std::weak_ptr<host::GameObject> deepest = last->shared();
  host::Destroy(root.get());
  engine.Step();
  EXPECT_TRUE(root->IsDestroyed());
  EXPECT_TRUE(deepest.expired());
  EXPECT_TRUE(engine.objects().empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(DeepHierarchy, AnObjectThatBecomesARootKeepsItsScene) {
  host::ManualClock clock;
  host::Engine engine(clock);
  auto parent = host::GameObject::Create("P");
  auto child = host::GameObject::Create("C", parent.get());
  engine.DontDestroyOnLoad(parent.get());
  EXPECT_EQ(child->scene(), host::Engine::kSurvivorScene);
  child->transform().SetParent(nullptr);
  EXPECT_EQ(child->scene(), host::Engine::kSurvivorScene);
  auto other = host::GameObject::Create("O");
  child->transform().SetParent(other.get());
  EXPECT_EQ(child->scene(), other->scene());
}

}  // namespace
