// TCFC general helpers: flags, 64-bit packing, MD5 text, display-width
// counting over UTF-16 units, month and day stepping, smoothing steps and the
// parsing of colours and vectors. Pure functions except where a smoothing
// step reads the host's last frame duration (fDelta = -1); any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "host/core/math.h"

namespace hybrid::TCFC {

template <class T>
concept FlagValue = std::is_integral_v<T> || std::is_enum_v<T>;

namespace detail {
template <FlagValue T>
constexpr auto Bits(T v) {
  if constexpr (std::is_enum_v<T>)
    return static_cast<std::make_unsigned_t<std::underlying_type_t<T>>>(v);
  else
    return static_cast<std::make_unsigned_t<T>>(v);
}
}  // namespace detail

// True when every bit of b is set in a.
template <FlagValue T>
constexpr bool HasFlag(T a, T b) {
  return (detail::Bits(a) & detail::Bits(b)) == detail::Bits(b);
}
// True when a and b share a bit.
template <FlagValue T>
constexpr bool ItrFlag(T a, T b) {
  return (detail::Bits(a) & detail::Bits(b)) != 0;
}
// a with the bits of b set / cleared; the pointer forms change *a.
template <FlagValue T>
constexpr T SetFlag(T a, T b) {
  return static_cast<T>(detail::Bits(a) | detail::Bits(b));
}
template <FlagValue T>
constexpr void SetFlag(T* a, T b) {
  *a = SetFlag(*a, b);
}
template <FlagValue T>
constexpr T ClsFlag(T a, T b) {
  return static_cast<T>(detail::Bits(a) & ~detail::Bits(b));
}
template <FlagValue T>
constexpr void ClsFlag(T* a, T b) {
  *a = ClsFlag(*a, b);
}

// a in the high half, b (as unsigned) in the low half.
constexpr std::int64_t Make64(std::int32_t a, std::int32_t b) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
                                   static_cast<std::uint32_t>(b));
}
constexpr std::int32_t Split32H(std::int64_t v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32));
}
constexpr std::int32_t Split32L(std::int64_t v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

// MD5 text (32 lower-case hexadecimal digits) of the string's UTF-8 bytes.
std::string getMD5Str(std::string_view str);

// Display width over UTF-16 units: 1 for a unit below 256, 2 for any other
// ("a" plus one CJK character gives 3).
int CalculateByteCount(std::string_view str);
// Byte length of a NUL-terminated UTF-16 LE buffer: the first even position
// holding two zero bytes, else the buffer's length.
int CalculateByteCount(std::span<const std::uint8_t> bytes);
// The same inside [begin, begin + length), counted from begin; length when no
// terminator is found.
int CalculateByteCount(std::span<const std::uint8_t> bytes, int begin, int length);
// The longest prefix whose display width does not exceed nCutBytes; a wide
// character that fits only by half is left out (a surrogate pair counts as
// one character of width 4); empty when nCutBytes <= 0.
std::string CalculateByteSubstring(std::string_view strTarget, int nCutBytes);

// The next (bNext) or previous month, crossing years. Checks y > 0 and
// 1 <= m <= 12 with TCK::CHECK.
void TimeTurnMonth(int& y, int& m, bool bNext);
// The next or previous calendar day, crossing months and years. Checks the
// date with TCK::CHECK.
void TimeTurnDay(int& y, int& m, int& d, bool bNext);
// The year's digits followed by the month as two digits (2024, 3 -> 202403).
// Checks y > 0 and 1 <= m <= 12 with TCK::CHECK, as TimeTurnMonth does;
// raises std::out_of_range when the result does not fit.
int MonthToID(int y, int m);
// The reverse: the last two digits are the month, the rest the year; false
// (y and m unchanged) when either part does not parse or they are not a
// year above 0 and a month 1 to 12.
bool IDToMonth(int id, int& y, int& m);

// current + (target - current) * min(1, fDelta * speed); the target when the
// result is closer than fErro. fDelta = -1 means the host's last frame
// duration.
float FloatUpdate(float current, float target, float speed, float fErro, float fDelta = -1);
double FPUpdate(double current, double target, double speed, double fErro, double fDelta = -1);
// Moves current toward target by speed * fDelta without overshooting; the
// target when within fErro.
float FloatUpdateLine(float current, float target, float speed, float fErro, float fDelta = -1);
double FPUpdateLine(double current, double target, double speed, double fErro, double fDelta = -1);
// The FloatUpdate step on three components; the target when the distance is
// below fErro (Vector3Update) or below fErro squared (TSVector3Update).
host::Vector3 Vector3Update(const host::Vector3& current, const host::Vector3& target, float speed, float fErro,
                            float fDelta = -1);
host::Vector3 TSVector3Update(const host::Vector3& current, const host::Vector3& target, float speed, float fErro,
                              float fDelta = -1);

// Non-overlapping occurrences of sub in str (0 for an empty sub).
int GetSubstringCount(std::string_view str, std::string_view sub);

// Colour from exactly four comma-separated numbers; opaque black otherwise.
host::Color StrToColor(std::string_view str);
// Vector from exactly three / two comma-separated numbers; zero otherwise.
host::Vector3 StrToVector3(std::string_view str);
host::Vector2 StrToVector2(std::string_view str);

}  // namespace hybrid::TCFC
