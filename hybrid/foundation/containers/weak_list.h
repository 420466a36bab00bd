// WeakList<T>: a list of weak references that does not keep its objects
// alive.
//
// Every entry is a pooled WeakReference<T>. An entry whose object has been
// collected (released or destroyed) stays in the list: Count() includes it and
// reading it gives null. Lookups by object (Remove, Contains, IndexOf) match
// only live entries. The object is also its own enumerator (Reset / MoveNext /
// Current, cursor -1 when reset); begin()/end() iterate the targets.
// WeakList objects are pooled too: Allocate() / DeAllocate(list), and a list
// given back is cleared.
//
// Not thread-safe; main thread.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <vector>

#include "hybrid/foundation/containers/weak_reference.h"
#include "hybrid/foundation/pools/array_allocator.h"
#include "hybrid/foundation/pools/common_allocator.h"

namespace hybrid {

template <class T>
class WeakList {
 public:
  using Ref = WeakReference<T>;
  using Ptr = std::shared_ptr<T>;

  WeakList() = default;
  // Entries are pooled references owned by this list.
  WeakList(const WeakList&) = delete;
  WeakList& operator=(const WeakList&) = delete;
  // Dropping a list frees its references without returning them to the pool
  // (the pool may already be gone at the end of the process).
  ~WeakList() = default;

  static std::shared_ptr<WeakList> Allocate() { return GlobalAllocator<WeakList>::Allocate(); }
  // Clears the list and gives it back to the pool. Null is ignored.
  static void DeAllocate(std::shared_ptr<WeakList> ins) {
    if (!ins) return;
    ins->Clear();
    ins->Reset();
    GlobalAllocator<WeakList>::DeAllocate(std::move(ins));
  }

  // Null is ignored.
  void Add(const Ptr& ins) {
    if (!ins) return;
    _refList.push_back(Ref::Allocate(ins));
  }
  template <class Collection>
  void AddRange(const Collection& collection) {
    for (const auto& item : collection) Add(item);
  }
  // Ignored for a position below 0 or beyond Count().
  void Insert(int index, const Ptr& item) {
    if (index < 0 || index > Count()) return;
    _refList.insert(_refList.begin() + index, Ref::Allocate(item));
  }

  // The live object at a position; null when collected or out of range.
  Ptr operator[](int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    const auto& ref = _refList[static_cast<std::size_t>(index)];
    return ref ? ref->Target() : nullptr;
  }

  // Points the entry at `index` at `ins`; false out of range.
  bool Replace(int index, const Ptr& ins) {
    if (index < 0 || index >= Count()) return false;
    auto& ref = _refList[static_cast<std::size_t>(index)];
    if (!ref) ref = Ref::Allocate(ins);
    else ref->SetTarget(ins);
    return true;
  }
  // The first entry whose live object is `oldItem` gets `newItem`; answers
  // its position and its previous hash, or -1 (hash: the no-target hash).
  int Replace(const Ptr& oldItem, const Ptr& newItem, int& hash) {
    hash = Ref::kNoTargetHash;
    if (!oldItem) return -1;
    for (std::size_t i = 0; i < _refList.size(); ++i) {
      auto& ref = _refList[i];
      if (ref && ref->Target() == oldItem) {
        hash = ref->HashCode();
        ref->SetTarget(newItem);
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  // Removes the last live entry that is `ins`.
  bool Remove(const Ptr& ins) {
    if (!ins) return false;
    for (std::size_t i = _refList.size(); i-- > 0;) {
      if (_refList[i] && _refList[i]->Equals(ins)) {
        RemoveAt(static_cast<int>(i));
        return true;
      }
    }
    return false;
  }
  bool Contains(const Ptr& ins) const { return IndexOf(ins) >= 0; }
  // The first live entry that is `item`; -1 for null or not found.
  int IndexOf(const Ptr& item) const {
    if (!item) return -1;
    for (std::size_t i = 0; i < _refList.size(); ++i)
      if (_refList[i] && _refList[i]->Equals(item)) return static_cast<int>(i);
    return -1;
  }

  // A position outside the list is an std::out_of_range.
  void RemoveAt(int index) {
    if (index < 0 || index >= Count()) throw std::out_of_range("WeakList::RemoveAt index out of range");
    Ref::DeAllocate(std::move(_refList[static_cast<std::size_t>(index)]));
    _refList.erase(_refList.begin() + index);
  }
  // A range outside the list is an std::out_of_range.
  void RemoveRange(int index, int count) {
    if (index < 0 || count < 0 || index > Count() - count)
      throw std::out_of_range("WeakList::RemoveRange range out of range");
    auto first = _refList.begin() + index;
    auto last = first + count;
    for (auto it = first; it != last; ++it) Ref::DeAllocate(std::move(*it));
    _refList.erase(first, last);
  }

  // Entries, collected ones included.
  int Count() const { return static_cast<int>(_refList.size()); }
  bool IsReadOnly() const { return false; }

  // Empties every reference, gives it back to its pool and empties the list.
  void Clear() {
    for (auto& ref : _refList) Ref::DeAllocate(std::move(ref));
    _refList.clear();
  }

  // Writes the live objects (or null) of positions 0, 1, ... into `array`
  // from `arrayIndex` on, as far as min(array length, Count()) - arrayIndex
  // entries; nothing when the array is null or arrayIndex is not below both
  // its length and Count().
  void CopyTo(std::vector<Ptr>* array, int arrayIndex) const {
    if (array == nullptr || arrayIndex < 0) return;
    int length = static_cast<int>(std::min<std::size_t>(array->size(), INT_MAX));
    if (arrayIndex >= length || arrayIndex >= Count()) return;
    int n = std::min(length, Count()) - arrayIndex;
    for (int i = 0; i < n; ++i) (*array)[static_cast<std::size_t>(arrayIndex + i)] = (*this)[i];
  }
  // Null when empty, else a new array of Count() entries.
  ArrayPtr<Ptr> ToArray() const {
    if (_refList.empty()) return nullptr;
    auto array = std::make_shared<std::vector<Ptr>>(_refList.size());
    CopyTo(array.get(), 0);
    return array;
  }

  // The built-in enumerator.
  WeakList& GetEnumerator() {
    Reset();
    return *this;
  }
  void Reset() { _index = -1; }
  bool MoveNext() {
    if (_index < Count()) ++_index;
    return _index < Count();
  }
  Ptr Current() const { return (*this)[_index]; }
  int currentIndex() const { return _index; }
  void Dispose() { Reset(); }

  class const_iterator {
   public:
    const_iterator(const WeakList* l, int i) : l_(l), i_(i) {}
    Ptr operator*() const { return (*l_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }

   private:
    const WeakList* l_;
    int i_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, Count()}; }

  // The entry at a position (for its cached hash); null out of range.
  std::shared_ptr<Ref> RefAt(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return _refList[static_cast<std::size_t>(index)];
  }

 private:
  std::vector<std::shared_ptr<Ref>> _refList;
  int _index = -1;
};

}  // namespace hybrid
