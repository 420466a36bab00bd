/*
 * Checks the two recycling allocators, one for single shared objects and one for vectors, which
 * keep what is handed back and give it out again. Reuse is proved by identity: a test notes an
 * address, returns the object and expects the same address from a later allocation. Arrays wait in
 * lists keyed by length, and the rounding flag decides the key, upwards when allocating and
 * downwards when returning. The global forms share one allocator per type for the whole process,
 * so their tests use types of their own to start from empty lists.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hybrid/foundation/pools/array_allocator.h"
#include "hybrid/foundation/pools/common_allocator.h"

namespace {

using hybrid::ArrayAllocator;
using hybrid::ArrayPtr;
using hybrid::CommonAllocator;
using hybrid::GlobalAllocator;
using hybrid::GlobalArrayAllocator;

// A plain object with two fields, so that a test can tell which function touched it: the create
// function sets the tag, the return action the value.
struct Record {
  int value = 0;
  std::string tag;
};

TEST(CommonAllocator, ReusesReturnedObjectsFirstInFirstOut) {
  CommonAllocator<Record> alloc;
  auto a = alloc.Allocate();
  auto b = alloc.Allocate();
  ASSERT_NE(a, b);
  // The addresses are noted before the pointers are moved away, as they are needed to recognise
  // the objects later.
  Record* pa = a.get();
  Record* pb = b.get();
  alloc.DeAllocate(std::move(a));
  alloc.DeAllocate(std::move(b));
  EXPECT_EQ(alloc.FreeCount(), 2);
  // The free objects form a queue, not a stack, so the one returned first comes out first.
  EXPECT_EQ(alloc.Allocate().get(), pa);
  EXPECT_EQ(alloc.Allocate().get(), pb);
  EXPECT_EQ(alloc.FreeCount(), 0);
}

TEST(CommonAllocator, CreateAndDeallocateFunctionsAndNull) {
  CommonAllocator<Record> alloc;
  int created = 0;
  // The first function replaces the default creation, and the second runs on each object as it is
  // handed back.
  alloc.Set([&] {
         ++created;
         auto r = std::make_shared<Record>();
         r->tag = "made";
         return r;
       },
       [](Record& r) { r.value = -1; });
  auto r = alloc.Allocate();
  EXPECT_EQ(created, 1);
  EXPECT_EQ(r->tag, "made");
  r->value = 7;
  // A copy of the pointer is passed, so the test can still look at the object while it sits in the
  // queue.
  alloc.DeAllocate(r);
  EXPECT_EQ(r->value, -1);  // the return action ran on the object itself
  // Null is ignored: it is not queued, so the count stays at 1, and the return action, which takes
  // a reference, is not run for it.
  alloc.DeAllocate(nullptr);
  EXPECT_EQ(alloc.FreeCount(), 1);
  EXPECT_EQ(alloc.Allocate(), r);
  EXPECT_EQ(created, 1);  // served from the queue, not made
}

TEST(CommonAllocator, TrimKeepsTheFirstQueued) {
  CommonAllocator<Record> alloc;
  std::vector<Record*> order;
  for (int i = 0; i < 5; ++i) {
    auto r = std::make_shared<Record>();
    order.push_back(r.get());
    alloc.DeAllocate(r);
  }
  // The limit is the number to keep, not the number to drop. Of five queued objects the three
  // returned last are released.
  alloc.Trim(2);
  EXPECT_EQ(alloc.FreeCount(), 2);
  EXPECT_EQ(alloc.Allocate().get(), order[0]);
  EXPECT_EQ(alloc.Allocate().get(), order[1]);
  alloc.DeAllocate(std::make_shared<Record>());
  // A limit of 0 empties the queue, just as Clear does below.
  alloc.Trim(0);
  EXPECT_EQ(alloc.FreeCount(), 0);
  alloc.DeAllocate(std::make_shared<Record>());
  alloc.Clear();
  EXPECT_EQ(alloc.FreeCount(), 0);
}

// Used by this one test only, so the shared allocator for it holds nothing from elsewhere and the
// counts are exact.
struct GlobalOnlyRecord {
  int value = 0;
};

TEST(GlobalAllocator, OneSharedAllocatorPerType) {
  auto r = GlobalAllocator<GlobalOnlyRecord>::Allocate();
  GlobalOnlyRecord* raw = r.get();
  // The action clears the value at the moment of return, so the 3 stored next is already 0 when
  // the object comes out again.
  GlobalAllocator<GlobalOnlyRecord>::Set(nullptr, [](GlobalOnlyRecord& g) { g.value = 0; });
  r->value = 3;
  GlobalAllocator<GlobalOnlyRecord>::DeAllocate(std::move(r));
  EXPECT_EQ(GlobalAllocator<GlobalOnlyRecord>::_instance().FreeCount(), 1);
  auto again = GlobalAllocator<GlobalOnlyRecord>::Allocate();
  EXPECT_EQ(again.get(), raw);
  EXPECT_EQ(again->value, 0);
  GlobalAllocator<GlobalOnlyRecord>::DeAllocate(again);
  // The shared allocator outlives the test, so its queue is emptied at the end.
  GlobalAllocator<GlobalOnlyRecord>::Clear();
  EXPECT_EQ(GlobalAllocator<GlobalOnlyRecord>::_instance().FreeCount(), 0);
}

TEST(ArrayAllocator, PowerOfTwoRules) {
  using A = ArrayAllocator<int>;
  // An input with the power of two at or above it, the one at or below it, and whether it is one
  // itself.
  struct Case {
    int in, next, floor;
    bool isPow;
  };
  // The next power is never below 2, so even 1 gives 2, while the floor of 0 or a negative number
  // is 0. For 5 the results are 8 and 4. The last row, 1 << 30, is the largest power of two an int
  // can hold, and it must map to itself.
  const Case cases[] = {
      {-4, 2, 0, false}, {0, 2, 0, false}, {1, 2, 1, true},   {2, 2, 2, true},      {3, 4, 2, false},
      {4, 4, 4, true},   {5, 8, 4, false}, {6, 8, 4, false},  {8, 8, 8, true},      {9, 16, 8, false},
      {1000, 1024, 512, false}, {65535, 65536, 32768, false}, {1 << 30, 1 << 30, 1 << 30, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(A::NextPowerOfTwo(c.in), c.next);
    EXPECT_EQ(A::FloorPowerOfTwo(c.in), c.floor);
    EXPECT_EQ(A::IsPowerOfTwo(c.in), c.isPow);
  }
  EXPECT_FALSE(A::IsPowerOfTwo(-8));
}

TEST(ArrayAllocator, RoundedAllocationAndFiling) {
  ArrayAllocator<int> alloc;
  // A request for 5 is rounded up to 8 elements. The request for 7 below rounds to 8 as well and
  // so finds the same array again.
  auto a = alloc.Allocate(5, true);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->size(), 8u);
  int* raw = a->data();
  alloc.DeAllocate(a, true);
  EXPECT_EQ(alloc.FreeCount(8), 1);
  EXPECT_EQ(alloc.Allocate(7, true)->data(), raw);  // same array handed back

  // A 6-element array fits under 4, never under 8.
  auto six = std::make_shared<std::vector<int>>(6);
  // Returning rounds down so that an array is at least as long as its key. Under 8, these 6
  // elements could be handed to a caller who asked for 7; under 4 they satisfy any request that
  // rounds to 4, as the one for 3 shows.
  alloc.DeAllocate(six, true);
  EXPECT_EQ(alloc.FreeCount(4), 1);
  EXPECT_EQ(alloc.FreeCount(8), 0);
  auto got = alloc.Allocate(3, true);
  EXPECT_EQ(got, six);
  EXPECT_GE(got->size(), 3u);

  // Without rounding an array is filed and found under its exact length.
  alloc.DeAllocate(std::make_shared<std::vector<int>>(6), false);
  EXPECT_EQ(alloc.FreeCount(6), 1);
  // The first call takes the only array filed under 6, so the second has to make a new one of the
  // same length.
  EXPECT_EQ(alloc.Allocate(6, false)->size(), 6u);
  EXPECT_EQ(alloc.Allocate(6, false)->size(), 6u);  // a new one
}

TEST(ArrayAllocator, SmallAndNegativeSizes) {
  ArrayAllocator<int> alloc;
  // The smallest rounded length is 2, so a request for 1 gets two elements.
  EXPECT_EQ(alloc.Allocate(1, true)->size(), 2u);
  EXPECT_EQ(alloc.Allocate(2, true)->size(), 2u);
  EXPECT_EQ(alloc.Allocate(0, false)->size(), 0u);
  // A negative length gives null, with or without rounding, whereas 0 without rounding gives a
  // real, empty array.
  EXPECT_EQ(alloc.Allocate(-1, false), nullptr);
  EXPECT_EQ(alloc.Allocate(-1, true), nullptr);
  EXPECT_EQ(alloc.ForceAllocate(-3, true), nullptr);
  alloc.DeAllocate(nullptr, true);
  EXPECT_EQ(alloc.FreeCount(0), 0);
}

TEST(ArrayAllocator, ForceAllocateIgnoresFreeArrays) {
  ArrayAllocator<int> alloc;
  auto a = alloc.Allocate(4, false);
  alloc.DeAllocate(a, false);
  // 3 rounds up to 4, the very list where the returned array is waiting. It must stay there, and
  // the count afterwards confirms it.
  auto b = alloc.ForceAllocate(3, true);
  EXPECT_NE(b, a);
  EXPECT_EQ(b->size(), 4u);
  EXPECT_EQ(alloc.FreeCount(4), 1);
}

TEST(ArrayAllocator, ReturnedArraysKeepNothingAlive) {
  ArrayAllocator<std::shared_ptr<int>> alloc;
  auto arr = alloc.Allocate(2, true);
  auto item = std::make_shared<int>(5);
  // The weak pointer watches the element without keeping it alive. Since the element is moved into
  // the array, that slot is its only owner.
  std::weak_ptr<int> watch = item;
  (*arr)[0] = std::move(item);
  int seen = 0;
  alloc.Set([&](std::vector<std::shared_ptr<int>>& a) { seen = a[0] ? *a[0] : -1; });
  // The test keeps its own pointer to the array, so the array lives on. The element can therefore
  // only expire because its slot was cleared on return.
  alloc.DeAllocate(arr, true);
  EXPECT_EQ(seen, 5);  // the return action sees the content before clearing
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ((*arr)[0], nullptr);
}

TEST(ArrayAllocator, TrimLimits) {
  ArrayAllocator<char> alloc;
  std::vector<std::vector<char>*> firstFour;
  // 2050 arrays are two more than Trim leaves in one list. Only the first two addresses are kept,
  // to show later which end of the list survives.
  for (int i = 0; i < 2050; ++i) {
    auto a = std::make_shared<std::vector<char>>(4);
    if (i < 2) firstFour.push_back(a.get());
    alloc.DeAllocate(a, false);
  }
  // 65535 and 65536 lie on either side of the length limit: Trim keeps the shorter arrays and
  // drops the whole list of the longer ones.
  for (int i = 0; i < 3; ++i) alloc.DeAllocate(std::make_shared<std::vector<char>>(65535), false);
  for (int i = 0; i < 3; ++i) alloc.DeAllocate(std::make_shared<std::vector<char>>(65536), false);
  // Rounded down to 65536 when returned with rounding: above the limit too.
  alloc.DeAllocate(std::make_shared<std::vector<char>>(70000), true);
  // Three arrays filed under their exact length plus the one rounded down from 70000.
  ASSERT_EQ(alloc.FreeCount(65536), 4);

  alloc.Trim();
  EXPECT_EQ(alloc.FreeCount(4), 2048);
  EXPECT_EQ(alloc.FreeCount(65535), 3);
  EXPECT_EQ(alloc.FreeCount(65536), 0);
  EXPECT_EQ(alloc.Allocate(4, false).get(), firstFour[0]);  // the first returned are kept
  EXPECT_EQ(alloc.Allocate(4, false).get(), firstFour[1]);

  // Keeps at most the given number in each list: the 2046 arrays left under 4 and the three under
  // 65535 both shrink to 1.
  alloc.ReleaseFreeListWithAliveNum(1);
  EXPECT_EQ(alloc.FreeCount(4), 1);
  EXPECT_EQ(alloc.FreeCount(65535), 1);

  alloc.ReleaseAllFreeBuffer();
  EXPECT_EQ(alloc.FreeCount(4), 0);
  EXPECT_EQ(alloc.FreeCount(65535), 0);
}

struct GlobalOnlyElement {
  int v = 0;
};

TEST(GlobalArrayAllocator, SharedPerElementType) {
  auto a = GlobalArrayAllocator<GlobalOnlyElement>::Allocate(3, true);
  ASSERT_EQ(a->size(), 4u);
  auto* raw = a.get();
  GlobalArrayAllocator<GlobalOnlyElement>::DeAllocate(a, true);
  // Rounded and exact requests share the same lists, so an exact request for 4 finds the array
  // filed by the rounded return.
  EXPECT_EQ(GlobalArrayAllocator<GlobalOnlyElement>::Allocate(4, false).get(), raw);
  // Returned without rounding, it is filed under exactly 70000, which is above the length Trim
  // keeps, so the list is empty afterwards.
  GlobalArrayAllocator<GlobalOnlyElement>::DeAllocate(std::make_shared<std::vector<GlobalOnlyElement>>(70000), false);
  GlobalArrayAllocator<GlobalOnlyElement>::Trim();
  EXPECT_EQ(GlobalArrayAllocator<GlobalOnlyElement>::_instance().FreeCount(70000), 0);
  // A short array would survive Trim, so ReleaseAllFreeBuffer is what must remove it here.
  GlobalArrayAllocator<GlobalOnlyElement>::DeAllocate(std::make_shared<std::vector<GlobalOnlyElement>>(2), false);
  GlobalArrayAllocator<GlobalOnlyElement>::ReleaseAllFreeBuffer();
  EXPECT_EQ(GlobalArrayAllocator<GlobalOnlyElement>::_instance().FreeCount(2), 0);
}

}  // namespace
