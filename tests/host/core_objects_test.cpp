/*
 * Exercises the object model through a running engine: type lookup, copying of hierarchies,
 * building from JSON documents, messages posted from another thread, destruction during an update,
 * and transforms. Small component types declared here supply what the tests need, such as
 * serialisable fields and a message handler. The fixture gives each test a fresh engine on a
 * manual clock, and work that is deferred shows up after a Step.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "host/core/engine.h"
#include "host/platform/log.h"
#include "host/scene/document.h"

namespace {

class Linker : public host::Component {
  HOST_COMPONENT(Linker, host::Component)
 public:
  int count = 0;
  std::string label;
  host::WeakRef<host::GameObject> target;
  host::WeakRef<host::Component> peer;
  // Pairs each field with its name. Document fields such as "count" are matched against these
  // names, and the copying test relies on the same four members arriving in the clone.
  void Fields(host::FieldVisitor& f) override {
    f("count", count);
    f("label", label);
    f("target", target);
    f("peer", peer);
  }
};

class Base : public host::Component {
  HOST_COMPONENT(Base, host::Component)
};
class Derived : public Base {
  HOST_COMPONENT(Derived, Base)
};

class Listener : public host::Component {
  HOST_COMPONENT(Listener, host::Component)
 public:
  std::vector<std::string> got;
  void Awake() override {
    OnMessage("OnInitCallBack", [this](const std::string& t) { got.push_back(t); });
  }
};

class SelfDestroyer : public host::Component {
  HOST_COMPONENT(SelfDestroyer, host::Component)
 public:
  // Destroys the component while its own Update is still on the stack, so the engine has to keep
  // the object valid until this call returns.
  void Update() override { host::DestroyImmediate(this); }
};

class ObjectsTest : public ::testing::Test {
 protected:
  host::ManualClock clock;
  host::Engine engine{clock};
};

TEST_F(ObjectsTest, TypeDescriptorsAnswerThisTypeOrDerived) {
  auto go = host::GameObject::Create("g");
  go->AddComponent<Derived>();
  EXPECT_NE(go->GetComponent<Base>(), nullptr);
  EXPECT_NE(go->GetComponent<Derived>(), nullptr);
  EXPECT_EQ(go->GetComponent<Linker>(), nullptr);
  EXPECT_TRUE(Derived::StaticType().IsA(host::Component::StaticType()));
  EXPECT_FALSE(Base::StaticType().IsA(Derived::StaticType()));
  // Creation by name finds a type declared with HOST_COMPONENT; an unknown name gives null instead
  // of throwing, unlike an unknown type in a document.
  EXPECT_NE(go->AddComponent("Linker"), nullptr);
  EXPECT_EQ(go->AddComponent("NoSuchType"), nullptr);
  EXPECT_NE(engine.FindObjectOfType<Base>(), nullptr);
}

TEST_F(ObjectsTest, InstantiateCopiesHierarchyAndRemapsInternalReferences) {
  auto outside = host::GameObject::Create("outside");
  auto root = host::GameObject::Create("Root (1)");
  auto child = host::GameObject::Create("child", root.get());
  child->transform().localPosition = {1, 2, 3};
  auto* l = root->AddComponent<Linker>();
  l->count = 7;
  l->label = "x";
  // The root points into its own hierarchy through target and peer, while the child points outside
  // it. The two kinds have to come out differently: inner references move to the copies, the outer
  // one still names the original object.
  l->target = child;
  auto* childLinker = child->AddComponent<Linker>();
  childLinker->target = outside;
  l->peer = std::static_pointer_cast<host::Component>(childLinker->shared_from_this());

  auto copy = host::Instantiate(*root);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->Name(), "Root (1)");
  ASSERT_EQ(copy->transform().childCount(), 1);
  host::GameObject* copyChild = copy->transform().GetChild(0);
  EXPECT_NE(copyChild, child.get());
  EXPECT_EQ(copyChild->transform().localPosition, (host::Vector3{1, 2, 3}));
  auto* cl = copy->GetComponent<Linker>();
  EXPECT_EQ(cl->count, 7);
  EXPECT_EQ(cl->label, "x");
  EXPECT_EQ(cl->target.Get().get(), copyChild);
  EXPECT_EQ(cl->peer.Get().get(), copyChild->GetComponent<Linker>());
  EXPECT_EQ(copyChild->GetComponent<Linker>()->target.Get(), outside);  // outside stays outside
  cl->count = 9;
  EXPECT_EQ(l->count, 7);  // independent
}

TEST_F(ObjectsTest, DocumentWithUnknownTypeBuildsNothing) {
  nlohmann::json doc = {{"objects", {{{"id", 1}, {"name", "a"}, {"components", {{{"type", "Nope"}}}}}}}};
  size_t before = engine.objects().size();
  EXPECT_THROW(host::BuildDocument(doc), host::DocumentError);
  // A frame is run before counting, so that objects whose removal waits for the frame's end could
  // not be mistaken for leftovers.
  engine.Step();
  EXPECT_EQ(engine.objects().size(), before);
}

TEST_F(ObjectsTest, DocumentsWithValuesOfTheWrongFormAreRefusedAsDocumentsAndBuildNothing) {
  // Each text is valid JSON with a wrong shape or value. In the ninth, object 1 is well formed and
  // the bad "count" sits in its child, so a builder that stopped halfway would leave object 1
  // behind.
  const char* cases[] = {
      R"({})",
      R"({"objects": 5})",
      R"([1, 2])",
      R"({"objects": [5]})",
      R"({"objects": [{"name": 7}]})",
      R"({"objects": [{"name": "a", "position": "here"}]})",
      R"({"objects": [{"name": "a", "components": [{"id": 2}]}]})",
      R"({"objects": [{"name": "a", "components": [{"type": 5}]}]})",
      R"({"objects": [{"id": 1, "name": "a"}, {"name": "b", "parent": 1,
                      "components": [{"type": "Linker", "fields": {"count": "seven"}}]}]})",
      R"({"objects": [{"name": "a", "components": [{"type": "Linker", "fields": {"count": 1.5}}]}]})",
  };
  auto parent = host::GameObject::Create("Parent");
  const size_t before = engine.objects().size();
  for (const char* text : cases) {
    // Parsing stays outside the expectation, so the DocumentError has to come from BuildDocument
    // and not from a syntax error.
    const auto doc = nlohmann::json::parse(text);
    EXPECT_THROW(host::BuildDocument(doc), host::DocumentError) << text;
    EXPECT_THROW(host::BuildDocument(doc, parent.get()), host::DocumentError) << text;
    engine.Step();
    EXPECT_EQ(engine.objects().size(), before) << text;
    EXPECT_EQ(parent->transform().childCount(), 0) << text;
  }
}

TEST_F(ObjectsTest, MessagesFromOtherThreadsArriveNextFrameInPostingOrder) {
  auto go = host::GameObject::Create("SDKReceiver");
  auto* l = go->AddComponent<Listener>();
  std::thread t([&] {
    for (int i = 0; i < 50; ++i) engine.SendMessage("SDKReceiver", "OnInitCallBack", std::to_string(i));
  });
  t.join();
  // The join guarantees that all 50 messages are posted, so an empty list here proves that posting
  // does not call the handler; delivery waits for the Step on this thread.
  EXPECT_TRUE(l->got.empty());
  engine.Step();
  ASSERT_EQ(l->got.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(l->got[i], std::to_string(i));
  EXPECT_TRUE(engine.IsMainThread());
}

TEST_F(ObjectsTest, ImmediateDestroyOfAComponentFromItsOwnUpdateIsSafe) {
  auto go = host::GameObject::Create("g");
  go->AddComponent<SelfDestroyer>();
  // The second frame proves that the update loop still works after the component has gone.
  engine.StepFrames(2);
  EXPECT_EQ(go->GetComponent<SelfDestroyer>(), nullptr);
  EXPECT_TRUE(go->components().empty());
}

TEST_F(ObjectsTest, WorldMatrixFollowsParents) {
  auto a = host::GameObject::Create("a");
  auto b = host::GameObject::Create("b", a.get());
  a->transform().localPosition = {10, 0, 0};
  a->transform().localScale = {2, 2, 2};
  b->transform().localPosition = {1, 1, 0};
  auto p = b->transform().position();
  // The parent's scale applies to the child's local offset before the parent's position is added:
  // x = 10 + 2 * 1 = 12 and y = 0 + 2 * 1 = 2.
  EXPECT_FLOAT_EQ(p.x, 12);
  EXPECT_FLOAT_EQ(p.y, 2);
  // b is already a child of a, so this would close a cycle. The lookup on the next line shows that
  // the refused call left the hierarchy as it was.
  EXPECT_THROW(a->transform().SetParent(b.get()), std::invalid_argument);
  EXPECT_EQ(a->transform().Find("b"), b.get());
}

}  // namespace
