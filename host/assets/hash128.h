// A 128-bit version hash of a bundle (what the bundle manifest answers per
// bundle and what the bundle download cache is keyed on).
//
// Written as 32 lower-case hexadecimal digits, the bytes in order. The
// all-zero hash means "no hash" (isValid() false).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

struct Hash128 {
  std::array<uint8_t, 16> bytes{};

  bool isValid() const;
  std::string ToString() const;
  // 32 hexadecimal digits (either case); nullopt for anything else.
  static std::optional<Hash128> Parse(std::string_view text);

  friend bool operator==(const Hash128&, const Hash128&) = default;
  friend auto operator<=>(const Hash128&, const Hash128&) = default;
};

}  // namespace host
