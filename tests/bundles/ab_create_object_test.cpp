// Copies of object templates from the game code's own bundles: counted per
// template, keeping the template's bundles in use until the last copy is
// destroyed, and the once-a-second sweep of templates without copies.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/assets/asset.h"
#include "hybrid/bundles/ab_create_object.h"
#include "hybrid/bundles/ab_load_mgr.h"
#include "hybrid/bundles/ab_manifest.h"
#include "tests/bundles/ab_test_support.h"

namespace ab_create_object_test {

using ab_test_support::ABResFixture;
using hybrid::ABLoadTask;
using BundlePtr = std::shared_ptr<host::AssetBundle>;

// The panel and the text it refers to lie in two bundles, so the tests can watch the count of the
// template's own bundle apart from that of a dependency.
class ABCreateObjectTest : public ABResFixture {
 protected:
  void SetUp() override {
    ABResFixture::SetUp();
    Build({{"ui/login/panel.prefab.json", ab_test_support::HolderPrefab("Panel", {"common/words.txt"})},
           {"common/words.txt", "words"}},
          {{"ui/login.ab", {"ui/login/**"}}, {"common.ab", {"common/**"}}});
    cache_ = MakeCache();
    mgr_ = hybrid::ABLoadMgr::Inst();
    create_ = hybrid::ABCreateObject::Inst();
    // The tests count common.ab, which a task reaches through the manifest, so the manifest has to
    // be initialised before the first Register.
    ABLoadTask::_Manifest =
        std::make_shared<hybrid::ABManifest>(hybrid::CResPath::GetAssetBundle_LocalPath("Res/Res.manifest"));
    ASSERT_TRUE(StepUntil([] { return ABLoadTask::_Manifest->IsInit(); }));
  }
  // Loads the template's task, files it in the object cache and registers
  // the template, as the game code does.
  std::shared_ptr<host::Object> Register(const std::string& path) {
    // The cache entry and the template definition must use the same path: when the last copy goes,
    // that path leads from the definition to the task whose bundles are released.
    auto task = std::make_shared<ABLoadTask>();
    bool done = false;
    task->Proc_53(path, host::Prefab::StaticType(), [&](const std::string&, const BundlePtr&) { done = true; });
    // ASSERT_TRUE cannot be used here, because it returns without a value and this method returns
    // the template.
    EXPECT_TRUE(StepUntil([&] { return done; }));
    mgr_->m_dicObjCache[path] = task;
    auto tpl = task->GetTgtAsset();
    create_->InitObjectDef(path, tpl);
    return tpl;
  }
  int Count(const std::string& name) const {
    // A bundle that waits for its unload is no longer found by GetCache, so it gives -100 just
    // like an unknown one. No expected count can be mistaken for it.
    auto c = cache_->GetCache(Local(name));
    return c ? c->GetRef() : -100;
  }
  bool Waiting(const std::string& name) const { return cache_->m_mDestroyCache.contains(Local(name)); }

