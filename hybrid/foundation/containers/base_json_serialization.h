// BaseJsonSerialization: the base of records that the engine's JSON utility
// writes and reads field by field.
//
// A record names its serialised fields in WriteFields/ReadFields. ToJson()
// runs OnBeforeSerialize, then writes one compact JSON object with those
// fields; FromJsonOverwrite reads the fields present in a JSON object (absent
// ones keep their value), then runs OnAfterDeserialize. Malformed text, a
// top-level value that is not an object, or a field of the wrong type is an
// std::invalid_argument ("JSON parse error: ..."). Single-precision values are
// written with their shortest text (0.1f is written 0.1).
// Not thread-safe per record.
#pragma once

#include <cmath>
#include <charconv>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace hybrid {

class BaseJsonSerialization {
 public:
  virtual ~BaseJsonSerialization() = default;

  std::string ToJson() {
    OnBeforeSerialize();
    nlohmann::json out = nlohmann::json::object();
    WriteFields(out);
    return out.dump();
  }

  void FromJsonOverwrite(std::string_view json) {
    try {
      nlohmann::json in = nlohmann::json::parse(json);
      if (!in.is_object()) throw std::invalid_argument("JSON parse error: the top-level value is not an object");
      ReadFields(in);
    } catch (const nlohmann::json::exception& e) {
      throw std::invalid_argument(std::string("JSON parse error: ") + e.what());
    }
    OnAfterDeserialize();
  }

  virtual void OnBeforeSerialize() {}
  virtual void OnAfterDeserialize() {}

 protected:
  BaseJsonSerialization() = default;
  BaseJsonSerialization(const BaseJsonSerialization&) = default;
  BaseJsonSerialization& operator=(const BaseJsonSerialization&) = default;

  virtual void WriteFields(nlohmann::json& out) const = 0;
  virtual void ReadFields(const nlohmann::json& in) = 0;
};

namespace detail {

template <class T>
nlohmann::json ToJsonValue(const T& v) {
  if constexpr (std::is_same_v<T, float>) {
    if (!std::isfinite(v)) return nlohmann::json(static_cast<double>(v));
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    *r.ptr = '\0';
    return nlohmann::json(std::strtod(buf, nullptr));
  } else {
    return nlohmann::json(v);
  }
}

template <class T>
nlohmann::json ToJsonArray(const std::vector<T>& list) {
  nlohmann::json arr = nlohmann::json::array();
  for (const auto& item : list) arr.push_back(ToJsonValue(static_cast<const T&>(item)));
  return arr;
}

// The array under `field`, when there is one.
template <class T>
bool ReadJsonArray(const nlohmann::json& in, const char* field, std::vector<T>& list) {
  auto it = in.find(field);
  if (it == in.end() || it->is_null()) return false;
  if (!it->is_array()) throw std::invalid_argument(std::string("JSON parse error: field \"") + field + "\" is not an array");
  std::vector<T> read;
  read.reserve(it->size());
  for (const auto& item : *it) read.push_back(item.template get<T>());
  list = std::move(read);
  return true;
}

}  // namespace detail
}  // namespace hybrid
