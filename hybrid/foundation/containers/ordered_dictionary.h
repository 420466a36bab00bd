// Containers::OrderedDictionary: a dictionary that remembers the order in
// which keys were added, with access by position.
//
// `keys` holds the order, `table` the values. Adding an existing key either
// keeps its place (keepSequence) or moves it to the end; the value is set in
// both cases. Positional reads out of range answer the default value. The
// object is also its own enumerator (Reset / MoveNext / Current, cursor -1
// when reset), as the asset system walks it; begin()/end() give independent
// iterators over (key, value) in key order for range-for.
//
// Not thread-safe; main thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hybrid/foundation/containers/value_traits.h"
#include "hybrid/foundation/pools/common_allocator.h"

namespace hybrid::Containers {

template <class TKey, class TValue>
class OrderedDictionary {
 public:
  OrderedDictionary() = default;

  void Add(const TKey& key, const TValue& value, bool keepSequence) {
    auto it = table.find(key);
    if (it == table.end()) {
      keys.push_back(key);
      table.emplace(key, value);
      return;
    }
    if (!keepSequence) {
      keys.erase(std::find(keys.begin(), keys.end(), key));
      keys.push_back(key);
    }
    it->second = value;
  }

  bool Remove(const TKey& key) {
    if (table.erase(key) == 0) return false;
    keys.erase(std::find(keys.begin(), keys.end(), key));
    return true;
  }

  // False for a position outside the entries.
  bool RemoveAt(int index) {
    if (index < 0 || index >= Count()) return false;
    table.erase(keys[static_cast<std::size_t>(index)]);
    keys.erase(keys.begin() + index);
    return true;
  }

  void Clear() {
    keys.clear();
    table.clear();
  }

  int Count() const { return static_cast<int>(keys.size()); }

  // The value at a position; the default value outside the entries.
  TValue operator[](int index) const {
    if (index < 0 || index >= Count()) return TValue{};
    return table.at(keys[static_cast<std::size_t>(index)]);
  }

  bool ContainsKey(const TKey& key) const { return table.count(key) != 0; }

  bool TryGetValue(const TKey& key, TValue& value) const {
    auto it = table.find(key);
    if (it == table.end()) return false;
    value = it->second;
    return true;
  }
  TValue TryGetValue(const TKey& key) const {
    auto it = table.find(key);
    return it == table.end() ? TValue{} : it->second;
  }
  // The stored value, for in-place use; null when absent. Valid until the
  // key is removed.
  TValue* Find(const TKey& key) {
    auto it = table.find(key);
    return it == table.end() ? nullptr : &it->second;
  }

  // Removes the entries at the given positions, counted before any removal:
  // the positions are sorted and removed from the last to the first.
  void RemoveIndexes(std::vector<int> indexes) {
    if (indexes.empty() || keys.empty()) return;
    std::sort(indexes.begin(), indexes.end());
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) RemoveAt(*it);
  }

  // access(key, value) for every entry, in the table's (unspecified) order.
  template <class Access>
  void Foreach(Access&& access) const {
    for (const auto& [k, v] : table) access(k, v);
  }
  // access(key, value) in key order until it returns false.
  template <class Access>
  void Iterate(Access&& access) const {
    for (const TKey& k : keys)
      if (!access(k, table.at(k))) break;
  }

  // The built-in enumerator.
  OrderedDictionary& GetEnumerator() {
    Reset();
    return *this;
  }
  void Reset() { _index = -1; }
  bool MoveNext() {
    if (_index < Count()) ++_index;
    return _index < Count();
  }
  // The entry at the cursor; a default pair when the cursor is outside.
  std::pair<TKey, TValue> Current() const {
    if (_index < 0 || _index >= Count()) return {};
    const TKey& k = keys[static_cast<std::size_t>(_index)];
    return {k, table.at(k)};
  }
  int currentIndex() const { return _index; }
  void Dispose() { Reset(); }

  class const_iterator {
   public:
    using value_type = std::pair<const TKey&, const TValue&>;
    const_iterator(const OrderedDictionary* d, std::size_t i) : d_(d), i_(i) {}
    value_type operator*() const {
      const TKey& k = d_->keys[i_];
      return {k, d_->table.at(k)};
    }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }

   private:
    const OrderedDictionary* d_;
    std::size_t i_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, keys.size()}; }

  // Key order and values; read-only outside the dictionary's own members.
  const std::vector<TKey>& Keys() const { return keys; }

 private:
  std::vector<TKey> keys;
  std::unordered_map<TKey, TValue> table;
  int _index = -1;
};

// Removes every entry whose (key, value) satisfies the predicate.
template <class TKey, class TValue, class Predicate>
void RemoveAll(OrderedDictionary<TKey, TValue>& dict, Predicate&& predicate) {
  auto positions = GlobalAllocator<std::vector<int>>::Allocate();
  positions->clear();
  int i = 0;
  for (const auto& [k, v] : dict) {
    if (predicate(k, v)) positions->push_back(i);
    ++i;
  }
  for (auto it = positions->rbegin(); it != positions->rend(); ++it) dict.RemoveAt(*it);
  positions->clear();
  GlobalAllocator<std::vector<int>>::DeAllocate(std::move(positions));
}

// The value under `key` when present and not null; otherwise a new one is
// stored (keeping the key's place) and returned.
template <class TKey, class TValue>
TValue& GetValue(OrderedDictionary<TKey, TValue>& dict, const TKey& key) {
  TValue* found = dict.Find(key);
  if (found && !detail::IsNullValue(*found)) return *found;
  dict.Add(key, detail::NewDefault<TValue>(), true);
  return *dict.Find(key);
}

}  // namespace hybrid::Containers
