/*
 * Exercises three ways of keeping one shared object per class: a resettable singleton with set-up
 * and teardown hooks, one that also enters itself in a process-wide list, and a lazily built one
 * without hooks here. The hooks append to one shared log, so call order is checked by comparing
 * the whole vector. Instances and the list are static and outlive a test, so both fixtures free
 * leftovers first and clear the log last, before the test body runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hybrid/foundation/singletons/inst_accessors.h"
#include "hybrid/foundation/singletons/logic_singleton.h"
#include "hybrid/foundation/singletons/singleton.h"

namespace {

std::vector<std::string> g_plainCalls;

class Counted : public hybrid::Singleton<Counted> {
 public:
  // Each construction takes the next number, so two objects can be told apart even when the
  // allocator gives the second one the address of the first.
  int serial = ++s_made;
  static inline int s_made = 0;

 protected:
  void Initialize() override { g_plainCalls.push_back("Init" + std::to_string(serial)); }
  void UnInitialize() override { g_plainCalls.push_back("UnInit" + std::to_string(serial)); }
};

class SingletonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_plainCalls.clear();
    // Destroying a leftover instance logs its own UnInit entry, so the log is cleared again
    // afterwards; otherwise that entry would appear in front of the sequence a test expects.
    Counted::Destroy();
    g_plainCalls.clear();
  }
  void TearDown() override { Counted::Destroy(); }
};

TEST_F(SingletonTest, SameObjectInitialisedOnce) {
  EXPECT_FALSE(Counted::HasInstance());
  Counted* a = Counted::Instance();
  Counted* b = Counted::Instance();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, Counted::Create());
  EXPECT_TRUE(Counted::Inited());
  // One entry after three requests shows that only the first one initialised the object. The
  // number is read from the object because it depends on how many were built by earlier tests.
  EXPECT_EQ(g_plainCalls, (std::vector<std::string>{"Init" + std::to_string(a->serial)}));
}

TEST_F(SingletonTest, DestroyThenFreshInstanceInitialisedAgain) {
  const int first = Counted::Instance()->serial;
  Counted::Destroy();
  EXPECT_FALSE(Counted::HasInstance());
  EXPECT_FALSE(Counted::Inited());
  const int second = Counted::Instance()->serial;
  // Serials are compared instead of pointers, since the first object is gone and its memory may
  // have been reused for the second.
  EXPECT_NE(first, second);
  EXPECT_TRUE(Counted::Inited());
  EXPECT_EQ(g_plainCalls, (std::vector<std::string>{"Init" + std::to_string(first), "UnInit" + std::to_string(first),
                                               "Init" + std::to_string(second)}));
}

TEST_F(SingletonTest, DestroyWithoutInstanceDoesNothing) {
  Counted::Destroy();
  Counted::Destroy();
  EXPECT_TRUE(g_plainCalls.empty());
  EXPECT_FALSE(Counted::HasInstance());
}

TEST_F(SingletonTest, InstancePtrOutlivesRelease) {
  auto held = Counted::InstancePtr();
  Counted::Destroy();
  EXPECT_FALSE(Counted::HasInstance());
  EXPECT_GT(held->serial, 0);  // still a valid object for the holder
  // The held pointer keeps the old object allocated, so the new one cannot share its address and
  // comparing pointers is reliable here.
  EXPECT_NE(Counted::Instance(), held.get());
}

// ---- CLogicSingleton / CAutoSingleton ----------------------------------

template <int N>
class Logic : public hybrid::CLogicSingleton<Logic<N>> {
 protected:
  void PreInit() override { g_plainCalls.push_back("PreInit" + std::to_string(N)); }
  void PreDestroy() override { g_plainCalls.push_back("PreDestroy" + std::to_string(N)); }
};

class LogicSingletonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hybrid::CAutoSingleton::AutoFree();
    g_plainCalls.clear();
  }
  void TearDown() override { hybrid::CAutoSingleton::AutoFree(); }
  // Counts the list entries that point at the given address. A count, unlike a flag, also reveals
  // a double registration. The match relies on the list's pointer and the derived pointer having
  // the same address.
  static size_t Registered(const void* p) {
    size_t n = 0;
    for (auto& s : hybrid::CAutoSingleton::s_AutoIns())
      if (static_cast<const void*>(s.get()) == p) ++n;
    return n;
  }
};

TEST_F(LogicSingletonTest, InstRegistersOnceAndRunsPreInitOnce) {
  auto* a = Logic<1>::Inst();
  EXPECT_EQ(a, Logic<1>::Inst());
  EXPECT_EQ(g_plainCalls, (std::vector<std::string>{"PreInit1"}));
  EXPECT_EQ(hybrid::CAutoSingleton::s_AutoIns().size(), 1u);
  EXPECT_EQ(Registered(a), 1u);
}

TEST_F(LogicSingletonTest, AutoFreeReleasesAllInCreationOrderAndEmptiesList) {
  // Created as 2, 1, 3 so that release in creation order cannot be mistaken for release in numeric
  // order or in reverse.
  Logic<2>::Inst();
  Logic<1>::Inst();
  Logic<3>::Inst();
  g_plainCalls.clear();
  hybrid::CAutoSingleton::AutoFree();
  EXPECT_EQ(g_plainCalls, (std::vector<std::string>{"PreDestroy2", "PreDestroy1", "PreDestroy3"}));
  EXPECT_TRUE(hybrid::CAutoSingleton::s_AutoIns().empty());
  EXPECT_FALSE(Logic<1>::HasInst());
  g_plainCalls.clear();
  Logic<1>::Inst();
  EXPECT_EQ(g_plainCalls, (std::vector<std::string>{"PreInit1"}));
  EXPECT_EQ(hybrid::CAutoSingleton::s_AutoIns().size(), 1u);
}

TEST_F(LogicSingletonTest, DestroyInsKeepsEntryDestroyInsOutRemovesIt) {
  auto* a = Logic<1>::Inst();
  auto* b = Logic<2>::Inst();
  a->DestroyIns();
  EXPECT_FALSE(Logic<1>::HasInst());
  EXPECT_EQ(Registered(a), 1u);  // still listed, and kept alive by the list
  b->DestroyInsOut();
  EXPECT_FALSE(Logic<2>::HasInst());
  EXPECT_EQ(hybrid::CAutoSingleton::s_AutoIns().size(), 1u);
  // The next read makes a new object and registers it.
  auto* a2 = Logic<1>::Inst();
  // The list still owns the first object, so its address cannot have been reused and the pointers
  // must differ.
  EXPECT_NE(a2, a);
  EXPECT_EQ(hybrid::CAutoSingleton::s_AutoIns().size(), 2u);
  g_plainCalls.clear();
  // AutoFree still reaches the released-but-listed object.
  hybrid::CAutoSingleton::AutoFree();
  // Both entries come from the same class, hence the equal text: one for the released object that
  // stayed listed, one for its replacement.
  EXPECT_EQ(g_plainCalls, (std::vector<std::string>{"PreDestroy1", "PreDestroy1"}));
}

// A release that makes another logic singleton: the new one stays registered.
class Maker : public hybrid::CLogicSingleton<Maker> {
 protected:
  void PreDestroy() override { Logic<7>::Inst(); }
};

// AutoFree runs Maker's PreDestroy, which builds Logic<7> while the release is still under way.
// TearDown then frees that newcomer, so the next test starts with an empty list.
TEST_F(LogicSingletonTest, SingletonMadeDuringAutoFreeStaysRegistered) {
  Maker::Inst();
  hybrid::CAutoSingleton::AutoFree();
  ASSERT_EQ(hybrid::CAutoSingleton::s_AutoIns().size(), 1u);
  EXPECT_TRUE(Logic<7>::HasInst());
  EXPECT_FALSE(Maker::HasInst());
}

// ---- LazyInst ------------------------------------------------------------

class Service : public hybrid::LazyInst<Service> {
 public:
  int serial = ++s_made;
  static inline int s_made = 0;
  static void Release() { ResetInst(); }
};

TEST(LazyInstTest, FirstReadConstructsLaterReadsShare) {
  // No fixture resets this type, so the test releases the instance itself at both ends and still
  // holds when it is repeated in one process.
  Service::Release();
  EXPECT_FALSE(Service::HasInst());
  auto* a = Service::Inst();
  EXPECT_EQ(a, Service::Inst());
  // Copied before the release, because the pointer may no longer be valid afterwards.
  const int first = a->serial;
  Service::Release();
  EXPECT_FALSE(Service::HasInst());
  EXPECT_NE(Service::Inst()->serial, first);
  Service::Release();
}

}  // namespace
