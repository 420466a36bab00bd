// SerialiserableDictionary: a dictionary that the engine's JSON utility can
// store, as two parallel lists `keys` and `values`.
//
// Before serialisation both lists are refilled from the dictionary in its
// order (key order for the default std::map); after deserialisation the
// dictionary is rebuilt from the first min(keys, values) pairs, and a
// repeated key is an std::invalid_argument. JSON shape:
// {"keys":[...],"values":[...]}. Not thread-safe.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "hybrid/foundation/containers/base_json_serialization.h"

namespace hybrid {

template <class TKey, class TValue, class Map = std::map<TKey, TValue>>
class SerialiserableDictionary : public Map, public BaseJsonSerialization {
 public:
  using Map::Map;
  SerialiserableDictionary() = default;

  // Null for an empty text.
  static std::shared_ptr<SerialiserableDictionary> FromJson(std::string_view jsonStr) {
    if (jsonStr.empty()) return nullptr;
    auto made = std::make_shared<SerialiserableDictionary>();
    made->FromJsonOverwrite(jsonStr);
    return made;
  }

  void OnBeforeSerialize() override {
    keys.clear();
    values.clear();
    for (const auto& [k, v] : static_cast<const Map&>(*this)) {
      keys.push_back(k);
      values.push_back(v);
    }
  }

  void OnAfterDeserialize() override {
    Map::clear();
    std::size_t n = std::min(keys.size(), values.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (!Map::emplace(keys[i], values[i]).second)
        throw std::invalid_argument("An item with the same key has already been added.");
    }
  }

  std::vector<TKey> keys;
  std::vector<TValue> values;

 protected:
  void WriteFields(nlohmann::json& out) const override {
    out["keys"] = detail::ToJsonArray(keys);
    out["values"] = detail::ToJsonArray(values);
  }
  void ReadFields(const nlohmann::json& in) override {
    detail::ReadJsonArray(in, "keys", keys);
    detail::ReadJsonArray(in, "values", values);
  }
};

}  // namespace hybrid
