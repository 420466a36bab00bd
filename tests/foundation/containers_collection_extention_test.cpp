/*
 * Pins down how the CollectionExtention helpers search and change vectors, deques, queues, maps
 * and shared arrays. Cases with many edge values are driven by tables of inputs and expected
 * results; the others call a helper and look at both what it returned and what became of the
 * container. Since the removing helpers change the container they are given, each table row works
 * on a fresh one. Item starts with a tag of -1, so an object made by a helper can be told from one
 * a test prepared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "hybrid/foundation/containers/collection_extention.h"

namespace {

using hybrid::ArrayPtr;
using hybrid::CollectionExtention;

// Works on a copy and returns it. FastRemoveAll fills gaps from the end, so the order of what is
// left is no part of its result and must be evened out before comparing.
std::vector<int> Sorted(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(CollectionExtention, FastRemoveAll) {
  struct Case {
    std::vector<int> in;
    std::function<bool(const int&)> pred;
    std::vector<int> left;  // sorted
  };
  auto even = [](const int& v) { return v % 2 == 0; };
  // In 4, 4, 1, 4 a removal can pull another even number into the gap. Stepping on without testing
  // that slot again would leave a 4 behind.
  const Case cases[] = {
      {{1, 2, 3, 4}, even, {1, 3}},
      {{2, 4, 6}, even, {}},
      {{1, 3}, even, {1, 3}},
      {{4, 4, 1, 4}, even, {1}},  // the moved-in last element is tested again
      {{}, even, {}},
      {{1, 2}, nullptr, {1, 2}},  // no predicate: nothing happens
  };
  for (const Case& c : cases) {
    std::vector<int> list = c.in;
    CollectionExtention::FastRemoveAll(list, c.pred);
    EXPECT_EQ(Sorted(list), c.left);
  }
}

TEST(CollectionExtention, RemoveFirst) {
  std::vector<int> list{1, 2, 3, 2};
  EXPECT_TRUE(CollectionExtention::RemoveFirst(list, [](int v) { return v == 2; }));
  // The 2 at the end also matches but stays, and the other elements keep their order, unlike with
  // FastRemoveAll.
  EXPECT_EQ(list, (std::vector<int>{1, 3, 2}));
  EXPECT_FALSE(CollectionExtention::RemoveFirst(list, [](int v) { return v == 9; }));
}

struct Item {
  int tag = -1;
};

TEST(CollectionExtention, GetValueOfList) {
  std::vector<std::shared_ptr<Item>> list;
  auto a = std::make_shared<Item>();
  a->tag = 1;
  list.push_back(a);
  auto& found = CollectionExtention::GetValue<std::shared_ptr<Item>>(
      list, [](const std::shared_ptr<Item>& i) { return i->tag == 1; });
  EXPECT_EQ(found, a);
  EXPECT_EQ(list.size(), 1u);

  // This call appends, which may reallocate the vector, so the reference bound above must not be
  // read from here on.
  auto& made = CollectionExtention::GetValue<std::shared_ptr<Item>>(
      list, [](const std::shared_ptr<Item>& i) { return i->tag == 2; });
  ASSERT_NE(made, nullptr);  // a new default object, appended
  EXPECT_EQ(made->tag, -1);
  EXPECT_EQ(list.size(), 2u);

  std::vector<int> numbers{5};
  int& created = CollectionExtention::GetValue(numbers, nullptr, [] { return 9; });  // no test: always appended
  EXPECT_EQ(created, 9);
  EXPECT_EQ(numbers, (std::vector<int>{5, 9}));
}

TEST(CollectionExtention, DictionaryHelpers) {
  std::unordered_map<std::string, std::shared_ptr<Item>> dict;
  dict["null"] = nullptr;
  auto kept = std::make_shared<Item>();
  dict["kept"] = kept;

  EXPECT_EQ(CollectionExtention::GetValue(dict, std::string("kept")), kept);
  // A key that is present with a null pointer counts as having no value: a default object is made
  // and stored under the same key.
  auto& replaced = CollectionExtention::GetValue(dict, std::string("null"));
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(dict["null"], replaced);
  auto& created = CollectionExtention::GetValue(dict, std::string("new"), [] {
    auto i = std::make_shared<Item>();
    i->tag = 5;
    return i;
  });
  EXPECT_EQ(created->tag, 5);
  // A lookup that misses must not insert the key, as operator[] on the map would; the count of 0
  // proves it.
  EXPECT_EQ(CollectionExtention::TryGetValue(dict, std::string("missing")), nullptr);
  EXPECT_EQ(dict.count("missing"), 0u);

  std::map<int, int> numbers{{1, 10}, {2, 20}, {3, 30}};
  // Key 1 goes by its key and key 3 by its value of 30, so both arguments of the predicate are put
  // to use.
  CollectionExtention::RemoveAll(numbers, [](int k, int v) { return k == 1 || v == 30; });
  EXPECT_EQ(numbers, (std::map<int, int>{{2, 20}}));
  EXPECT_EQ(CollectionExtention::TryGetValue(numbers, 2), 20);
  EXPECT_EQ(CollectionExtention::TryGetValue(numbers, 7), 0);
}

TEST(CollectionExtention, RemoveFrom) {
  struct Case {
    int index;
    std::deque<int> left;
  };
  // The index equals the number of elements kept from the front: 2 keeps 1 and 2. An index at or
  // past the size removes nothing, and -1 empties the container.
  const Case cases[] = {
      {0, {}}, {2, {1, 2}}, {4, {1, 2, 3, 4}}, {9, {1, 2, 3, 4}}, {-1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    std::deque<int> q{1, 2, 3, 4};
    CollectionExtention::RemoveFrom(q, c.index);
    EXPECT_EQ(q, c.left);
    // A std::queue cannot be walked, so its remaining elements are popped from the front into a
    // deque for the comparison.
    std::queue<int> sq(std::deque<int>{1, 2, 3, 4});
    CollectionExtention::RemoveFrom(sq, c.index);
    std::deque<int> drained;
    for (; !sq.empty(); sq.pop()) drained.push_back(sq.front());
    EXPECT_EQ(drained, c.left);
  }
}

TEST(CollectionExtention, ArraySearch) {
  ArrayPtr<std::shared_ptr<Item>> none;
  auto a = std::make_shared<Item>();
  EXPECT_FALSE(CollectionExtention::Contains(none, a));
  EXPECT_EQ(CollectionExtention::ArrayIndexOf(none, a), -1);
  auto arr = std::make_shared<std::vector<std::shared_ptr<Item>>>(3);
  (*arr)[2] = a;
  EXPECT_TRUE(CollectionExtention::Contains(arr, a));
  EXPECT_EQ(CollectionExtention::ArrayIndexOf(arr, a), 2);
  // Slots 0 and 1 are null here. Contains still answers false for a null item while ArrayIndexOf
  // finds it at 0, so the two are not interchangeable for null.
  EXPECT_FALSE(CollectionExtention::Contains(arr, nullptr));  // null item
  EXPECT_EQ(CollectionExtention::ArrayIndexOf(arr, nullptr), 0);
  std::vector<int> empty;
  EXPECT_EQ(CollectionExtention::ArrayIndexOf(&empty, 1), -1);
  std::vector<int> nums{4, 5, 6};
  EXPECT_EQ(CollectionExtention::ArrayIndexOf(&nums, 6), 2);
  EXPECT_FALSE(CollectionExtention::Contains(&nums, 7));
}

TEST(CollectionExtention, ResizeArray) {
  ArrayPtr<int> array;
  // The result is the length before the call, with -1 standing for a null array; later calls
  // return 3 and then 5 for the same reason.
  EXPECT_EQ(CollectionExtention::ResizeArray(array, 3), -1);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(*array, (std::vector<int>{0, 0, 0}));

  ArrayPtr<int> stillNull;
  EXPECT_EQ(CollectionExtention::ResizeArray(stillNull, -2), -1);
  EXPECT_EQ(stillNull, nullptr);

  *array = {1, 2, 3};
  // Shares the vector instead of copying it, so comparing pointers shows whether a call replaced
  // the array, and the old contents can still be read afterwards.
  auto before = array;
  EXPECT_EQ(CollectionExtention::ResizeArray(array, 3), 3);   // same size: nothing
  EXPECT_EQ(CollectionExtention::ResizeArray(array, -1), 3);  // negative: nothing
  EXPECT_EQ(array, before);

  EXPECT_EQ(CollectionExtention::ResizeArray(array, 5), 3);
  EXPECT_NE(array, before);  // a new array; the old one is untouched
  EXPECT_EQ(*array, (std::vector<int>{1, 2, 3, 0, 0}));
  EXPECT_EQ(*before, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(CollectionExtention::ResizeArray(array, 2), 5);
  EXPECT_EQ(*array, (std::vector<int>{1, 2}));
}

}  // namespace
