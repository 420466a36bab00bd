// Free lists of arrays by length, with power-of-two rounding, and one global
// array allocator per element type.
//
// Arrays are handed out as ArrayPtr<T> (a shared std::vector of fixed length
// by convention: callers do not resize a pooled array). A returned array is
// cleared so that the pool keeps no objects alive. With `forcePowerof2` a
// request is rounded up to a power of two and a returned array is filed under
// the largest power of two that fits its length, so arrays of nearby sizes
// share a free list and an allocation never receives a shorter array than it
// asked for. Trims drop arrays longer than 65535 elements entirely so that a
// single burst does not pin memory.
//
// Not thread-safe: used from the main thread only.
#pragma once

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hybrid {

template <class T>
using ArrayPtr = std::shared_ptr<std::vector<T>>;

template <class T>
class ArrayAllocator {
 public:
  using DeallocateFunc = std::function<void(std::vector<T>&)>;

  static constexpr int _maxHoldingSize = 2048;     // arrays kept per length by Trim
  static constexpr int _forceDisposeSize = 65535;  // longer arrays are never kept by a trim

  ArrayAllocator() = default;
  ArrayAllocator(const ArrayAllocator&) = delete;
  ArrayAllocator& operator=(const ArrayAllocator&) = delete;

  // `deAllocate` runs on every array given back, before it is cleared.
  ArrayAllocator& Set(DeallocateFunc deAllocate) {
    _deallocate = std::move(deAllocate);
    return *this;
  }

  // A free array of exactly the (rounded) length, else a new one; null for a
  // negative size.
  ArrayPtr<T> Allocate(int size, bool forcePowerof2) {
    if (size < 0) return nullptr;
    if (forcePowerof2) size = NextPowerOfTwo(size);
    return GetArray(size);
  }

  // Always a new array (rounded up with `forcePowerof2`); null for a negative
  // size.
  ArrayPtr<T> ForceAllocate(int size, bool forcePowerof2) {
    if (size < 0) return nullptr;
    if (forcePowerof2) size = NextPowerOfTwo(size);
    return std::make_shared<std::vector<T>>(static_cast<std::size_t>(size));
  }

  // Null is ignored. The array is cleared and filed under its length, or with
  // `forcePowerof2` under FloorPowerOfTwo(length).
  void DeAllocate(ArrayPtr<T> data, bool forcePowerof2) {
    if (!data) return;
    if (_deallocate) _deallocate(*data);
    std::fill(data->begin(), data->end(), T{});
    int length = static_cast<int>(std::min<std::size_t>(data->size(), INT_MAX));
    int key = forcePowerof2 ? FloorPowerOfTwo(length) : length;
    _freeList[key].push_back(std::move(data));
  }

  // For every length keeps at most `num` free arrays (the first given back),
  // and none for lengths above 65535.
  void ReleaseFreeListWithAliveNum(int num) {
    std::size_t keep = num > 0 ? static_cast<std::size_t>(num) : 0;
    for (auto it = _freeList.begin(); it != _freeList.end();) {
      auto& queue = it->second;
      if (it->first > _forceDisposeSize) queue.clear();
      else if (queue.size() > keep) queue.resize(keep);
      it = queue.empty() ? _freeList.erase(it) : std::next(it);
    }
  }
  void Trim() { ReleaseFreeListWithAliveNum(_maxHoldingSize); }
  void ReleaseAllFreeBuffer() { ReleaseFreeListWithAliveNum(0); }

  // Free arrays filed under `length`.
  int FreeCount(int length) const {
    auto it = _freeList.find(length);
    return it == _freeList.end() ? 0 : static_cast<int>(it->second.size());
  }

  // 2 for sizes below 3, otherwise the smallest power of two not below
  // `size` (sizes above 2^30 have none and stay as they are).
  static constexpr int NextPowerOfTwo(int size) {
    if (size < 3) return 2;
    if (size > (1 << 30)) return size;
    return static_cast<int>(std::bit_ceil(static_cast<unsigned>(size)));
  }
  // `v` when it is a power of two, else the largest power of two below it
  // (0 for v <= 0, which has none).
  static constexpr int FloorPowerOfTwo(int v) {
    if (v <= 0) return 0;
    return static_cast<int>(std::bit_floor(static_cast<unsigned>(v)));
  }
  static constexpr bool IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

 private:
  ArrayPtr<T> GetArray(int size) {
    if (size < 0) return nullptr;
    auto it = _freeList.find(size);
    if (it != _freeList.end() && !it->second.empty()) {
      ArrayPtr<T> data = std::move(it->second.front());
      it->second.pop_front();
      return data;
    }
    return std::make_shared<std::vector<T>>(static_cast<std::size_t>(size));
  }

  std::unordered_map<int, std::deque<ArrayPtr<T>>> _freeList;
  DeallocateFunc _deallocate;
};

// The process-wide array allocator of element type T.
template <class T>
class GlobalArrayAllocator {
 public:
  GlobalArrayAllocator() = delete;

  static ArrayAllocator<T>& _instance() {
    static ArrayAllocator<T> instance;
    return instance;
  }

  static ArrayPtr<T> Allocate(int size, bool forcePowerof2) { return _instance().Allocate(size, forcePowerof2); }
  static void DeAllocate(ArrayPtr<T> data, bool forcePowerof2) {
    _instance().DeAllocate(std::move(data), forcePowerof2);
  }
  static void Trim() { _instance().Trim(); }
  static void ReleaseAllFreeBuffer() { _instance().ReleaseAllFreeBuffer(); }
  static ArrayAllocator<T>& Set(typename ArrayAllocator<T>::DeallocateFunc deAllocate) {
    return _instance().Set(std::move(deAllocate));
  }
};

}  // namespace hybrid
