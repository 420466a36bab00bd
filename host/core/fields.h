// Serialized fields of components: the one description that scene and
// prefab documents are read from and that Instantiate copies.
//
// A component lists its fields in Fields(FieldVisitor&):
//
//   void Fields(host::FieldVisitor& f) override {
//     f("m_nCount", m_nCount);
//     f("m_target", m_target);   // WeakRef<GameObject> or shared_ptr<Asset>
//   }
//
// Plain values go through nlohmann-json; references to engine objects are
// encoded by a RefCodec: {"ref": localId} inside the same document,
// {"asset": "path"} for built-in resources, {"instance": id} for a live
// object outside the copied hierarchy, null for none.
//
// The same listing releases what a destroyed component owns: at the end of
// the frame of its destruction the engine visits its fields in Release mode,
// which empties every reference field (plain values stay), so components
// that own each other through std::shared_ptr fields are freed with their
// scene instead of keeping each other alive.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/core/object.h"

namespace host {

class RefCodec {
 public:
  virtual ~RefCodec() = default;
  virtual nlohmann::json Encode(const std::shared_ptr<Object>& target) = 0;
  virtual std::shared_ptr<Object> Decode(const nlohmann::json& ref) = 0;
};

namespace detail {
template <class T>
struct RefTraits : std::false_type {};
template <class T>
  requires std::is_base_of_v<Object, T>
struct RefTraits<std::shared_ptr<T>> : std::true_type {
  using Target = T;
  static std::shared_ptr<Object> Get(const std::shared_ptr<T>& r) { return r; }
  static void Set(std::shared_ptr<T>& r, const std::shared_ptr<Object>& o) { r = Cast<T>(o); }
};
template <class T>
struct RefTraits<WeakRef<T>> : std::true_type {
  using Target = T;
  static std::shared_ptr<Object> Get(const WeakRef<T>& r) { return r.Get(); }
  static void Set(WeakRef<T>& r, const std::shared_ptr<Object>& o) { r.Set(Cast<T>(o)); }
};
template <class T>
struct IsRefVector : std::false_type {};
template <class T, class A>
struct IsRefVector<std::vector<T, A>> : RefTraits<T> {};
}  // namespace detail

class FieldVisitor {
 public:
  enum class Mode { Read, Write, Release };
  FieldVisitor(Mode mode, nlohmann::json& fields, RefCodec& codec) : mode_(mode), fields_(&fields), codec_(&codec) {}
  // Release mode: no document, no codec.
  static FieldVisitor Releasing() { return FieldVisitor(); }

  bool Reading() const { return mode_ == Mode::Read; }

  template <class T>
  void operator()(const char* name, T& value) {
    if (mode_ == Mode::Read) {
      auto it = fields_->find(name);
      if (it == fields_->end()) return;  // missing fields keep their defaults
      Read(*it, value);
    } else if (mode_ == Mode::Write) {
      Write((*fields_)[name], value);
    } else {
      Release(value);
    }
  }

 private:
  FieldVisitor() : mode_(Mode::Release) {}

  template <class T>
  static void Release(T& value) {
    if constexpr (detail::RefTraits<T>::value) {
      value = T{};
    } else if constexpr (detail::IsRefVector<T>::value) {
      T{}.swap(value);
    }
  }

  template <class T>
  void Read(const nlohmann::json& j, T& value) {
    if constexpr (detail::RefTraits<T>::value) {
      detail::RefTraits<T>::Set(value, j.is_null() ? nullptr : codec_->Decode(j));
    } else if constexpr (detail::IsRefVector<T>::value) {
      value.clear();
      for (const auto& e : j) {
        typename T::value_type item{};
        Read(e, item);
        value.push_back(std::move(item));
      }
    } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
      value = Integer<T>(j);
    } else if constexpr (IsIntegerVector<T>::value) {
      if (!j.is_array()) throw std::invalid_argument("field value " + j.dump() + " is not an array");
      T items;
      for (const auto& e : j) items.push_back(Integer<typename T::value_type>(e));
      value = std::move(items);
    } else {
      j.get_to(value);
    }
  }

  template <class T>
  struct IsIntegerVector : std::false_type {};
  template <class T, class A>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  struct IsIntegerVector<std::vector<T, A>> : std::true_type {};

  // An integer field from a document: a number that is not a whole number
  // or is out of the field's range (1.5, 1e300, 4294967296 for an int) is
  // refused rather than converted, which would be undefined; 3.0 reads as 3.
  template <class T>
  static T Integer(const nlohmann::json& j) {
    bool fits = false;
    if (j.is_number_float()) {
      const double d = j.get<double>();
      if (std::isfinite(d) && d == std::trunc(d) && d >= static_cast<double>(std::numeric_limits<T>::min()) &&
          d <= static_cast<double>(std::numeric_limits<T>::max()))
        return static_cast<T>(d);
    } else if (j.is_number_unsigned()) {
      fits = j.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<T>::max());
    } else if (j.is_number_integer()) {
      const int64_t v = j.get<int64_t>();
      fits = std::is_signed_v<T> ? v >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
                                       v <= static_cast<int64_t>(std::numeric_limits<T>::max())
                                 : v >= 0 && static_cast<uint64_t>(v) <= static_cast<uint64_t>(std::numeric_limits<T>::max());
    }
    if (!fits) throw std::invalid_argument("field value " + j.dump() + " is not an integer the field can hold");
    return j.get<T>();
  }

  template <class T>
  void Write(nlohmann::json& j, const T& value) {
    if constexpr (detail::RefTraits<T>::value) {
      auto target = detail::RefTraits<T>::Get(value);
      j = target ? codec_->Encode(target) : nlohmann::json(nullptr);
    } else if constexpr (detail::IsRefVector<T>::value) {
      j = nlohmann::json::array();
      for (const auto& e : value) {
        nlohmann::json item;
        Write(item, e);
        j.push_back(std::move(item));
      }
    } else {
      j = value;
    }
  }

  Mode mode_;
  nlohmann::json* fields_ = nullptr;
  RefCodec* codec_ = nullptr;
};

}  // namespace host
