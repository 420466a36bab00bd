// Names of enumeration values, and parsing and printing them with the
// managed runtime's Enum.Parse / Enum.TryParse / Enum.ToString rules.
//
// A subsystem declares the name table of its enumeration once, next to the
// enumeration, inside namespace hybrid:
//
//   enum class EM_Language { Simplified, Traditional, English };
//   template <> struct EnumNames<EM_Language> {
//     static constexpr EnumEntry<EM_Language> entries[] = {
//         {EM_Language::Simplified, "Simplified"},
//         {EM_Language::Traditional, "Traditional"},
//         {EM_Language::English, "English"},
//     };
//     // static constexpr bool flags = true;   // for bit-flag enumerations
//   };
//
// Declare the table in the enumeration's own header, so that every file that
// sees the enumeration also sees its names (a file that uses the enumeration
// before the table is declared would treat it as unnamed).
//
// Parsing (TryParseEnum / ParseEnum):
// - Leading white space is skipped; an empty text fails.
// - A text starting with a digit, "+" or "-" is read as a number of the
//   underlying type (sign, digits, trailing white space); any number in range
//   is accepted, named or not ("7" gives the value 7). A number outside the
//   underlying type is an overflow.
// - Otherwise the text is one or more names separated by ",", each trimmed;
//   the values are OR-ed together ("Read, Write"). Names match exactly, or
//   ignoring case when asked. An empty piece or an unknown name fails.
// - Names are tried in order of their values (as unsigned numbers), so with
//   ignoreCase the lowest value wins among names that differ only in case.
// TryParseEnum answers std::nullopt; ParseEnum throws std::invalid_argument
// (ArgumentException: "Requested value 'X' was not found.") or
// std::out_of_range for an overflow.
//
// Printing (EnumToString): the name of the value; for a value without a name
// its decimal number. For a flags enumeration a value without its own name is
// written as the names of its parts joined by ", " (lowest value first), or
// as the number when its bits cannot be covered by names; zero gives the name
// of 0 or "0". Pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "hybrid/foundation/text_case.h"
#include "hybrid/foundation/text_number_format.h"
#include "hybrid/foundation/text_number_parse.h"
#include "hybrid/foundation/text_trim.h"

namespace hybrid {

template <typename E>
struct EnumEntry {
  E value;
  std::string_view name;
};

// Specialise for each enumeration that is parsed or printed by name.
template <typename E>
struct EnumNames;

template <typename E>
concept NamedEnum = std::is_enum_v<E> && requires {
  { EnumNames<E>::entries[0].name } -> std::convertible_to<std::string_view>;
};

namespace detail {

template <typename E>
constexpr bool IsFlagsEnum() {
  if constexpr (requires { EnumNames<E>::flags; }) {
    return EnumNames<E>::flags;
  } else {
    return false;
  }
}

// The value as the runtime's unsigned 64-bit key (signed values are sign
// extended first, so negative values sort last).
template <typename E>
constexpr std::uint64_t EnumKey(E value) {
  using U = std::underlying_type_t<E>;
  if constexpr (std::is_signed_v<U>) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<U>(value)));
  } else {
    return static_cast<std::uint64_t>(static_cast<U>(value));
  }
}

template <typename E>
constexpr E EnumFromKey(std::uint64_t key) {
  using U = std::underlying_type_t<E>;
  return static_cast<E>(static_cast<U>(key));
}

// The name table in ascending order of keys (stable for equal keys).
template <NamedEnum E>
constexpr auto SortedEntries() {
  constexpr std::size_t n = std::size(EnumNames<E>::entries);
  std::array<EnumEntry<E>, n> sorted{};
  for (std::size_t i = 0; i < n; ++i) {
    EnumEntry<E> item = EnumNames<E>::entries[i];
    std::size_t j = i;
    while (j > 0 && EnumKey(sorted[j - 1].value) > EnumKey(item.value)) {
      sorted[j] = sorted[j - 1];
      --j;
    }
    sorted[j] = item;
  }
  return sorted;
}

template <NamedEnum E>
inline constexpr auto kSortedEntries = SortedEntries<E>();

