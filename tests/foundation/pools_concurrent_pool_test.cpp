/*
 * These tests pin down the counting and ownership rules of ConcurrentPool through a Sample type
 * that counts its own callbacks. AvailableCount() is the length of the slot list, m_nCursor() the
 * number of slots that hold a free instance, and Count() adds the slots to the instances in use.
 * Acquire() empties the highest filled slot or makes an instance, and Release() or the instance's
 * own Dispose() fills the lowest empty slot or appends one. The later tests cover refused returns,
 * disposal and lifetime of the pool, the untyped IRecycler view and concurrent use.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "hybrid/foundation/pools/concurrent_pool.h"
#include "hybrid/foundation/pools/recyclable.h"

namespace pools_test {

using hybrid::ObjectPool::ConcurrentPool;
using hybrid::ObjectPool::IRecyclable;
using hybrid::ObjectPool::IRecycler;
using hybrid::ObjectPool::RecyclableObject;

class Sample : public RecyclableObject {
 public:
  using RecyclableObject::Dispose;
  void Recycle() override { ++recycled; }
  void OnAcquire() override {
    // The base handler still has to run, because this override replaces it and the pooled object's
    // acquire handling lives there.
    RecyclableObject::OnAcquire();
    ++acquired;
  }
  int recycled = 0;
  int acquired = 0;
  int disposedDirectly = 0;
  // Raised by the thread that holds the instance; atomic because two threads would touch it at
  // once if the pool ever handed the instance out twice.
  std::atomic<bool> busy{false};

 protected:
  // Reached when Dispose() finds no pool return to make, so the counter tells self-disposal apart
  // from a return. Declaring this overload would hide the no-argument Dispose(), which is why the
  // class has the using-declaration.
  void Dispose(bool disposing) override {
    if (disposing) ++disposedDirectly;
  }
};

class Other : public RecyclableObject {
 public:
  void Recycle() override {}
};

TEST(ConcurrentPool, PrefillsAndCounts) {
  ConcurrentPool<Sample> pool("samples", nullptr, 3);
  EXPECT_EQ(pool.Name(), "samples");
  EXPECT_EQ(pool.ToString(), "samples");
  EXPECT_EQ(pool.AvailableCount(), 3);
  EXPECT_EQ(pool.InUseCount(), 0);
  EXPECT_EQ(pool.Count(), 3);
  EXPECT_EQ(pool.m_nCursor(), 3);
  EXPECT_FALSE(pool.IsEmpty());
  for (auto& s : pool.Instances()) EXPECT_TRUE(s->IsPooled());

  auto a = pool.Acquire();
  EXPECT_EQ(a->acquired, 1);
  EXPECT_TRUE(a->ObjectAcquired());
  EXPECT_EQ(pool.InUseCount(), 1);
  EXPECT_EQ(pool.AvailableCount(), 3);  // the emptied slot still counts
  // 3 slots + 1 in use = 4, although only three instances exist: the emptied slot and the instance
  // that left it are both counted.
  EXPECT_EQ(pool.Count(), 4);
  EXPECT_EQ(pool.m_nCursor(), 2);
  EXPECT_EQ(pool.Instances()[2], nullptr);
}

TEST(ConcurrentPool, ReleasedInstanceIsHandedOutAgain) {
  ConcurrentPool<Sample> pool("samples", nullptr, 1);
  auto a = pool.Acquire();
  Sample* raw = a.get();
  pool.Release(a);
  EXPECT_EQ(a->recycled, 1);
  EXPECT_EQ(pool.InUseCount(), 0);
  auto b = pool.Acquire();
  EXPECT_EQ(b.get(), raw);
  EXPECT_EQ(b->acquired, 2);
}

TEST(ConcurrentPool, SlotListOnlyGrowsAndReusesEmptiedSlots) {
  ConcurrentPool<Sample> pool("samples", nullptr, 2);
  std::vector<std::shared_ptr<Sample>> out;
  // The first two calls empty slots 1 and 0. The other three make instances without adding slots,
  // so the list still has length 2 and the cursor is 0.
  for (int i = 0; i < 5; ++i) out.push_back(pool.Acquire());  // 3 made on demand
  EXPECT_EQ(pool.AvailableCount(), 2);
  EXPECT_EQ(pool.m_nCursor(), 0);
  // IsEmpty() asks about slots, not free instances: two slots remain, though both hold null.
  EXPECT_TRUE(pool.IsEmpty() == false);
  pool.Release(out[0]);
  EXPECT_EQ(pool.AvailableCount(), 2);  // slot 0 reused
  EXPECT_EQ(pool.Instances()[0], out[0]);
  // out[1] fills slot 1, the last empty one, and the other three are appended, which takes the
  // list from 2 to 5.
  for (int i = 1; i < 5; ++i) pool.Release(out[i]);
  EXPECT_EQ(pool.AvailableCount(), 5);
  EXPECT_EQ(pool.m_nCursor(), 5);
  EXPECT_EQ(pool.InUseCount(), 0);
  std::set<Sample*> distinct;
  for (auto& s : pool.Instances()) distinct.insert(s.get());
  // A set drops repeated pointers, so five entries prove that no instance sits in two slots.
  EXPECT_EQ(distinct.size(), 5u);
}

TEST(ConcurrentPool, DisposeReturnsOnceAfterOneAcquire) {
  ConcurrentPool<Sample> pool("samples", nullptr, 0);
  auto s = pool.Acquire();
  s->Dispose();
  EXPECT_FALSE(s->ObjectAcquired());
  EXPECT_EQ(s->recycled, 1);
  EXPECT_EQ(pool.InUseCount(), 0);
  EXPECT_EQ(pool.m_nCursor(), 1);
  // The first Dispose() was turned into a return to the pool, so Dispose(bool) did not run; the
  // second one below does reach it.
  EXPECT_EQ(s->disposedDirectly, 0);

  s->Dispose();  // not acquired any more: no second return
  EXPECT_EQ(s->recycled, 1);
  EXPECT_EQ(pool.InUseCount(), 0);
  EXPECT_EQ(pool.m_nCursor(), 1);
  EXPECT_EQ(pool.AvailableCount(), 1);
  EXPECT_EQ(s->disposedDirectly, 1);
  EXPECT_FALSE(s->TryRelease());
}

// However an instance is given back, it comes back once per Acquire: two
// later Acquires never get the same object, and the in-use count never drops
// below the instances really out.
TEST(ConcurrentPool, AnInstanceReturnsOnceHoweverItIsGivenBack) {
  // Each row pairs a label for the failure trace with a double return. The lambdas capture
  // nothing, which lets them convert to plain function pointers.
  const std::vector<std::pair<const char*, void (*)(ConcurrentPool<Sample>&, const std::shared_ptr<Sample>&)>>
      twice = {
          {"Release then Dispose", [](ConcurrentPool<Sample>& p, const std::shared_ptr<Sample>& s) {
             p.Release(s);
             s->Dispose();
           }},
          {"Dispose then Release", [](ConcurrentPool<Sample>& p, const std::shared_ptr<Sample>& s) {
             s->Dispose();
             p.Release(s);
           }},
          {"Release twice", [](ConcurrentPool<Sample>& p, const std::shared_ptr<Sample>& s) {
             p.Release(s);
             p.Release(s);
           }},
          {"untyped Release twice", [](ConcurrentPool<Sample>& p, const std::shared_ptr<Sample>& s) {
             IRecycler& r = p;
             r.Release(s);
             r.Release(std::shared_ptr<IRecyclable>(s));
           }},
      };
  for (const auto& [what, giveBack] : twice) {
    SCOPED_TRACE(what);
    // With 0 the instance is made on demand and its return appends a slot; with 1 it goes back
    // into the slot it left. Both paths must end with exactly one free instance.
    for (int prefill : {0, 1}) {
      ConcurrentPool<Sample> pool("samples", nullptr, prefill);
      auto s = pool.Acquire();
      giveBack(pool, s);
      EXPECT_EQ(s->recycled, 1);
      EXPECT_EQ(pool.InUseCount(), 0);
      EXPECT_EQ(pool.m_nCursor(), 1);
      // One free instance exists, so the first call takes it and the second must make another. Had
      // the double return stored it twice, both calls would yield the same pointer.
      auto a = pool.Acquire();
      auto b = pool.Acquire();
      EXPECT_NE(a, b);
      EXPECT_EQ(pool.InUseCount(), 2);
    }
  }
}

TEST(ConcurrentPool, InstancesNotOutOfThePoolAreNotTakenIn) {
  ConcurrentPool<Sample> pool("samples", nullptr, 1);
  auto free = pool.Instances()[0];
  pool.Release(free);  // still in its slot
  auto made = pool.CreateInstance();
  pool.Release(made);  // never handed out
  ConcurrentPool<Sample> other("other", nullptr, 0);
  auto foreign = other.Acquire();
  pool.Release(foreign);  // out of another pool
  EXPECT_EQ(pool.InUseCount(), 0);
  EXPECT_EQ(pool.AvailableCount(), 1);
  EXPECT_EQ(pool.m_nCursor(), 1);
  // A refused instance must not be recycled either, since its holder may still be using it.
  EXPECT_EQ(free->recycled + made->recycled + foreign->recycled, 0);
  EXPECT_EQ(other.InUseCount(), 1);
  foreign->Dispose();  // to its own pool
  EXPECT_EQ(other.InUseCount(), 0);
  EXPECT_EQ(other.m_nCursor(), 1);
}

TEST(ConcurrentPool, DroppedInstancesAreForgotten) {
  ConcurrentPool<Sample> pool("samples", nullptr, 0);
  std::weak_ptr<Sample> watch;
  for (int i = 0; i < 500; ++i) {
    auto s = pool.Acquire();  // dropped without giving it back
    if (i == 0) watch = s;
  }
  // The pool keeps no owning reference to an instance that is out, so dropping the last outside
  // pointer frees it.
  EXPECT_TRUE(watch.expired());
  auto kept = pool.Acquire();
  pool.Release(kept);
  // Nothing was prefilled and the 500 dropped instances never came back, so the one free instance
  // is the one just released.
  EXPECT_EQ(pool.m_nCursor(), 1);
}

TEST(ConcurrentPool, UnpooledObjectDisposesItself) {
  auto s = std::make_shared<Sample>();
  EXPECT_FALSE(s->IsPooled());
  s->OnAcquire();
  // Being marked as acquired is not enough: without a pool there is nowhere to return to, and
  // Dispose() falls through to Dispose(true).
  EXPECT_FALSE(s->TryRelease());
  s->Dispose();
  EXPECT_EQ(s->disposedDirectly, 1);
  EXPECT_EQ(s->recycled, 0);
}

TEST(ConcurrentPool, ConstructorReceivesThePool) {
  ConcurrentPool<Sample>* seen = nullptr;
  int made = 0;
  // The factory already runs twice inside the pool's constructor for the prefill, so the variables
  // it captures must be declared before the pool.
  ConcurrentPool<Sample> pool(
      "custom",
      [&](ConcurrentPool<Sample>& p) {
        seen = &p;
        ++made;
        return std::make_shared<Sample>();
      },
      2);
  EXPECT_EQ(seen, &pool);
  EXPECT_EQ(made, 2);
  // The results are dropped, not returned. Two calls use up the prefilled instances and the third
  // has to call the factory, giving 2 + 1 = 3.
  pool.Acquire();
  pool.Acquire();
  pool.Acquire();
  EXPECT_EQ(made, 3);
  EXPECT_TRUE(static_cast<bool>(pool.Constructor()));
  EXPECT_TRUE(static_cast<bool>(pool.Releaser()));
}

TEST(ConcurrentPool, DisposeUnbindsFreeInstancesOnly) {
  ConcurrentPool<Sample> pool("samples", nullptr, 2);
  auto inUse = pool.Acquire();
  // Acquire() took the instance from slot 1, so slot 0 still holds the free one.
  auto free = pool.Instances()[0];
  pool.Dispose();
  EXPECT_TRUE(pool.IsEmpty());
  EXPECT_EQ(pool.m_nCursor(), 0);
  EXPECT_FALSE(free->IsPooled());
  // An instance that is out stays bound to the pool, which is what lets its later Dispose() find
  // the way back.
  EXPECT_TRUE(inUse->IsPooled());
  inUse->Dispose();  // still comes back to the (emptied) pool
  EXPECT_EQ(pool.AvailableCount(), 1);
  EXPECT_EQ(pool.InUseCount(), 0);
  EXPECT_EQ(pool.Acquire(), inUse);
}

TEST(ConcurrentPool, ReturnAfterThePoolIsGoneIsIgnored) {
  std::shared_ptr<Sample> s;
  {
    ConcurrentPool<Sample> pool("short-lived", nullptr, 1);
    s = pool.Acquire();
  }
  std::weak_ptr<Sample> watch = s;
  s->Dispose();
  // With no pool left, Dispose() still ends the acquired state, but Recycle() is not run.
  EXPECT_FALSE(s->ObjectAcquired());
  EXPECT_EQ(s->recycled, 0);
  s.reset();
  EXPECT_TRUE(watch.expired());  // nothing kept it
}

TEST(ConcurrentPool, UntypedInterface) {
  ConcurrentPool<Sample> pool("samples", nullptr, 1);
  IRecycler& recycler = pool;
  std::shared_ptr<IRecyclable> r = recycler.AcquireRecyclable();
  ASSERT_NE(std::dynamic_pointer_cast<Sample>(r), nullptr);
  EXPECT_EQ(recycler.InUseCount(), 1);
  recycler.Release(r);
  EXPECT_EQ(recycler.InUseCount(), 0);
  // The untyped Release() checks the dynamic type and throws on a mismatch, leaving the slots as
  // they were. A null pointer, passed further down, is ignored without an exception.
  EXPECT_THROW(recycler.Release(std::make_shared<Other>()), std::invalid_argument);
  EXPECT_EQ(recycler.AvailableCount(), 1);
  recycler.Release(nullptr);
  EXPECT_EQ(recycler.Count(), 1);
}

TEST(ConcurrentPool, SeveralThreadsNeverShareAnInstance) {
  ConcurrentPool<Sample> pool("threads", nullptr, 4);
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::atomic<int> shared{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        auto s = pool.Acquire();
        // exchange() returns the previous value, so true means another thread holds the same
        // instance at this moment. The flag must be cleared before the give-back, because
        // afterwards the instance may already belong to another thread.
        if (s->busy.exchange(true)) shared.fetch_add(1);
        s->busy.store(false);
        if (i % 2 == 0) s->Dispose();
        else pool.Release(s);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(shared.load(), 0);
  EXPECT_EQ(pool.InUseCount(), 0);
  // Everything is back, so no slot may be empty; the loop below relies on that when it reads each
  // instance.
  EXPECT_EQ(pool.m_nCursor(), pool.AvailableCount());
  EXPECT_LE(pool.AvailableCount(), kThreads + 4);
  int acquired = 0;
  int recycled = 0;
  for (auto& s : pool.Instances()) {
    ASSERT_NE(s, nullptr);
    acquired += s->acquired;
    recycled += s->recycled;
  }
  // 8 threads * 2000 rounds = 16000. All instances are back in slots, so the sum misses no
  // acquire, and an equal recycled total means one recycle per acquire.
  EXPECT_EQ(acquired, kThreads * kRounds);
  EXPECT_EQ(recycled, kThreads * kRounds);
}

}  // namespace pools_test
