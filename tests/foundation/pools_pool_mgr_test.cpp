/*
 * These tests cover PoolMgr, the process-wide registry that keeps one ConcurrentPool per type.
 * Get() and GetPool() make a missing pool with default name and capacity, while InitPool()
 * registers one with a chosen name and size and refuses a second for the same type. LogOut()
 * writes one line per pool, which the fixture collects in lines_ for comparison. Since the
 * registry outlives a test, the fixture destroys it before and after each one.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/pools/pool_mgr.h"
#include "tests/foundation/log_test_support.h"

namespace pools_test {

using hybrid::PoolMgr;

class Marker : public hybrid::ObjectPool::RecyclableObject {
 public:
  void Recycle() override { active = false; }
  bool active = false;
};

class Tagged : public hybrid::ObjectPool::RecyclableObject {
 public:
  void Recycle() override {}
};

// Log lines go to a temporary log folder and are captured as they are written.
class PoolMgrTest : public log_test::LogFixture {
 protected:
  void SetUp() override {
    LogFixture::SetUp();
    PoolMgr::Destroy();
    // The handler captures this, so it must not be called once the fixture is gone. The vector has
    // no lock; the tests log from the main thread only.
    hybrid::TCFC::m_dgOnLog = [this](const std::string& line) { lines_.push_back(line); };
  }
  void TearDown() override {
    PoolMgr::Destroy();
    LogFixture::TearDown();
  }
  std::vector<std::string> lines_;
};

TEST_F(PoolMgrTest, FirstGetMakesPoolOfTenAndLogOutReportsIt) {
  auto m = PoolMgr::Inst().Get<Marker>();
  ASSERT_NE(m, nullptr);
  auto& pool = PoolMgr::Inst().GetPool<Marker>();
  EXPECT_EQ(pool.Name(), "pools_test::Marker");
  EXPECT_EQ(pool.AvailableCount(), 10);
  EXPECT_EQ(pool.InUseCount(), 1);
  PoolMgr::Inst().LogOut();
  ASSERT_EQ(lines_.size(), 1u);
  // FreeCount is the slot count, not the number of free instances: it stays 10 with one instance
  // out and nine left.
  EXPECT_EQ(lines_[0], "[pools_test::Marker] New FreeCount:10 UseCount:1");

  m->Dispose();
  EXPECT_EQ(PoolMgr::Inst().Get<Marker>(), m);  // the same object comes back
}

TEST_F(PoolMgrTest, InitPoolNamesAndRegistersOnce) {
  auto& pool = PoolMgr::Inst().InitPool<Tagged>("tagged", 3);
  EXPECT_EQ(pool.Name(), "tagged");
  EXPECT_EQ(pool.AvailableCount(), 3);
  EXPECT_EQ(&PoolMgr::Inst().GetPool<Tagged>(), &pool);
  EXPECT_THROW(PoolMgr::Inst().InitPool<Tagged>("again", 1), std::invalid_argument);
  EXPECT_EQ(&PoolMgr::Inst().GetPool<Tagged>(), &pool);
  EXPECT_EQ(PoolMgr::Inst().InitPool<Marker>("", 0).Name(), "pools_test::Marker");

  PoolMgr::Inst().LogOut();  // registration order
  ASSERT_EQ(lines_.size(), 2u);
  // The line carries the type's name even though this pool was given the name "tagged".
  EXPECT_EQ(lines_[0], "[pools_test::Tagged] New FreeCount:3 UseCount:0");
  EXPECT_EQ(lines_[1], "[pools_test::Marker] New FreeCount:0 UseCount:0");
}

TEST_F(PoolMgrTest, DestroyStartsAfresh) {
  PoolMgr::Inst().InitPool<Tagged>("tagged", 1);
  PoolMgr::Inst().InitPool();
  PoolMgr::Inst().FInitPool();
  PoolMgr::Destroy();
  // GetPool() makes a new pool here: neither the chosen name nor the capacity of 1 survives
  // Destroy().
  EXPECT_EQ(PoolMgr::Inst().GetPool<Tagged>().Name(), "pools_test::Tagged");
  EXPECT_EQ(PoolMgr::Inst().GetPool<Tagged>().AvailableCount(), PoolMgr::conDefaultCap);
}

TEST_F(PoolMgrTest, ThreadsRacingForTheFirstPoolShareOne) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([] {
      // The temporary pointer lives to the end of the full expression, so the object stays alive
      // while Dispose() returns it.
      for (int i = 0; i < 300; ++i) PoolMgr::Inst().Get<Marker>()->Dispose();
    });
  }
  for (auto& th : threads) th.join();
  auto& pool = PoolMgr::Inst().GetPool<Marker>();
  EXPECT_EQ(pool.InUseCount(), 0);
  EXPECT_GE(pool.AvailableCount(), PoolMgr::conDefaultCap);
  PoolMgr::Inst().LogOut();
  // One line means one registered pool: had two threads each registered their own, LogOut() would
  // report both.
  EXPECT_EQ(lines_.size(), 1u);
}

}  // namespace pools_test