template <NamedEnum E>
ParseStatus ParseEnumStatus(std::string_view text, bool ignoreCase, E& out) {
  using U = std::underlying_type_t<E>;
  std::string_view value = TrimStartView(text);
  if (value.empty()) return ParseStatus::Format;

  const char first = value.front();
  if ((first >= '0' && first <= '9') || first == '-' || first == '+') {
    U number{};
    ParseStatus s;
    if constexpr (std::is_signed_v<U>) {
      std::int64_t v = 0;
      s = ParseSigned64(value, /*allowLeadingWhite=*/false, v);
      if (s == ParseStatus::Ok && (v < static_cast<std::int64_t>(std::numeric_limits<U>::min()) ||
                                   v > static_cast<std::int64_t>(std::numeric_limits<U>::max()))) {
        s = ParseStatus::Overflow;
      }
      number = static_cast<U>(v);
    } else {
      std::uint64_t v = 0;
      s = ParseUnsigned64(value, /*allowLeadingWhite=*/false, v);
      if (s == ParseStatus::Ok && v > static_cast<std::uint64_t>(std::numeric_limits<U>::max())) {
        s = ParseStatus::Overflow;
      }
      number = static_cast<U>(v);
    }
    if (s == ParseStatus::Ok) {
      out = static_cast<E>(number);
      return ParseStatus::Ok;
    }
    if (s == ParseStatus::Overflow) return ParseStatus::Overflow;
  }

  std::uint64_t result = 0;
  while (!value.empty()) {
    std::string_view piece;
    const std::size_t comma = value.find(',');
    if (comma == std::string_view::npos) {
      piece = TrimView(value);
      value = {};
    } else if (comma != value.size() - 1) {
      piece = TrimView(value.substr(0, comma));
      value = value.substr(comma + 1);
    } else {
      return ParseStatus::Format;  // a trailing separator
    }
    bool found = false;
    for (const auto& entry : kSortedEntries<E>) {
      if (ignoreCase ? EqualsOrdinalIgnoreCase(piece, entry.name) : piece == entry.name) {
        result |= EnumKey(entry.value);
        found = true;
        break;
      }
    }
    if (!found) return ParseStatus::Format;
  }
  out = EnumFromKey<E>(result);
  return ParseStatus::Ok;
}

}  // namespace detail

template <NamedEnum E>
std::optional<E> TryParseEnum(std::string_view text, bool ignoreCase = false) {
  E value{};
  if (detail::ParseEnumStatus(text, ignoreCase, value) != ParseStatus::Ok) return std::nullopt;
  return value;
}

template <NamedEnum E>
E ParseEnum(std::string_view text, bool ignoreCase = false) {
  E value{};
  switch (detail::ParseEnumStatus(text, ignoreCase, value)) {
    case ParseStatus::Ok:
      return value;
    case ParseStatus::Overflow:
      throw std::out_of_range("Value was either too large or too small for the enumeration's underlying type.");
    case ParseStatus::Format:
    default:
      if (TrimView(text).empty()) {
        throw std::invalid_argument("Must specify valid information for parsing in the string.");
      }
      throw std::invalid_argument("Requested value '" + std::string(text) + "' was not found.");
  }
}

// The name given to exactly this value, if any (the first in value order).
template <NamedEnum E>
std::optional<std::string_view> EnumName(E value) {
  for (const auto& entry : detail::kSortedEntries<E>) {
    if (entry.value == value) return entry.name;
  }
  return std::nullopt;
}

template <NamedEnum E>
bool IsEnumDefined(E value) {
  return EnumName(value).has_value();
}

template <NamedEnum E>
std::string EnumToString(E value) {
  if (auto name = EnumName(value)) return std::string(*name);
  auto number = [&] {
    using U = std::underlying_type_t<E>;
    if constexpr (std::is_signed_v<U>) {
      return ToInvariantString(static_cast<std::int64_t>(static_cast<U>(value)));
    } else {
      return ToInvariantString(static_cast<std::uint64_t>(static_cast<U>(value)));
    }
  };
  if constexpr (!detail::IsFlagsEnum<E>()) {
    return number();
  } else {
    const auto& sorted = detail::kSortedEntries<E>;
    std::uint64_t rest = detail::EnumKey(value);
    if (rest == 0) return "0";  // a named zero was found above
    std::vector<std::string_view> parts;
    for (std::size_t i = sorted.size(); i-- > 0;) {
      const std::uint64_t key = detail::EnumKey(sorted[i].value);
      if (key == 0) break;
      if ((rest & key) == key) {
        rest -= key;
        parts.push_back(sorted[i].name);
      }
    }
    if (rest != 0) return number();
    std::string out;
    for (std::size_t i = parts.size(); i-- > 0;) {
      out += parts[i];
      if (i != 0) out += ", ";
    }
    return out;
  }
}

}  // namespace hybrid
