// The bundle cache of the game code's own loader: shared loads, counts,
// the grace period of released bundles, held-back unloads, failed loads and
// the three ways a file is loaded, over bundles built in the Res layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/net/web_request_pump.h"
#include "hybrid/foundation/log/tck.h"
#include "tests/bundles/ab_test_support.h"

namespace ab_load_resource_test {

using ab_test_support::ABResFixture;
namespace fs = std::filesystem;
using hybrid::ABLoadResource;
using BundlePtr = std::shared_ptr<host::AssetBundle>;

// The panel refers to nothing here, so the two bundles are independent and each count comes from
// the requests a test makes itself.
class ABLoadResourceTest : public ABResFixture {
 protected:
  void SetUp() override {
    ABResFixture::SetUp();
    Build({{"ui/login/panel.prefab.json", ab_test_support::HolderPrefab("Panel", {})},
           {"common/words.txt", "words"}},
          {{"ui/login.ab", {"ui/login/**"}}, {"common.ab", {"common/**"}}});
    cache_ = MakeCache();
    // The cache is keyed by the full local path, not by the bundle's name, so requests and lookups
    // must both use this form.
    path_ = Local("ui/login.ab");
  }
  // Requests the path and steps until the callback ran.
  BundlePtr LoadNow(const std::string& path) {
    // A failed load also runs the callback, with null. The flag therefore tells a load that ended
    // without a bundle from one that did not end in time.
    bool done = false;
    BundlePtr got;
    cache_->LoadElement(path, [&](const std::string&, const BundlePtr& b) {
      done = true;
      got = b;
    });
    EXPECT_TRUE(StepUntil([&] { return done; }));
    return got;
  }
  int Count(const std::string& path) const {
    auto c = cache_->GetCache(path);
    return c ? c->GetRef() : -100;
  }

