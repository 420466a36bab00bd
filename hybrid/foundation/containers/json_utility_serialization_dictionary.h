// JsonUtilitySerializationDictionary: a wrapper that stores a dictionary
// through the engine's JSON utility as the parallel lists `_keys` and
// `_values`.
//
// The dictionary itself (the target, data()) is not serialised. Before
// serialisation the lists become fresh copies of the target's keys and values
// (in its order: key order for the default std::map); after deserialisation a
// new target is built from the first min(keys, values) pairs, a repeated key
// overwriting the earlier one. Reading an absent key through operator[] is an
// std::invalid_argument "key no exists". JSON shape:
// {"_keys":[...],"_values":[...]}. Not thread-safe.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "hybrid/foundation/containers/base_json_serialization.h"

namespace hybrid {

template <class TKey, class TValue, class Map = std::map<TKey, TValue>>
class JsonUtilitySerializationDictionary : public BaseJsonSerialization {
 public:
  JsonUtilitySerializationDictionary() : _target(std::make_shared<Map>()) {}
  // Wraps an existing dictionary (shared, not copied); null means a new one.
  explicit JsonUtilitySerializationDictionary(std::shared_ptr<Map> target)
      : _target(target ? std::move(target) : std::make_shared<Map>()) {}

  // Null for an empty text.
  static std::shared_ptr<JsonUtilitySerializationDictionary> FromJson(std::string_view jsonStr) {
    if (jsonStr.empty()) return nullptr;
    auto made = std::make_shared<JsonUtilitySerializationDictionary>();
    made->FromJsonOverwrite(jsonStr);
    return made;
  }

  const TValue& operator[](const TKey& key) const {
    auto it = _target->find(key);
    if (it == _target->end()) throw std::invalid_argument("key no exists");
    return it->second;
  }
  void Set(const TKey& key, TValue value) { (*_target)[key] = std::move(value); }

  Map& data() { return *_target; }
  const Map& data() const { return *_target; }
  const std::shared_ptr<Map>& target() const { return _target; }
  // Null means a new empty dictionary.
  void SetData(std::shared_ptr<Map> target) { _target = target ? std::move(target) : std::make_shared<Map>(); }

  void OnBeforeSerialize() override {
    std::vector<TKey> keys;
    std::vector<TValue> values;
    keys.reserve(_target->size());
    values.reserve(_target->size());
    for (const auto& [k, v] : *_target) {
      keys.push_back(k);
      values.push_back(v);
    }
    _keys = std::move(keys);
    _values = std::move(values);
  }

  void OnAfterDeserialize() override {
    auto target = std::make_shared<Map>();
    std::size_t n = std::min(_keys.size(), _values.size());
    for (std::size_t i = 0; i < n; ++i) (*target)[_keys[i]] = _values[i];
    _target = std::move(target);
  }

 protected:
  void WriteFields(nlohmann::json& out) const override {
    out["_keys"] = detail::ToJsonArray(_keys);
    out["_values"] = detail::ToJsonArray(_values);
  }
  void ReadFields(const nlohmann::json& in) override {
    detail::ReadJsonArray(in, "_keys", _keys);
    detail::ReadJsonArray(in, "_values", _values);
  }

 private:
  std::vector<TKey> _keys;
  std::vector<TValue> _values;
  std::shared_ptr<Map> _target;
};

}  // namespace hybrid
