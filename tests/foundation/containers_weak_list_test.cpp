/*
 * Tests a list that refers to its elements without keeping them alive, together with the reference
 * objects it is made of. An entry whose target was released or marked destroyed keeps its slot and
 * reads as null, so Count and the positions stay the same until an entry is removed. References
 * and lists are recycled through pools, which is why some cases compare raw addresses or free
 * counts and check that a returned object comes back cleared.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/core/object.h"
#include "hybrid/foundation/containers/weak_list.h"

namespace {

using hybrid::WeakList;
using hybrid::WeakReference;
using host::Object;
using ObjPtr = std::shared_ptr<Object>;

// An engine object that can be marked destroyed without the scene machinery.
class Doomed : public Object {
 public:
  using Object::Object;
  // The object is marked destroyed while its shared_ptr stays valid, which lets tests tell a
  // destroyed target from a released one.
  void Kill() { MarkDestroyed(); }
};

// The returned vector holds the only strong references, so resetting one of its elements really
// ends that object.
std::vector<ObjPtr> MakeObjects(int n) {
  std::vector<ObjPtr> out;
  for (int i = 0; i < n; ++i) out.push_back(std::make_shared<Object>("o" + std::to_string(i)));
  return out;
}

TEST(WeakReference, KeepsTheHashAfterTheTargetIsCollected) {
  auto o = std::make_shared<Object>("a");
  // Read before the reset, as the object cannot be asked for its id afterwards; the reference has
  // to answer with the hash it stored.
  int id = o->GetInstanceID();
  WeakReference<Object> ref(o);
  EXPECT_EQ(ref.HashCode(), id);
  EXPECT_TRUE(ref.Equals(o));
  o.reset();
  EXPECT_EQ(ref.Target(), nullptr);
  EXPECT_FALSE(ref.IsAlive());
  EXPECT_EQ(ref.HashCode(), id);
  // Setting null explicitly clears the stored hash, unlike losing the target, which keeps it.
  ref.SetTarget(nullptr);
  EXPECT_EQ(ref.HashCode(), INT_MIN);
}

TEST(WeakReference, DestroyedObjectIsNotAlive) {
  auto d = std::make_shared<Doomed>("d");
  WeakReference<Doomed> ref(d);
  d->Kill();
  EXPECT_EQ(ref.Target(), nullptr);
  EXPECT_FALSE(ref.Equals(d));  // still referenced, but destroyed
}

TEST(WeakReference, PooledReferencesComeBackCleared) {
  auto o = std::make_shared<Object>("a");
  auto ref = WeakReference<Object>::Allocate(o);
  // The address is kept to recognise the object when the pool hands it out again. For the same
  // reason a reference must not be used once it is returned: its next owner gets the very same
  // object.
  auto* raw = ref.get();
  WeakReference<Object>::DeAllocate(ref);
  EXPECT_EQ(ref->Target(), nullptr);
  EXPECT_EQ(ref->HashCode(), INT_MIN);
  auto again = WeakReference<Object>::Allocate();
  EXPECT_EQ(again.get(), raw);
  EXPECT_EQ(again->Target(), nullptr);
}

TEST(WeakList, CollectedEntryStaysAndReadsNull) {
  WeakList<Object> list;
  auto objs = MakeObjects(3);
  list.AddRange(objs);
  // Ends the middle object, since the list holds no strong reference to it.
  objs[1].reset();
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list[0], objs[0]);
  EXPECT_EQ(list[1], nullptr);
  EXPECT_EQ(list[2], objs[2]);
  // Reading outside the range gives null and does not throw, so a null alone does not tell a
  // collected entry from a wrong index.
  EXPECT_EQ(list[3], nullptr);
  EXPECT_EQ(list[-1], nullptr);

  std::vector<ObjPtr> walked;
  for (auto o : list) walked.push_back(o);
  EXPECT_EQ(walked, (std::vector<ObjPtr>{objs[0], nullptr, objs[2]}));
}

TEST(WeakList, AddInsertAndReplace) {
  WeakList<Object> list;
  auto objs = MakeObjects(4);
  list.Add(nullptr);
  EXPECT_EQ(list.Count(), 0);
  list.Add(objs[0]);
  // From o0 the list becomes o1, o0 and then o1, o0, o2. Index 2 equals the count at that moment
  // and is still valid, whereas 4 against a count of 3 is not.
  list.Insert(0, objs[1]);
  list.Insert(2, objs[2]);   // at the end
  list.Insert(4, objs[3]);   // beyond the count: ignored
  list.Insert(-1, objs[3]);  // ignored
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list[0], objs[1]);
  EXPECT_EQ(list[1], objs[0]);
  EXPECT_EQ(list[2], objs[2]);

  EXPECT_TRUE(list.Replace(1, objs[3]));
  EXPECT_EQ(list[1], objs[3]);
  EXPECT_FALSE(list.Replace(3, objs[0]));

  int hash = 0;
  // Returns the position of the replaced object and hands out its hash. When nothing matches, the
  // result is -1 and the hash is overwritten with INT_MIN, not left at its former value.
  EXPECT_EQ(list.Replace(objs[2], objs[0], hash), 2);
  EXPECT_EQ(hash, objs[2]->GetInstanceID());
  EXPECT_EQ(list[2], objs[0]);
  EXPECT_EQ(list.Replace(objs[2], objs[1], hash), -1);
  EXPECT_EQ(hash, INT_MIN);
  EXPECT_EQ(list.Replace(nullptr, objs[1], hash), -1);
}

TEST(WeakList, RemoveSearchesFromTheEnd) {
  WeakList<Object> list;
  auto objs = MakeObjects(2);
  list.Add(objs[0]);
  list.Add(objs[1]);
  list.Add(objs[0]);
  // The list is o0, o1, o0. IndexOf finds the first o0, but Remove takes the last one and leaves
  // o0, o1; removing from the front would leave o1, o0.
  EXPECT_EQ(list.IndexOf(objs[0]), 0);
  EXPECT_TRUE(list.Remove(objs[0]));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0], objs[0]);
  EXPECT_EQ(list[1], objs[1]);
  EXPECT_TRUE(list.Contains(objs[1]));
  EXPECT_EQ(list.IndexOf(nullptr), -1);
  EXPECT_FALSE(list.Remove(nullptr));

  auto stranger = std::make_shared<Object>("s");
  EXPECT_FALSE(list.Remove(stranger));
  EXPECT_EQ(list.IndexOf(stranger), -1);
  EXPECT_EQ(list.Count(), 2);
}

TEST(WeakList, DestroyedObjectsNoLongerMatch) {
  WeakList<Doomed> list;
  auto d = std::make_shared<Doomed>("d");
  list.Add(d);
  d->Kill();
  // The object is still held by d, but once destroyed it matches nothing. Remove therefore cannot
  // take its entry out, and the count stays 1.
  EXPECT_FALSE(list.Contains(d));
  EXPECT_FALSE(list.Remove(d));
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0], nullptr);
}

TEST(WeakList, RemoveAtAndRangeOutsideThrowAndLeaveTheList) {
  WeakList<Object> list;
  auto objs = MakeObjects(4);
  list.AddRange(objs);
  EXPECT_THROW(list.RemoveAt(4), std::out_of_range);
  // Start 2 plus length 3 is 5, past the count of 4. The range is refused as a whole, and the
  // entries 2 and 3 that do exist stay.
  EXPECT_THROW(list.RemoveRange(2, 3), std::out_of_range);
  EXPECT_THROW(list.RemoveRange(-1, 1), std::out_of_range);
  EXPECT_EQ(list.Count(), 4);
  list.RemoveRange(1, 2);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[1], objs[3]);
  list.RemoveAt(0);
  EXPECT_EQ(list[0], objs[3]);
  EXPECT_FALSE(list.IsReadOnly());
}

TEST(WeakList, ClearReturnsReferencesToTheirPool) {
  auto& pool = hybrid::GlobalAllocator<WeakReference<Object>>::_instance();
  WeakList<Object> list;
  auto objs = MakeObjects(3);
  list.AddRange(objs);
  // The pool is shared with other tests, so only the difference counts. It is read after AddRange,
  // because adding entries may itself take references from the pool.
  int before = pool.FreeCount();
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(pool.FreeCount(), before + 3);
  auto reused = WeakReference<Object>::Allocate();
  EXPECT_EQ(reused->Target(), nullptr);
}

TEST(WeakList, CopyToWindow) {
  auto objs = MakeObjects(3);
  WeakList<Object> list;
  list.AddRange(objs);
  const ObjPtr filler = std::make_shared<Object>("filler");
  struct Case {
    int arrayLength;
    int arrayIndex;
    std::vector<int> expected;  // -1: filler left alone, else the object index
  };
  // Copying starts at list entry 0 and writes from arrayIndex on. With length 5 and index 1, o0
  // and o1 land in slots 1 and 2; o2 is not copied although slot 3 is free.
  const Case cases[] = {
      {3, 0, {0, 1, 2}},
      {5, 0, {0, 1, 2, -1, -1}},
      {5, 1, {-1, 0, 1, -1, -1}},  // min(5, 3) - 1 = 2 entries
      {2, 0, {0, 1}},
      {3, 3, {-1, -1, -1}},   // not below the array length
      {5, 3, {-1, -1, -1, -1, -1}},  // not below the count
      {3, -1, {-1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.arrayLength) + "/" + std::to_string(c.arrayIndex));
    std::vector<ObjPtr> array(static_cast<size_t>(c.arrayLength), filler);
    list.CopyTo(&array, c.arrayIndex);
    for (size_t i = 0; i < array.size(); ++i) EXPECT_EQ(array[i], c.expected[i] < 0 ? filler : objs[c.expected[i]]);
  }
  // A null target is accepted and does nothing.
  list.CopyTo(nullptr, 0);
}

TEST(WeakList, ToArray) {
  WeakList<Object> list;
  // An empty list gives a null pointer, not an empty array, so callers have to test the result
  // before using it.
  EXPECT_EQ(list.ToArray(), nullptr);
  auto objs = MakeObjects(2);
  list.AddRange(objs);
  // The collected object still takes up a slot in the array, as null, which keeps array and list
  // positions equal.
  objs[0].reset();
  auto array = list.ToArray();
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(*array, (std::vector<ObjPtr>{nullptr, objs[1]}));
}

TEST(WeakList, BuiltInEnumerator) {
  WeakList<Object> list;
  auto objs = MakeObjects(2);
  list.AddRange(objs);
  auto& e = list.GetEnumerator();
  EXPECT_EQ(e.currentIndex(), -1);
  // Before the first MoveNext there is no current entry, and null is returned.
  EXPECT_EQ(e.Current(), nullptr);
  ASSERT_TRUE(e.MoveNext());
  EXPECT_EQ(e.Current(), objs[0]);
  ASSERT_TRUE(e.MoveNext());
  EXPECT_EQ(e.Current(), objs[1]);
  EXPECT_FALSE(e.MoveNext());
  e.Reset();
  EXPECT_EQ(e.currentIndex(), -1);
}

TEST(WeakList, ListsArePooledAndComeBackEmpty) {
  auto list = WeakList<Object>::Allocate();
  auto* raw = list.get();
  auto objs = MakeObjects(2);
  list->AddRange(objs);
  // Returning the list also empties it, so the next user of the same pooled object does not see
  // old entries.
  WeakList<Object>::DeAllocate(list);
  EXPECT_EQ(list->Count(), 0);
  auto again = WeakList<Object>::Allocate();
  EXPECT_EQ(again.get(), raw);
  EXPECT_EQ(again->Count(), 0);
  WeakList<Object>::DeAllocate(nullptr);
}

// Plain classes (not engine objects) are collected when released.
struct Loader {
  int id = 0;
};

TEST(WeakList, PlainClassesToo) {
  WeakList<Loader> list;
  auto a = std::make_shared<Loader>();
  auto b = std::make_shared<Loader>();
  list.Add(a);
  list.Add(b);
  // Loader has no instance id to serve as a hash, so the expected value is computed from the raw
  // pointer by HashOf.
  EXPECT_EQ(list.RefAt(0)->HashCode(), WeakReference<Loader>::HashOf(a.get()));
  b.reset();
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list[1], nullptr);
  // The collected neighbour does not get in the way of finding a live entry, and its own slot is
  // the one that remains.
  EXPECT_TRUE(list.Remove(a));
  EXPECT_EQ(list.Count(), 1);
}

}  // namespace
