// Decimal number parsing with the managed runtime's invariant-culture rules
// (int.Parse / long.Parse / float.Parse and their TryParse forms).
//
// Integers (NumberStyles.Integer): optional leading and trailing white space
// (only U+0009..U+000D and U+0020), one optional "+" or "-" directly before
// the digits, ASCII digits only; trailing NUL characters are ignored. A value
// outside the type is an overflow; a malformed text is a format error even
// when its digits would also overflow. For unsigned types "-0" is 0 and any
// other negative value is an overflow.
//
// Floating point (NumberStyles.Float | AllowThousands): as above plus "." as
// the decimal point (".5" and "5." are numbers), "," group separators among
// the integer digits once a digit has been seen ("1,000" is 1000, ",5" is
// malformed), and an exponent "e"/"E" with optional sign and at least one
// digit ("1e3" is 1000, "1e" is malformed). The result is correctly rounded
// to the target type; "-0" keeps its sign. "Infinity", "-Infinity", "NaN",
// "+Infinity", "+NaN" and "-NaN" (any case, surrounding white space allowed)
// are accepted. A finite text whose value is too large for the type is an
// overflow (it does not become infinity); one too small becomes zero.
//
// TryParse* answer std::nullopt on any failure. Parse* throw
// std::invalid_argument for a format error (FormatException) and
// std::out_of_range for an overflow (OverflowException).
// Pure functions; any thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace hybrid {

enum class ParseStatus { Ok, Format, Overflow };

// The integer types a text can be parsed into (bool and character types
// excluded).
template <typename T>
concept ParsableInteger = std::integral<T> && !std::same_as<std::remove_cv_t<T>, bool> &&
                          !std::same_as<std::remove_cv_t<T>, char> &&
                          !std::same_as<std::remove_cv_t<T>, char8_t> &&
                          !std::same_as<std::remove_cv_t<T>, char16_t> &&
                          !std::same_as<std::remove_cv_t<T>, char32_t> &&
                          !std::same_as<std::remove_cv_t<T>, wchar_t>;

namespace detail {
// The 64-bit cores; `allowLeadingWhite` is false for the enumeration parser,
// which trims the text itself and then allows only a sign and trailing
// white space.
ParseStatus ParseSigned64(std::string_view text, bool allowLeadingWhite, std::int64_t& out);
ParseStatus ParseUnsigned64(std::string_view text, bool allowLeadingWhite, std::uint64_t& out);
[[noreturn]] void ThrowParseFailure(ParseStatus status, const char* typeName);

// How the managed runtime's overflow message names the type ("an Int32").
template <typename T>
constexpr const char* IntegerTypeName() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1: return s ? "a signed byte" : "an unsigned byte";
    case 2: return s ? "an Int16" : "a UInt16";
    case 4: return s ? "an Int32" : "a UInt32";
    default: return s ? "an Int64" : "a UInt64";
  }
}
}  // namespace detail

template <ParsableInteger T>
ParseStatus ParseIntegerStatus(std::string_view text, T& out, bool allowLeadingWhite = true) {
  if constexpr (std::is_signed_v<T>) {
    std::int64_t v = 0;
    ParseStatus s = detail::ParseSigned64(text, allowLeadingWhite, v);
    if (s != ParseStatus::Ok) return s;
    if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        v > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
      return ParseStatus::Overflow;
    }
    out = static_cast<T>(v);
  } else {
    std::uint64_t v = 0;
    ParseStatus s = detail::ParseUnsigned64(text, allowLeadingWhite, v);
    if (s != ParseStatus::Ok) return s;
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return ParseStatus::Overflow;
    out = static_cast<T>(v);
  }
  return ParseStatus::Ok;
}

template <ParsableInteger T>
std::optional<T> TryParseInteger(std::string_view text) {
  T v{};
  if (ParseIntegerStatus(text, v) != ParseStatus::Ok) return std::nullopt;
  return v;
}

template <ParsableInteger T>
T ParseInteger(std::string_view text) {
  T v{};
  ParseStatus s = ParseIntegerStatus(text, v);
  if (s != ParseStatus::Ok) detail::ThrowParseFailure(s, detail::IntegerTypeName<T>());
  return v;
}

inline std::optional<std::int32_t> TryParseInt32(std::string_view text) { return TryParseInteger<std::int32_t>(text); }
inline std::optional<std::int64_t> TryParseInt64(std::string_view text) { return TryParseInteger<std::int64_t>(text); }
inline std::optional<std::uint32_t> TryParseUInt32(std::string_view text) { return TryParseInteger<std::uint32_t>(text); }
inline std::int32_t ParseInt32(std::string_view text) { return ParseInteger<std::int32_t>(text); }
inline std::int64_t ParseInt64(std::string_view text) { return ParseInteger<std::int64_t>(text); }
inline std::uint32_t ParseUInt32(std::string_view text) { return ParseInteger<std::uint32_t>(text); }

ParseStatus ParseDoubleStatus(std::string_view text, double& out);
ParseStatus ParseFloatStatus(std::string_view text, float& out);

std::optional<double> TryParseDouble(std::string_view text);
std::optional<float> TryParseFloat(std::string_view text);
double ParseDouble(std::string_view text);
float ParseFloat(std::string_view text);

}  // namespace hybrid
