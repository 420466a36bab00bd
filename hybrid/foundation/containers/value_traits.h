// Value helpers shared by the generic containers: the null test, the "new
// default" of a value, and the plain text conversions the layer's stored
// values use (a value's text and a text's value, invariant culture).
//
// Reference-like types (std::shared_ptr, std::optional, raw pointers,
// std::function) can be null; a "new default" of a shared_ptr<X> is a new
// default-constructed X. Texts: bool is "True"/"False" (read case-insensitively),
// integers are decimal, floating-point values are the shortest text that reads
// back to the same value ("1E+20", "NaN", "Infinity"). Pure functions; any thread.
#pragma once

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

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

std::string FloatingText(double value, int scientificFromExponent);

// The value's text, or nullopt when the type has none. Null is "".
template <class T>
std::optional<std::string> ValueText(const T& v) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(v));
  } else if constexpr (std::is_same_v<T, bool>) {
    return std::string(v ? "True" : "False");
  } else if constexpr (std::is_integral_v<T>) {
    return std::to_string(v);
  } else if constexpr (std::is_same_v<T, float>) {
    return FloatingText(v, 7);
  } else if constexpr (std::is_floating_point_v<T>) {
    return FloatingText(static_cast<double>(v), 15);
  } else if constexpr (IsOptional<T>::value || IsSharedPtr<T>::value) {
    if (!v) return std::string();
    return ValueText(*v);
  } else if constexpr (requires { { v.ToString() } -> std::convertible_to<std::string>; }) {
    return std::string(v.ToString());
  } else {
    return std::nullopt;
  }
}

inline std::string_view TrimAsciiSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

inline bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<double> ParseFloating(std::string_view text);

// The plain conversion of a text to T; nullopt when the text does not read
// as a T or T has no plain conversion.
template <class T>
std::optional<T> ParseText(std::string_view text) {
  if constexpr (std::is_same_v<T, std::string>) {
    return std::string(text);
  } else if constexpr (std::is_same_v<T, bool>) {
    auto t = TrimAsciiSpace(text);
    if (EqualsIgnoreCaseAscii(t, "true")) return true;
    if (EqualsIgnoreCaseAscii(t, "false")) return false;
    return std::nullopt;
  } else if constexpr (std::is_integral_v<T>) {
    auto t = TrimAsciiSpace(text);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty() || t.front() == '+') return std::nullopt;
    T value{};
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (ec != std::errc() || ptr != t.data() + t.size()) return std::nullopt;
    return value;
  } else if constexpr (std::is_floating_point_v<T>) {
    auto d = ParseFloating(text);
    if (!d) return std::nullopt;
    if constexpr (std::is_same_v<T, float>) {
      if (std::isfinite(*d) && std::fabs(*d) > 3.4028234663852886e38) return std::nullopt;
    }
    return static_cast<T>(*d);
  } else if constexpr (IsOptional<T>::value) {
    auto inner = ParseText<typename T::value_type>(text);
    if (!inner) return std::nullopt;
    return T(std::move(*inner));
  } else {
    return std::nullopt;
  }
}

}  // namespace hybrid::detail
