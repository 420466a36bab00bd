// PlayerPrefsData<T>: a value kept as text in the preference store (or in
// storage given by the caller), read once and cached.
//
// The first read of data() loads: the text comes from the load function or
// the store's string under the key; an empty text, or any error while loading
// or converting, gives the default value and leaves the store as it is.
// Otherwise the text is converted by the deserialise function or by the plain
// conversion of value_traits.h (numbers, "True"/"False", text).
// SetData does nothing when the value is known and equal; otherwise it caches
// the value and saves its text (serialise function, else the value's text, ""
// for null) to the save function or to the store under the key, then flushes
// the store to disk, also when writing failed; a write error is raised after
// the flush. Main thread only.
#pragma once

#include <concepts>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "host/platform/prefs.h"
#include "hybrid/foundation/containers/value_traits.h"

namespace hybrid {

template <class T>
class PlayerPrefsData {
 public:
  using DefaultFunc = std::function<T()>;
  using SerializeFunc = std::function<std::string(const T& value)>;
  using DeserializeFunc = std::function<T(const std::string& text)>;
  using LoadFunc = std::function<std::string(const std::string& saveKey)>;
  using SaveFunc = std::function<void(const std::string& text)>;

  // Default: a new default-constructed T when newTarget, else null (the
  // value-initialised T). Only for an exact bool argument, and not for
  // PlayerPrefsData<bool>, whose (key, bool) is the default value.
  template <class B>
    requires(std::same_as<B, bool> && !std::is_same_v<T, bool>)
  PlayerPrefsData(std::string saveKey, B newTarget)
      : _saveKey(std::move(saveKey)),
        _defaultValFunc(newTarget ? DefaultFunc([] { return detail::NewDefault<T>(); }) : DefaultFunc([] { return T{}; })) {}
  PlayerPrefsData(std::string saveKey, T defaultValue)
      : _saveKey(std::move(saveKey)), _defaultValFunc([v = std::move(defaultValue)] { return v; }) {}
  PlayerPrefsData(std::string saveKey, DefaultFunc defaultValFunc)
      : _saveKey(std::move(saveKey)), _defaultValFunc(std::move(defaultValFunc)) {}

  // Installs the optional conversions and the storage that replaces the
  // preference store; empty functions keep the built-in behaviour.
  PlayerPrefsData& Set(SerializeFunc serializeFunc, DeserializeFunc deserializeFunc, LoadFunc loadFunc,
                       SaveFunc saveFunc) {
    _serializeFunc = std::move(serializeFunc);
    _deserializeFunc = std::move(deserializeFunc);
    _loadFunc = std::move(loadFunc);
    _saveFunc = std::move(saveFunc);
    return *this;
  }

  const std::string& saveKey() const { return _saveKey; }

  const T& data() {
    if (!_get) {
      _data = Load();
      _get = true;
    }
    return _data;
  }

  void SetData(T value) {
    if constexpr (std::equality_comparable<T>) {
      if (_get && _data == value) return;
    }
    _data = std::move(value);
    _get = true;
    Save(true);
  }

  // Writes the cached value's text; with `flush` the store then goes to disk
  // (also when the write failed, before the error is raised).
  void Save(bool flush) {
    std::exception_ptr error;
    try {
      std::string text = TextOf(_data);
      if (_saveFunc) _saveFunc(text);
      else host::PlayerPrefs::SetString(_saveKey, text);
    } catch (...) {
      error = std::current_exception();
    }
    if (flush) host::PlayerPrefs::Save();
    if (error) std::rethrow_exception(error);
  }

 private:
  T Default() const { return _defaultValFunc ? _defaultValFunc() : T{}; }

  T Load() const {
    try {
      std::string text = _loadFunc ? _loadFunc(_saveKey) : host::PlayerPrefs::GetString(_saveKey);
      if (text.empty()) return Default();
      if (_deserializeFunc) return _deserializeFunc(text);
      if (auto parsed = detail::ParseText<T>(text)) return std::move(*parsed);
    } catch (...) {
      // An unreadable stored value falls back to the default.
    }
    return Default();
  }

  std::string TextOf(const T& value) const {
    if (_serializeFunc) return _serializeFunc(value);
    if (detail::IsNullValue(value)) return std::string();
    if (auto text = detail::ValueText(value)) return std::move(*text);
    throw std::invalid_argument("PlayerPrefsData: no text for the value of " + _saveKey +
                                "; install a serialise function");
  }

  std::string _saveKey;
  T _data{};
  bool _get = false;
  DefaultFunc _defaultValFunc;
  SerializeFunc _serializeFunc;
  DeserializeFunc _deserializeFunc;
  LoadFunc _loadFunc;
  SaveFunc _saveFunc;
};

}  // namespace hybrid