  ABLoadResource* cache_ = nullptr;
  std::string path_;
};

TEST_F(ABLoadResourceTest, RequestsBeforeTheLoadEndsShareOneFileLoadInRequestOrder) {
  std::vector<int> order;
  BundlePtr first, second;
  // Both requests are made before any step, so the second finds the first still pending and joins
  // it instead of opening the file again.
  cache_->LoadElement(path_, [&](const std::string& p, const BundlePtr& b) {
    EXPECT_EQ(p, path_);
    order.push_back(1);
    first = b;
  });
  cache_->LoadElement(path_, [&](const std::string&, const BundlePtr& b) {
    order.push_back(2);
    second = b;
  });
  EXPECT_TRUE(cache_->m_mLoadElement.contains(path_));
  // With the default way of loading, a callback for a bundle not yet in the cache must not run
  // inside the request.
  EXPECT_TRUE(order.empty());
  ASSERT_TRUE(StepUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->bundleName(), "ui/login.ab");
  EXPECT_EQ(cache_->loadsStarted(), 1);
  // The file was loaded once, but each request holds its own reference and needs its own release.
  EXPECT_EQ(Count(path_), 2);
  EXPECT_TRUE(cache_->m_mLoadElement.empty());
  // A request for a bundle in use is served inside the call.
  bool third = false;
  cache_->LoadElement(path_, [&](const std::string&, const BundlePtr& b) { third = b == first; });
  EXPECT_TRUE(third);
  EXPECT_EQ(Count(path_), 3);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(ABLoadResourceTest, ReleasedBundleRequestedWithinItsDelayIsReusedWithoutALoad) {
  const BundlePtr bundle = LoadNow(path_);
  ASSERT_NE(bundle, nullptr);
  // The count falls from 1 to 0, which moves the entry from the bundles in use to the waiting ones
  // with 5 s to go. It is in one of the two maps, not in both.
  cache_->RemoveCacheWithRef(path_, 5);
  EXPECT_EQ(cache_->GetCache(path_), nullptr);
  ASSERT_TRUE(cache_->m_mDestroyCache.contains(path_));
  Step(45);  // 4.5 s
  EXPECT_TRUE(Loaded("ui/login.ab"));
  BundlePtr again;
  // The request takes the bundle back out of the waiting map. It must be the same object, with a
  // count that starts again at 1.
  cache_->LoadElement(path_, [&](const std::string&, const BundlePtr& b) { again = b; });
  EXPECT_EQ(again, bundle);
  EXPECT_EQ(Count(path_), 1);
  EXPECT_FALSE(cache_->m_mDestroyCache.contains(path_));
  EXPECT_EQ(cache_->loadsStarted(), 1);
  // Six more seconds show that the earlier delay was cancelled: had it gone on, its last 0.5 s
  // would have run out here.
  Step(60);
  EXPECT_TRUE(Loaded("ui/login.ab"));

  // Released for good: unloaded once its 5 seconds have passed.
  cache_->RemoveCacheWithRef(path_, 5);
  // 4.8 s have passed here and 5.1 s after the next three steps, which brackets the 5 s limit.
  Step(48);
  EXPECT_TRUE(Loaded("ui/login.ab"));
  Step(3);
  EXPECT_FALSE(Loaded("ui/login.ab"));
  EXPECT_TRUE(cache_->m_mDestroyCache.empty());
  EXPECT_EQ(cache_->GetCache(path_), nullptr);
  // Known no longer: the next request loads the file again.
  EXPECT_NE(LoadNow(path_), nullptr);
  EXPECT_EQ(cache_->loadsStarted(), 2);
}

TEST_F(ABLoadResourceTest, HeldBackUnloadsWaitUntilAllowedAgain) {
  ASSERT_NE(LoadNow(path_), nullptr);
  cache_->CanDestroy(false);
  // With a delay of 0 the bundle is due at the next step, so the 3 s it survives below are owed to
  // CanDestroy(false) alone.
  cache_->RemoveCacheWithRef(path_, 0);
  Step(30);
  EXPECT_TRUE(Loaded("ui/login.ab"));
  EXPECT_TRUE(cache_->m_mDestroyCache.contains(path_));
  // The entry stayed in the waiting map with its time used up, so one step after the permission is
  // enough.
  cache_->CanDestroy(true);
  Step();
  EXPECT_FALSE(Loaded("ui/login.ab"));
  EXPECT_TRUE(cache_->m_mDestroyCache.empty());
}

TEST_F(ABLoadResourceTest, CountsBelowZeroFailTheCheckAndUnknownPathsAreIgnored) {
  ASSERT_NE(LoadNow(path_), nullptr);
  // Lowering the count directly leaves the entry in use at 0, a state RemoveCacheWithRef would not
  // leave behind. The next release would make it -1, which the check refuses before anything
  // changes.
  cache_->GetCache(path_)->DelRef(1);
  EXPECT_THROW(cache_->RemoveCacheWithRef(path_, 5), hybrid::CheckError);
  EXPECT_EQ(Count(path_), 0);  // left as it was, still in use
  // An unknown path has to be tolerated here, since a forced release by one task can remove
  // bundles that another task still releases later.
  EXPECT_NO_THROW(cache_->RemoveCacheWithRef(Local("nothing.ab"), 5));
  EXPECT_THROW(cache_->RemoveCache(Local("nothing.ab"), 5), hybrid::CheckError);
  // RemoveCache does not look at the count: the entry at 0 goes to the waiting map all the same.
  // It is strict about the path instead, which must be in use.
  cache_->RemoveCache(path_, 5);
  EXPECT_THROW(cache_->RemoveCache(path_, 5), hybrid::CheckError);  // waiting, no longer in use

  cache_->AddElementDef(Local("nothing.ab"));
  EXPECT_TRUE(Errored("##AddElementDef = " + Local("nothing.ab")));
}

TEST_F(ABLoadResourceTest, AFileThatCannotBeOpenedGivesNullAndIsLoadedAgainNextTime) {
  const std::string missing = Local("later.ab");
  // The callback still runs, with null, so a caller is not left waiting for a file that is not
  // there.
  EXPECT_EQ(LoadNow(missing), nullptr);
  ASSERT_NE(cache_->GetCache(missing), nullptr);  // the empty entry
  EXPECT_EQ(cache_->GetCache(missing)->m_asset, nullptr);
  // The file appears; the empty entry is dropped and the file loaded.
  fs::copy_file(path_, missing);
  // The failed load may have left errors of its own. Clearing them ties the message checked below
  // to the new request.
  errors_.clear();
  const BundlePtr got = LoadNow(missing);
  EXPECT_TRUE(Errored("LoadElement Error AssetPath = " + missing));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(cache_->loadsStarted(), 2);
  // The reference of the failed request went with the empty entry. Had it been carried over, the
  // count would be 2 and one release would not free the bundle.
  EXPECT_EQ(Count(missing), 1);
}

TEST_F(ABLoadResourceTest, ARequestWithoutCallbackChangesNothing) {
  ASSERT_NE(LoadNow(path_), nullptr);
  // The request is refused before it is counted. A reference taken here would have no owner to
  // give it back, and the release below would stop at 1.
  cache_->LoadElement(path_, nullptr);
  EXPECT_TRUE(Errored("LoadElement Error AssetPath = " + path_));
  EXPECT_EQ(Count(path_), 1);
  cache_->RemoveCacheWithRef(path_, 0);
  Step();
  EXPECT_FALSE(Loaded("ui/login.ab"));  // still tracked, so still unloaded
}

TEST_F(ABLoadResourceTest, SyncLoadServesInsideTheCall) {
  cache_->m_emLoadWay = ABLoadResource::EM_LoadWay::emLoadWay_FileSync;
  BundlePtr got;
  // No step follows: the file is read and the callback run before LoadElement returns, so nothing
  // is ever left pending.
  cache_->LoadElement(path_, [&](const std::string&, const BundlePtr& b) { got = b; });
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(Count(path_), 1);
  EXPECT_TRUE(cache_->m_mLoadElement.empty());
}

TEST_F(ABLoadResourceTest, WebRequestLoadThatFailsLetsALaterRequestTryAgain) {
  cache_->m_emLoadWay = ABLoadResource::EM_LoadWay::emLoadWay_WWW;
  // Web requests need real time as well as frames. Each round waits up to 0.05 s for network
  // activity and then steps once, so 400 rounds give up after about 20 s of waiting.
  auto stepNet = [&](auto done) {
    for (int i = 0; i < 400 && !done(); ++i) {
      host::WebRequestPump::Current().WaitForActivity(0.05);
      Step();
    }
    return done();
  };
  const std::string missing = Local("late.ab");
  int calls = 0;
  BundlePtr got;
  cache_->LoadElement(missing, [&](const std::string&, const BundlePtr& b) {
    ++calls;
    got = b;
  });
  ASSERT_TRUE(stepNet([&] { return calls == 1; }));
  EXPECT_EQ(got, nullptr);
  EXPECT_TRUE(Errored(missing + " : "));
  // The pending entry must go when the load fails. If it stayed, the next request would join a
  // load that has already ended and its callback would not run.
  EXPECT_FALSE(cache_->m_mLoadElement.contains(missing));

  fs::copy_file(path_, missing);
  cache_->LoadElement(missing, [&](const std::string&, const BundlePtr& b) {
    ++calls;
    got = b;
  });
  ASSERT_TRUE(stepNet([&] { return calls == 2; }));
  ASSERT_NE(got, nullptr);
  // The name comes from the bundle's contents, so the copy under another file name still reports
  // the original one.
  EXPECT_EQ(got->bundleName(), "ui/login.ab");
  EXPECT_EQ(Count(missing), 1);
}

TEST_F(ABLoadResourceTest, ClearUnloadsEverythingWithItsLogLines) {
  const BundlePtr login = LoadNow(path_);
  ASSERT_NE(LoadNow(Local("common.ab")), nullptr);
  // This leaves one bundle waiting and one in use, the two states Clear has to deal with. No step
  // follows it, so the unloads happen inside the call and ignore the 5 s.
  cache_->RemoveCacheWithRef(Local("common.ab"), 5);
  auto panel = login->LoadAsset("panel");
  ASSERT_NE(panel, nullptr);
  cache_->Clear();
  EXPECT_TRUE(LoggedLine("cache[ui/login.ab]Unload"));
  EXPECT_FALSE(LoggedLine("cache[common.ab]Unload"));  // it was waiting
  EXPECT_FALSE(Loaded("ui/login.ab"));
  EXPECT_FALSE(Loaded("common.ab"));
  EXPECT_FALSE(host::Object::IsAlive(panel));  // in use: unloaded with its objects
  EXPECT_TRUE(cache_->m_mAssetCache.empty());
  EXPECT_TRUE(cache_->m_mDestroyCache.empty());
}

TEST_F(ABLoadResourceTest, TheCacheAddsItsCompanionsAndIsTheInstance) {
  EXPECT_EQ(ABLoadResource::Inst(), cache_);
  // The companions sit on the same holder object as the cache, so creating the cache is enough to
  // make the other two available.
  EXPECT_NE(holder_->GetComponent<hybrid::ABLoadMgr>(), nullptr);
  EXPECT_NE(holder_->GetComponent<hybrid::ABCreateObject>(), nullptr);
}

TEST(ABToolsTest, AssetPathHashNamesTheBundleFile) {
  struct Case {
    const char* path;
    bool hash;
    std::string expected;
  };
  // The expected names are built with the same hash function, so the table checks which part of
  // the path is hashed and not the hash values.
  const std::string login = std::to_string(hybrid::StringHash("login"));
  // The extension is added where none is given, and backslashes become slashes. With hashing, the
  // folder and extension stay readable and the file name is lowered first: Login and login give
  // the same number.
  const Case cases[] = {
      {"ui/login", false, "ui/login.ab"},          {"ui/login.ab", false, "ui/login.ab"},
      {"login", false, "login.ab"},                {"ui\\login.bytes", false, "ui/login.bytes"},
      {"ui/Login.ab", true, "ui/" + login + ".ab"}, {"login", true, login + ".ab"},
  };
  for (const auto& c : cases) {
    hybrid::ABTools::IsHash = c.hash;
    EXPECT_EQ(hybrid::ABTools::GetAssetPathHash(c.path), c.expected) << c.path;
  }
  // The switch is static and outlives this test, so it is set back for the tests that expect plain
  // names.
  hybrid::ABTools::IsHash = false;
}

}  // namespace ab_load_resource_test