  hybrid::ABLoadResource* cache_ = nullptr;
  hybrid::ABLoadMgr* mgr_ = nullptr;
  hybrid::ABCreateObject* create_ = nullptr;
};

TEST_F(ABCreateObjectTest, CopiesKeepTheTemplatesBundlesUntilTheLastOneIsDestroyed) {
  auto tpl = Register("ui/login/panel");
  ASSERT_NE(tpl, nullptr);
  auto one = create_->InstanceObject(tpl, false);
  auto two = create_->InstanceObject(tpl, false);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(one->Name(), "Panel");
  // Copies are counted on the template, not on the bundles: two copies make 2 here, while
  // ui/login.ab keeps the single reference of the template's task.
  EXPECT_EQ(create_->m_dicObjectDef["ui/login/panel"]->GetRef(), 2);
  // A step is 0.1 s, so 30 steps cover about three sweeps, and none of them may drop a template
  // that still has copies.
  Step(30);  // sweeps come and go
  EXPECT_EQ(Count("ui/login.ab"), 1);
  create_->DestroyInistance(one);
  // Six seconds are longer than the 5 s a released bundle waits, so a release made too early would
  // show as an unloaded bundle below.
  Step(60);
  EXPECT_EQ(Count("ui/login.ab"), 1);
  EXPECT_EQ(Count("common.ab"), 1);
  EXPECT_TRUE(Loaded("ui/login.ab"));
  // The template count goes from 1 to 0 inside this call. The checks that follow run without a
  // step, so they prove that the sweep is not needed for this release.
  create_->DestroyInistance(two);
  EXPECT_FALSE(create_->m_dicObjectDef.contains("ui/login/panel"));
  EXPECT_TRUE(mgr_->m_dicObjCache.empty());
  EXPECT_TRUE(Waiting("ui/login.ab"));
  EXPECT_TRUE(Waiting("common.ab"));
  EXPECT_TRUE(create_->m_dicInsObject.empty());
  // 5.1 s, one step past the delay of 5 s.
  Step(51);
  EXPECT_FALSE(Loaded("ui/login.ab"));
  EXPECT_FALSE(Loaded("common.ab"));
  // The test still holds the pointer, so this asks whether the host object was destroyed, not
  // whether its memory is gone.
  EXPECT_FALSE(host::Object::IsAlive(two));
  // The streamed part is evaluated on failure alone, so front() is not called on an empty list.
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(ABCreateObjectTest, ACopyHoldingDependencyReferencesGivesThemBackAtOnce) {
  auto tpl = Register("ui/login/panel");
  auto plain = create_->InstanceObject(tpl, false);
  auto holding = create_->InstanceObject(tpl, true);
  // One reference comes from the template's task and one from the copy made with true. The plain
  // copy adds none.
  EXPECT_EQ(Count("common.ab"), 2);
  create_->DestroyInistance(holding);
  EXPECT_EQ(Count("common.ab"), 1);
  EXPECT_EQ(Count("ui/login.ab"), 1);
  // The plain copy still counts on the template, so the definition has to outlive the holding
  // copy.
  EXPECT_TRUE(create_->m_dicObjectDef.contains("ui/login/panel"));
}

TEST_F(ABCreateObjectTest, TheLastCopyHoldingDependencyReferencesReleasesTheTemplatesTask) {
  auto tpl = Register("ui/login/panel");
  auto holding = create_->InstanceObject(tpl, true);
  EXPECT_EQ(Count("common.ab"), 2);
  // Both references to common.ab go in this call, the copy's own and the one of the task, so the
  // count falls from 2 to 0 and the bundle starts to wait at once.
  create_->DestroyInistance(holding);
  EXPECT_TRUE(mgr_->m_dicObjCache.empty());
  EXPECT_TRUE(Waiting("ui/login.ab"));
  EXPECT_TRUE(Waiting("common.ab"));
  Step(51);
  EXPECT_FALSE(Loaded("ui/login.ab"));
  EXPECT_FALSE(Loaded("common.ab"));
}

TEST_F(ABCreateObjectTest, ATemplateWithoutCopiesIsReleasedByTheSweep) {
  Register("ui/login/panel");
  // 0.8 s is less than the sweep's interval, so a template just registered gets time for its first
  // copy.
  Step(8);
  EXPECT_TRUE(create_->m_dicObjectDef.contains("ui/login/panel"));
  Step(4);  // a little over a second after the first frame
  EXPECT_FALSE(create_->m_dicObjectDef.contains("ui/login/panel"));
  EXPECT_TRUE(create_->m_dicInsObject.empty());
  EXPECT_TRUE(mgr_->m_dicObjCache.empty());
  EXPECT_TRUE(Waiting("ui/login.ab"));
}

TEST_F(ABCreateObjectTest, UnregisteredObjectsAreCopiedAndDestroyedPlainly) {
  auto loose = host::GameObject::Create("Loose");
  // The flag asks for dependency references, but an object without a definition has none to take,
  // so the call must still give an ordinary copy.
  auto copy = create_->InstanceObject(loose, true);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Name(), "Loose");
  create_->DestroyInistance(copy);
  Step();
  EXPECT_FALSE(host::Object::IsAlive(copy));
  EXPECT_TRUE(errors_.empty());
  create_->DestroyInistance(nullptr);
  EXPECT_TRUE(Errored("DestroyInistance Destroy Object is null !!"));

  EXPECT_EQ(create_->AddObjectChild(nullptr, loose, false), nullptr);
  EXPECT_TRUE(Errored("AddObjectChild Error !!"));
  auto child = create_->AddObjectChild(loose, loose, false);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->Name(), "Loose");

  create_->InitObjectDef("x", nullptr);
  EXPECT_TRUE(Errored("###### InitObjectDef _OrgObject == null _szAssetPath = x"));
  create_->InitObjectDef("x", loose);
  // The second registration under a path already in use is reported as an error.
  create_->InitObjectDef("x", loose);
  EXPECT_TRUE(Errored("InitObjectDef Error _szAssetPath = x"));
  // Registered without a task: the object-cache operations report the path.
  auto counted = create_->InstanceObject(loose, true);
  // Register would have filed a task under the path. Without one the lookup for the copy's
  // dependency references fails, yet the copy is made and counted, so destroying it takes the
  // count from 1 to 0 and removes the definition.
  EXPECT_TRUE(Errored("RemoveOrgCache Error szAssetPath = x"));
  create_->DestroyInistance(counted);
  EXPECT_FALSE(create_->m_dicObjectDef.contains("x"));
}

}  // namespace ab_create_object_test
