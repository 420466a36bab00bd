/*
 * Tests a dictionary that keeps its keys in the order they were added and can be read by key or by
 * position. Make fills one with values that count up from 0, so an expected value follows from the
 * place its key was given. Besides lookups and removals, the cases cover the enumerator built into
 * the dictionary and the free functions that remove entries or create missing values.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hybrid/foundation/containers/ordered_dictionary.h"

namespace {

using hybrid::Containers::OrderedDictionary;
using Dict = OrderedDictionary<std::string, int>;

std::vector<std::string> KeysOf(const Dict& d) { return d.Keys(); }

// Make({"a", "b", "c"}) gives a=0, b=1, c=2. The first value equals the default int, so a result
// of 0 alone does not prove that an entry is missing.
Dict Make(const std::vector<std::string>& keys) {
  Dict d;
  int i = 0;
  for (const auto& k : keys) d.Add(k, i++, false);
  return d;
}

// Adding a key again replaces its value and never makes a second entry: the count stays 3 and the
// value is 42 either way. The flag only decides whether "a" stays in front or moves to the end.
TEST(OrderedDictionary, AddOfExistingKeyMovesOrKeepsItsPlace) {
  struct Case {
    bool keepSequence;
    std::vector<std::string> order;
  };
  for (const Case& c : {Case{false, {"b", "c", "a"}}, Case{true, {"a", "b", "c"}}}) {
    SCOPED_TRACE(c.keepSequence);
    Dict d = Make({"a", "b", "c"});
    d.Add("a", 42, c.keepSequence);
    EXPECT_EQ(KeysOf(d), c.order);
    EXPECT_EQ(d.Count(), 3);
    EXPECT_EQ(d.TryGetValue("a"), 42);
  }
}

TEST(OrderedDictionary, PositionalAccessAndRemoval) {
  Dict d = Make({"a", "b", "c"});
  // The index is a position, not a key, and reading outside the range gives a default value where
  // RemoveAt answers false.
  EXPECT_EQ(d[1], 1);
  EXPECT_EQ(d[3], 0);   // beyond the count: default
  EXPECT_EQ(d[-1], 0);  // before the start: default
  EXPECT_FALSE(d.RemoveAt(3));
  EXPECT_FALSE(d.RemoveAt(-1));
  EXPECT_TRUE(d.RemoveAt(0));
  EXPECT_EQ(KeysOf(d), (std::vector<std::string>{"b", "c"}));
  EXPECT_FALSE(d.ContainsKey("a"));
  EXPECT_TRUE(d.Remove("c"));
  EXPECT_FALSE(d.Remove("c"));
  EXPECT_EQ(KeysOf(d), (std::vector<std::string>{"b"}));
  d.Clear();
  EXPECT_EQ(d.Count(), 0);
  EXPECT_EQ(d[0], 0);
}

TEST(OrderedDictionary, TryGetValue) {
  Dict d = Make({"a", "b"});
  int v = -1;
  EXPECT_TRUE(d.TryGetValue("b", v));
  EXPECT_EQ(v, 1);
  // Reset first, to show that a miss leaves the caller's variable untouched, while the overload
  // without it returns the default.
  v = -1;
  EXPECT_FALSE(d.TryGetValue("zz", v));
  EXPECT_EQ(v, -1);
  EXPECT_EQ(d.TryGetValue("zz"), 0);
}

TEST(OrderedDictionary, RemoveIndexesRemovesOriginalPositionsWhateverTheOrder) {
  struct Case {
    std::vector<int> positions;
    std::vector<std::string> left;
  };
  // Positions mean places before any removal. Taking 1, 3, 0 one after another from the shrinking
  // list would delete b, e and a and leave c, d; the right result is c, e.
  const Case cases[] = {
      {{1, 3, 0}, {"c", "e"}},
      {{0, 1, 3}, {"c", "e"}},
      {{4, 9, -2}, {"a", "b", "c", "d"}},  // positions outside are skipped
      {{}, {"a", "b", "c", "d", "e"}},
  };
  for (const Case& c : cases) {
    Dict d = Make({"a", "b", "c", "d", "e"});
    d.RemoveIndexes(c.positions);
    EXPECT_EQ(KeysOf(d), c.left);
  }
  Dict empty;
  empty.RemoveIndexes({0, 1});
  EXPECT_EQ(empty.Count(), 0);
}

TEST(OrderedDictionary, ForeachAndIterate) {
  Dict d = Make({"x", "y", "z"});
  int sum = 0;
  int visits = 0;
  d.Foreach([&](const std::string&, int v) {
    sum += v;
    ++visits;
  });
  EXPECT_EQ(visits, 3);
  EXPECT_EQ(sum, 3);

  std::vector<std::string> seen;
  // Returning false stops the walk after the current entry, so "y" is still recorded and "z" is
  // not reached.
  d.Iterate([&](const std::string& k, int) {
    seen.push_back(k);
    return k != "y";
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"x", "y"}));
}

TEST(OrderedDictionary, BuiltInEnumerator) {
  Dict d = Make({"a", "b"});
  // The enumerator is itself a Dict with one cursor, not a separate iterator object. It starts at
  // -1, before the first entry, so MoveNext has to come before Current.
  Dict& e = d.GetEnumerator();
  EXPECT_EQ(e.currentIndex(), -1);
  ASSERT_TRUE(e.MoveNext());
  EXPECT_EQ(e.Current(), (std::pair<std::string, int>{"a", 0}));
  ASSERT_TRUE(e.MoveNext());
  EXPECT_EQ(e.Current(), (std::pair<std::string, int>{"b", 1}));
  EXPECT_EQ(e.currentIndex(), 1);
  EXPECT_FALSE(e.MoveNext());
  // Asking again past the end stays false, and Current then gives a default pair until the cursor
  // is set back.
  EXPECT_FALSE(e.MoveNext());
  EXPECT_EQ(e.Current(), (std::pair<std::string, int>{}));
  e.Dispose();
  EXPECT_EQ(e.currentIndex(), -1);

  std::vector<std::string> order;
  for (const auto& [k, v] : d) order.push_back(k + std::to_string(v));
  EXPECT_EQ(order, (std::vector<std::string>{"a0", "b1"}));
}

TEST(OrderedDictionary, ContainersRemoveAll) {
  Dict d = Make({"a", "b", "c", "d"});
  // b=1 and d=3 go for their odd values and c for its key, which leaves only a=0.
  hybrid::Containers::RemoveAll(d, [](const std::string& k, int v) { return v % 2 == 1 || k == "c"; });
  EXPECT_EQ(KeysOf(d), (std::vector<std::string>{"a"}));
  hybrid::Containers::RemoveAll(d, [](const std::string&, int) { return false; });
  EXPECT_EQ(d.Count(), 1);
}

struct Payload {
  int n = 7;
};

TEST(OrderedDictionary, ContainersGetValueMakesMissingOrNullValues) {
  OrderedDictionary<int, std::shared_ptr<Payload>> d;
  auto existing = std::make_shared<Payload>();
  d.Add(1, existing, false);
  // The null value sits in the middle so that a replacement which re-added the key at the end
  // would show up as 1, 3, 2.
  d.Add(2, nullptr, false);
  d.Add(3, std::make_shared<Payload>(), false);

  EXPECT_EQ(hybrid::Containers::GetValue(d, 1), existing);
  auto& made = hybrid::Containers::GetValue(d, 2);  // null: replaced, place kept
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->n, 7);
  EXPECT_EQ(d.Keys(), (std::vector<int>{1, 2, 3}));
  auto& fresh = hybrid::Containers::GetValue(d, 9);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(d.Keys(), (std::vector<int>{1, 2, 3, 9}));
  EXPECT_EQ(d.TryGetValue(9), fresh);
}

}  // namespace
