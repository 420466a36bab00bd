// JsonUtilitySerializationList: a wrapper that stores a list through the
// engine's JSON utility, which cannot write a bare list.
//
// JSON shape: {"data":[...]}. The list may be shared with the caller
// (JsonUtilitySerializationList(target) wraps it without copying).
// Not thread-safe.
#pragma once

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "hybrid/foundation/containers/base_json_serialization.h"

namespace hybrid {

template <class T>
class JsonUtilitySerializationList : public BaseJsonSerialization {
 public:
  JsonUtilitySerializationList() : _data(std::make_shared<std::vector<T>>()) {}
  // Wraps an existing list (shared, not copied); null means a new one.
  explicit JsonUtilitySerializationList(std::shared_ptr<std::vector<T>> target)
      : _data(target ? std::move(target) : std::make_shared<std::vector<T>>()) {}

  // Null for an empty text.
  static std::shared_ptr<JsonUtilitySerializationList> FromJson(std::string_view jsonStr) {
    if (jsonStr.empty()) return nullptr;
    auto made = std::make_shared<JsonUtilitySerializationList>();
    made->FromJsonOverwrite(jsonStr);
    return made;
  }

  std::vector<T>& data() { return *_data; }
  const std::vector<T>& data() const { return *_data; }
  const std::shared_ptr<std::vector<T>>& target() const { return _data; }

 protected:
  void WriteFields(nlohmann::json& out) const override { out["data"] = detail::ToJsonArray(*_data); }
  void ReadFields(const nlohmann::json& in) override {
    std::vector<T> read;
    // A read list replaces the field; a wrapped caller's list is left alone.
    if (detail::ReadJsonArray(in, "data", read)) _data = std::make_shared<std::vector<T>>(std::move(read));
  }

 private:
  std::shared_ptr<std::vector<T>> _data;
};

}  // namespace hybrid
