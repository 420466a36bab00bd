// Number texts with the managed runtime's invariant-culture formatting
// (value.ToString() and value.ToString(format), as in .NET Core 3.0 and later).
//
// Standard formats: a letter and an optional precision (0..999).
//   D[n]  integers only: at least n digits            -5 "D3"      -> "-005"
//   X[n]  integers only: hexadecimal, at least n digits  10 "X2"    -> "0A"
//         (x: lower case; negatives show the two's complement of their type)
//   F[n]  fixed, n decimals (default 2)               2.675 "F2"   -> "2.67"
//   N[n]  as F with "," between groups of three        1234.5 "N1" -> "1,234.5"
//   P[n]  value x 100 as N, then " %"                  0.5 "P0"     -> "50 %"
//   E[n]  d.ddddE+ddd, n decimals (default 6)          1234.5 "E2"  -> "1.23E+003"
//   G[n]  general: n significant digits; shortest round-trip digits without n
//   R     round-trip (floating point only): as G
// Anything else is a custom format: "0" and "#" digit places, "." decimal
// point, "," group separator (or divide by 1000 when it stands right before
// the point), "%" (x 100), "E0"/"E+0"/"E-0" exponents, quoted literals,
// "\" escapes and up to three ";" sections (positive;negative;zero).
//
// Rounding of floating-point values follows the runtime exactly: the
// standard formats round the exact binary value correctly (an exact tie goes
// to the even digit, so 2.675 "F2" -> "2.67", 0.125 "F2" -> "0.12"); custom
// formats first take 15 significant digits (7 for float) and then round the
// digit text half away from zero (2.675 "0.00" -> "2.68", 0.125 -> "0.13").
// Negative zero keeps its sign ("-0", "-0.00"). NaN and infinities give
// "NaN", "Infinity" and "-Infinity" whatever the format.
//
// The default text (no format) of a double or float is the shortest text
// that reads back to the same value, switching to exponent form below 1E-4
// and from 1E+17 for double (1E+9 for float): 0.1f -> "0.1", 1e20 -> "1E+20",
// 1.5e-5 -> "1.5E-05".
//
// A format that is invalid for the type (for example "X2" for a double)
// throws std::invalid_argument (FormatException). Pure functions; any thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "hybrid/foundation/text_number_parse.h"

namespace hybrid {

namespace detail {
// `bits` is the value's two's-complement pattern in its own width
// (`byteWidth` bytes), used by the hexadecimal formats.
std::string FormatIntegerInvariant(bool negative, std::uint64_t magnitude, std::uint64_t bits,
                                   int byteWidth, std::string_view format);
}  // namespace detail

template <ParsableInteger T>
std::string ToInvariantString(T value, std::string_view format) {
  using U = std::make_unsigned_t<T>;
  const bool negative = value < 0;
  const U bits = static_cast<U>(value);
  const std::uint64_t magnitude = negative ? static_cast<std::uint64_t>(U(0) - bits) : static_cast<std::uint64_t>(bits);
  return detail::FormatIntegerInvariant(negative, magnitude, static_cast<std::uint64_t>(bits),
                                        static_cast<int>(sizeof(T)), format);
}

template <ParsableInteger T>
std::string ToInvariantString(T value) {
  return ToInvariantString(value, std::string_view{});
}

std::string ToInvariantString(double value);
std::string ToInvariantString(double value, std::string_view format);
std::string ToInvariantString(float value);
std::string ToInvariantString(float value, std::string_view format);

}  // namespace hybrid
