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

class DeepNumbers : public host::Component {
  HOST_COMPONENT(DeepNumbers, host::Component)
 public:
  int m_n = 0;
  std::vector<int> m_list;
  float m_f = 0;
  host::WeakRef<host::GameObject> m_target;
  void Fields(host::FieldVisitor& f) override {
    f("m_n", m_n);
    f("m_list", m_list);
    f("m_f", m_f);
    f("m_target", m_target);
  }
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
  // An object that names itself as its parent.
  const nlohmann::json selfParent = {{"objects", {{{"id", 1}, {"name", "Loop"}, {"parent", 1}}}}};
  EXPECT_ANY_THROW(host::BuildDocument(selfParent));
  engine.Step();  // nothing of the refused documents is left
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

  // Re-parenting still refuses cycles, an object under itself too.
  EXPECT_THROW(root->transform().SetParent(last), std::invalid_argument);
  EXPECT_THROW(last->transform().SetParent(last), std::invalid_argument);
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

// Numbers in a damaged document that are not what they stand for (ids that
// are not integers, integers a field cannot hold) refuse the document instead
// of converting with undefined results.
TEST(DocumentNumbers, IdsAndIntegerFieldsThatDoNotFitRefuseTheDocument) {
  host::ManualClock clock;
  host::Engine engine(clock);
  auto withNumbers = [](nlohmann::json fields) {
    return nlohmann::json{
        {"objects", {{{"id", 1}, {"name", "N"}, {"components", {{{"type", "DeepNumbers"}, {"fields", fields}}}}}}}};
  };
  const nlohmann::json bad[] = {
      {{"objects", {{{"id", 1.5}, {"name", "A"}}}}},
      {{"objects", {{{"id", 1}, {"name", "A"}}, {{"id", 2}, {"name", "B"}, {"parent", 3.3e115}}}}},
      {{"objects", {{{"id", 1}, {"name", "A"}, {"components", {{{"id", "two"}, {"type", "DeepNumbers"}}}}}}}},
      withNumbers({{"m_target", {{"ref", 1e300}}}}),
      withNumbers({{"m_n", 1e300}}),
      withNumbers({{"m_n", 4294967296}}),
      withNumbers({{"m_n", 18446744073709551615u}}),
      withNumbers({{"m_n", 2.5}}),
      withNumbers({{"m_list", {1, 2.5}}}),
      withNumbers({{"m_list", 7}}),
  };
  for (const auto& doc : bad) {
    SCOPED_TRACE(doc.dump());
    EXPECT_ANY_THROW(host::BuildDocument(doc));
  }
  engine.Step();
  EXPECT_TRUE(engine.objects().empty());

  auto roots = host::BuildDocument(withNumbers(
      {{"m_n", -2147483648LL}, {"m_list", {1, 2147483647, 3.0}}, {"m_f", 1e300}, {"m_target", {{"ref", 1.0}}}}));
  auto* numbers = roots.at(0)->GetComponent<DeepNumbers>();
  ASSERT_NE(numbers, nullptr);
  EXPECT_EQ(numbers->m_n, -2147483647 - 1);
  EXPECT_EQ(numbers->m_list, (std::vector<int>{1, 2147483647, 3}));
  EXPECT_EQ(numbers->m_target.Get(), roots[0]);
}

}  // namespace
