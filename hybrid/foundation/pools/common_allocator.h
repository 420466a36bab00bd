// Free lists of plain objects, one per allocator, and one global allocator
// per type.
//
// The asset system, its routine scheduler and the containers take their
// records and lists from here so that hot paths reuse objects instead of
// allocating. Objects are handed out as std::shared_ptr: a caller that keeps a
// handle after giving the object back sees a reused object, never freed memory.
// Returned objects are reused first in, first out.
//
// Not thread-safe: every allocator, the global ones included, is used from the
// main thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

namespace hybrid {

template <class T>
class CommonAllocator {
 public:
  using Ptr = std::shared_ptr<T>;
  using CreateFunc = std::function<Ptr()>;
  using DeallocateFunc = std::function<void(T&)>;

  CommonAllocator() = default;
  // Owns its queued objects; copying one would hand the same object out twice.
  CommonAllocator(const CommonAllocator&) = delete;
  CommonAllocator& operator=(const CommonAllocator&) = delete;

  // `create` makes new objects (a default-constructed T when empty);
  // `deAllocate` runs on every object given back.
  CommonAllocator& Set(CreateFunc create, DeallocateFunc deAllocate) {
    _create = std::move(create);
    _deallocate = std::move(deAllocate);
    return *this;
  }

  // The oldest queued object, else a new one.
  Ptr Allocate() {
    if (!_freeList.empty()) {
      Ptr ins = std::move(_freeList.front());
      _freeList.pop_front();
      return ins;
    }
    if (_create) return _create();
    return std::make_shared<T>();
  }

  // Null is ignored. The object should not be used by the caller afterwards.
  void DeAllocate(Ptr ins) {
    if (!ins) return;
    if (_deallocate) _deallocate(*ins);
    _freeList.push_back(std::move(ins));
  }

  void Clear() { _freeList.clear(); }

  // Keeps only the first `leftCount` queued objects (none for 0 or less).
  void Trim(int leftCount) {
    std::size_t keep = leftCount > 0 ? static_cast<std::size_t>(leftCount) : 0;
    if (_freeList.size() > keep) _freeList.resize(keep);
  }

  // Number of queued objects.
  int FreeCount() const { return static_cast<int>(_freeList.size()); }

 private:
  std::deque<Ptr> _freeList;
  CreateFunc _create;
  DeallocateFunc _deallocate;
};

// The process-wide allocator of T, shared by every user of the type.
template <class T>
class GlobalAllocator {
 public:
  GlobalAllocator() = delete;

  static CommonAllocator<T>& _instance() {
    static CommonAllocator<T> instance;
    return instance;
  }

  static std::shared_ptr<T> Allocate() { return _instance().Allocate(); }
  static void DeAllocate(std::shared_ptr<T> ins) { _instance().DeAllocate(std::move(ins)); }
  static void Clear() { _instance().Clear(); }
  static CommonAllocator<T>& Set(typename CommonAllocator<T>::CreateFunc create,
                                 typename CommonAllocator<T>::DeallocateFunc deAllocate) {
    return _instance().Set(std::move(create), std::move(deAllocate));
  }
};

}  // namespace hybrid
