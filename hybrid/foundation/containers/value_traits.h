// Value helpers shared by the generic containers: the null test, the "new
// default" of a value, and the plain text conversions of stored values (a
// value's text and a text's value, invariant culture).
//
// Reference-like types (std::shared_ptr, std::optional, raw pointers,
// std::function) can be null; a "new default" of a shared_ptr<X> is a new
// default-constructed X. Texts: bool is "True"/"False" (read ignoring case and
// surrounding white space); numbers use the shared invariant number texts
// (text_number_format.h / text_number_parse.h: 0.1f is "0.1", 1e20 "1E+20");
// enumerations with a name table (text_enum.h) use their names. Pure
// functions; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "hybrid/foundation/text_case.h"
#include "hybrid/foundation/text_enum.h"
#include "hybrid/foundation/text_number_format.h"
#include "hybrid/foundation/text_number_parse.h"
#include "hybrid/foundation/text_trim.h"

namespace hybrid::detail {

template <class T>
struct IsSharedPtr : std::false_type {};
template <class X>
struct IsSharedPtr<std::shared_ptr<X>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class X>
struct IsOptional<std::optional<X>> : std::true_type {};

// True for an empty reference-like value; value types are never null.
template <class T>
bool IsNullValue(const T& v) {
  if constexpr (IsOptional<T>::value) {
    return !v.has_value();
  } else if constexpr (requires { v == nullptr; }) {
    return v == nullptr;
  } else {
    return false;
  }
}

// A newly made value: a new default-constructed object behind a shared_ptr,
// otherwise the value-initialised T.
template <class T>
T NewDefault() {
  if constexpr (IsSharedPtr<T>::value) {
    using X = typename T::element_type;
    if constexpr (std::is_default_constructible_v<X> && !std::is_abstract_v<X>) return std::make_shared<X>();
    else return nullptr;
  } else if constexpr (IsOptional<T>::value) {
    return typename T::value_type{};
  } else {
    return T{};
  }
}

// The value's text, or nullopt when the type has none. Null is "".
template <class T>
std::optional<std::string> ValueText(const T& v) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(v));
  } else if constexpr (std::is_same_v<T, bool>) {
    return std::string(v ? "True" : "False");
  } else if constexpr (ParsableInteger<T>) {
    return ToInvariantString(v);
  } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
    return ToInvariantString(v);
  } else if constexpr (NamedEnum<T>) {
    return EnumToString(v);
  } else if constexpr (IsOptional<T>::value || IsSharedPtr<T>::value) {
    if (!v) return std::string();
    return ValueText(*v);
  } else if constexpr (requires { { v.ToString() } -> std::convertible_to<std::string>; }) {
    return std::string(v.ToString());
  } else {
    return std::nullopt;
  }
}

// The plain conversion of a text to T; nullopt when the text does not read
// as a T or T has no plain conversion.
template <class T>
std::optional<T> ParseText(std::string_view text) {
  if constexpr (std::is_same_v<T, std::string>) {
    return std::string(text);
  } else if constexpr (std::is_same_v<T, bool>) {
    std::string_view t = TrimView(text);
    if (EqualsOrdinalIgnoreCase(t, "True")) return true;
    if (EqualsOrdinalIgnoreCase(t, "False")) return false;
    return std::nullopt;
  } else if constexpr (ParsableInteger<T>) {
    return TryParseInteger<T>(text);
  } else if constexpr (std::is_same_v<T, float>) {
    return TryParseFloat(text);
  } else if constexpr (std::is_same_v<T, double>) {
    return TryParseDouble(text);
  } else if constexpr (NamedEnum<T>) {
    return TryParseEnum<T>(text);
  } else if constexpr (IsOptional<T>::value) {
    auto inner = ParseText<typename T::value_type>(text);
    if (!inner) return std::nullopt;
    return T(std::move(*inner));
  } else {
    return std::nullopt;
  }
}

}  // namespace hybrid::detail
