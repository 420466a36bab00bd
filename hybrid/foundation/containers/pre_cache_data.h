// PreCacheData<T>: a value computed on first read and cached.
//
// The first read of data() (or GetData()) calls the default function, when
// there is one, and keeps its result; later reads answer the cached value.
// SetData replaces it. Not thread-safe.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "hybrid/foundation/containers/value_traits.h"

namespace hybrid {

template <class T>
class PreCacheData {
 public:
  PreCacheData() = default;
  explicit PreCacheData(std::function<T()> defaultVal) : _defaultVal(std::move(defaultVal)) {}

  const T& data() {
    if (!_get) {
      if (_defaultVal) _data = _defaultVal();
      _get = true;
    }
    return _data;
  }
  const T& GetData() { return data(); }

  void SetData(T value) {
    if constexpr (requires { _data == value; }) {
      if (_get && _data == value) return;
    }
    _data = std::move(value);
    _get = true;
  }

  // The value's text ("" for null and for types without a text).
  std::string ToString() {
    return detail::ValueText(data()).value_or(std::string());
  }

 private:
  T _data{};
  bool _get = false;
  std::function<T()> _defaultVal;
};

}  // namespace hybrid
