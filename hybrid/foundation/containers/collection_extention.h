// CollectionExtention: helpers over the standard containers that the asset
// system and game code share.
//
// Lists are std::vector, dictionaries any map with key_type/mapped_type,
// queues std::deque or std::queue, arrays ArrayPtr<T> (null allowed) or plain
// vectors. "Null" and "new default" follow value_traits.h: a shared_ptr value
// can be null, and its new default is a new default-constructed object.
// FastRemoveAll does not keep the order of what remains. Not thread-safe.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <queue>
#include <type_traits>
#include <utility>
#include <vector>

#include "hybrid/foundation/containers/value_traits.h"
#include "hybrid/foundation/pools/array_allocator.h"
#include "hybrid/foundation/pools/common_allocator.h"

namespace hybrid {

template <class M>
concept DictionaryLike = requires(M m, const typename M::key_type& k) {
  typename M::key_type;
  typename M::mapped_type;
  m.find(k);
  m.erase(k);
};

class CollectionExtention {
 public:
  CollectionExtention() = delete;

  // The first element for which tagFunc holds (when given); otherwise a new
  // element from create (or a new default) is appended and returned.
  template <class T>
  static T& GetValue(std::vector<T>& list, const std::type_identity_t<std::function<bool(const T&)>>& tagFunc,
                     const std::type_identity_t<std::function<T()>>& create = nullptr) {
    if (tagFunc) {
      for (T& item : list)
        if (tagFunc(item)) return item;
    }
    list.push_back(create ? create() : detail::NewDefault<T>());
    return list.back();
  }

  // Removes every match by moving the current last element into its place
  // and testing that position again, then cuts the surplus in one go.
  template <class T, class Predicate>
  static void FastRemoveAll(std::vector<T>& list, Predicate&& predicateRemove) {
    if constexpr (requires { predicateRemove == nullptr; }) {
      if (predicateRemove == nullptr) return;
    }
    if (list.empty()) return;
    std::size_t end = list.size();
    std::size_t i = 0;
    while (i < end) {
      if (predicateRemove(list[i])) {
        --end;
        if (i != end) list[i] = std::move(list[end]);
      } else {
        ++i;
      }
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(end), list.end());
  }

  // Removes the first match only; true when one was removed.
  template <class T, class Predicate>
  static bool RemoveFirst(std::vector<T>& list, Predicate&& predicate) {
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (predicate(*it)) {
        list.erase(it);
        return true;
      }
    }
    return false;
  }

  // Removes every entry whose (key, value) satisfies the predicate.
  template <DictionaryLike Map, class Predicate>
  static void RemoveAll(Map& dict, Predicate&& predicate) {
    using K = typename Map::key_type;
    auto keys = GlobalAllocator<std::vector<K>>::Allocate();
    keys->clear();
    for (const auto& [k, v] : dict)
      if (predicate(k, v)) keys->push_back(k);
    for (const K& k : *keys) dict.erase(k);
    keys->clear();
    GlobalAllocator<std::vector<K>>::DeAllocate(std::move(keys));
  }

  // The value under `key` when present and not null; otherwise a new one
  // (from create, or a new default) is stored under the key and returned.
  template <DictionaryLike Map>
  static typename Map::mapped_type& GetValue(Map& dict, const typename Map::key_type& key,
                                             const std::function<typename Map::mapped_type()>& create = nullptr) {
    using V = typename Map::mapped_type;
    auto it = dict.find(key);
    if (it != dict.end() && !detail::IsNullValue(it->second)) return it->second;
    V made = create ? create() : detail::NewDefault<V>();
    if (it != dict.end()) {
      it->second = std::move(made);
      return it->second;
    }
    return dict.emplace(key, std::move(made)).first->second;
  }

  // The value under `key`, or the default.
  template <DictionaryLike Map>
  static typename Map::mapped_type TryGetValue(const Map& dict, const typename Map::key_type& key) {
    auto it = dict.find(key);
    return it == dict.end() ? typename Map::mapped_type{} : it->second;
  }

  // Keeps only the first `index` elements (none for 0 or less); nothing for
  // an index at or beyond the count.
  template <class T>
  static void RemoveFrom(std::deque<T>& queue, int index) {
    if (index >= static_cast<int>(queue.size())) return;
    queue.resize(index > 0 ? static_cast<std::size_t>(index) : 0);
  }
  template <class T, class Container>
  static void RemoveFrom(std::queue<T, Container>& queue, int index) {
    int count = static_cast<int>(queue.size());
    if (index >= count) return;
    for (int i = 0; i < count; ++i) {
      T item = std::move(queue.front());
      queue.pop();
      if (i < index) queue.push(std::move(item));
    }
  }

  // False for a null array or a null item.
  template <class T>
  static bool Contains(const std::vector<T>* array, const std::type_identity_t<T>& item) {
    return !detail::IsNullValue(item) && ArrayIndexOf(array, item) >= 0;
  }
  template <class T>
  static bool Contains(const ArrayPtr<T>& array, const std::type_identity_t<T>& item) {
    return Contains(array.get(), item);
  }

  // The first position of `item`; -1 for a null or empty array.
  template <class T>
  static int ArrayIndexOf(const std::vector<T>* array, const std::type_identity_t<T>& item) {
    if (array == nullptr || array->empty()) return -1;
    for (std::size_t i = 0; i < array->size(); ++i)
      if ((*array)[i] == item) return static_cast<int>(i);
    return -1;
  }
  template <class T>
  static int ArrayIndexOf(const ArrayPtr<T>& array, const std::type_identity_t<T>& item) {
    return ArrayIndexOf(array.get(), item);
  }

  // Replaces `array` by a new array of `setSize` elements holding the common
  // prefix; answers the old length (-1 for null). A negative or unchanged
  // size changes nothing.
  template <class T>
  static int ResizeArray(ArrayPtr<T>& array, int setSize) {
    int oldLength = array ? static_cast<int>(array->size()) : -1;
    if (setSize < 0 || setSize == oldLength) return oldLength;
    auto resized = std::make_shared<std::vector<T>>(static_cast<std::size_t>(setSize));
    if (array) {
      std::size_t n = std::min(array->size(), resized->size());
      std::copy_n(array->begin(), n, resized->begin());
    }
    array = std::move(resized);
    return oldLength;
  }
};

}  // namespace hybrid
