// Composite formatting with the managed runtime's String.Format rules and the
// invariant culture:
//
//   StringFormat("{0:F2} KB", 1.5)             -> "1.50 KB"
//   StringFormat("{0}/{1}{2}", dir, "en", "/F") -> "<dir>/en/F"
//   StringFormat("{0,5}|{1,-4}|", 42, "ab")     -> "   42|ab  |"
//
// A format item is "{" index [ "," alignment ] [ ":" format ] "}"; "{{" and
// "}}" stand for literal braces. The item's format is handed to the value's
// own formatting: numbers follow text_number_format.h, enumerations with a
// name table print their names (text_enum.h; "D" gives the number), bool
// gives "True"/"False", a character is written as itself, text ignores the
// format, and a null argument (nullptr, an empty std::optional) writes
// nothing. Alignment pads with spaces to that many UTF-16 code units, on the
// left when positive and on the right when negative.
//
// A malformed format or an index past the arguments throws
// std::invalid_argument (FormatException). Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "hybrid/foundation/text_enum.h"
#include "hybrid/foundation/text_number_format.h"
#include "hybrid/foundation/text_number_parse.h"

namespace hybrid {

// One argument of StringFormat, captured by value or by view (views only live
// for the duration of the call).
class FormatArg {
 public:
  FormatArg(std::nullptr_t) : kind_(Kind::Null) {}
  FormatArg(bool v) : kind_(Kind::Bool), bool_(v) {}
  FormatArg(char c) : kind_(Kind::Char), char_(static_cast<unsigned char>(c)) {}
  FormatArg(char16_t c) : kind_(Kind::Char), char_(c) {}
  FormatArg(char32_t c) : kind_(Kind::Char), char_(c) {}
  FormatArg(double v) : kind_(Kind::Double), double_(v) {}
  FormatArg(float v) : kind_(Kind::Float), float_(v) {}
  FormatArg(const char* s) : kind_(s ? Kind::Text : Kind::Null), text_(s ? std::string_view(s) : std::string_view()) {}
  FormatArg(std::string_view s) : kind_(Kind::Text), text_(s) {}
  FormatArg(const std::string& s) : kind_(Kind::Text), text_(s) {}
  FormatArg(const std::optional<std::string>& s)
      : kind_(s ? Kind::Text : Kind::Null), text_(s ? std::string_view(*s) : std::string_view()) {}

  template <ParsableInteger T>
  FormatArg(T v) : kind_(Kind::Preformatted), format_(&FormatInteger<T>) {
    static_assert(sizeof(T) <= sizeof(std::uint64_t));
    bits_ = static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<T>>(v));
  }

  template <typename E>
    requires std::is_enum_v<E>
  FormatArg(E v) : kind_(Kind::Preformatted), format_(&FormatEnum<E>) {
    bits_ = static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<std::underlying_type_t<E>>>(
        static_cast<std::underlying_type_t<E>>(v)));
  }

  // The argument's text for the item format `format` (may be empty).
  std::string ToText(std::string_view format) const;

 private:
  enum class Kind { Null, Bool, Char, Double, Float, Text, Preformatted };

  template <typename T>
  static std::string FormatInteger(std::uint64_t bits, std::string_view format) {
    return ToInvariantString(static_cast<T>(static_cast<std::make_unsigned_t<T>>(bits)), format);
  }

  template <typename E>
  static std::string FormatEnum(std::uint64_t bits, std::string_view format) {
    using U = std::underlying_type_t<E>;
    const E value = static_cast<E>(static_cast<U>(static_cast<std::make_unsigned_t<U>>(bits)));
    const bool asName = format.empty() || format == "G" || format == "g";
    if constexpr (NamedEnum<E>) {
      if (asName) return EnumToString(value);
    }
    if (asName || format == "D" || format == "d") {
      if constexpr (std::is_signed_v<U>) {
        return ToInvariantString(static_cast<std::int64_t>(static_cast<U>(value)));
      } else {
        return ToInvariantString(static_cast<std::uint64_t>(static_cast<U>(value)));
      }
    }
    if (format == "X" || format == "x") {
      // The underlying value in hexadecimal, two digits per byte.
      std::string hex = ToInvariantString(static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<U>>(
                                              static_cast<U>(value))),
                                          format == "X" ? "X" : "x");
      const std::size_t width = 2 * sizeof(U);
      if (hex.size() < width) hex.insert(0, width - hex.size(), '0');
      return hex;
    }
    throw std::invalid_argument("Format String can be only 'G', 'g', 'X', 'x', 'F', 'f', 'D' or 'd'.");
  }

  Kind kind_;
  bool bool_ = false;
  char32_t char_ = 0;
  double double_ = 0;
  float float_ = 0;
  std::string_view text_;
  std::uint64_t bits_ = 0;
  std::string (*format_)(std::uint64_t, std::string_view) = nullptr;
};

std::string FormatComposite(std::string_view format, std::span<const FormatArg> args);

template <typename... Args>
std::string StringFormat(std::string_view format, const Args&... args) {
  const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
  return FormatComposite(format, std::span<const FormatArg>(list.data(), list.size()));
}

}  // namespace hybrid
