// The byte scrambling shared by every stored file of the layer (converted
// copies, record files, the merged special-configuration file, the local
// version file and the hot-code files): each byte b becomes ~(b + c) modulo
// 256 for the deployment's one-byte constant c. The transform is its own
// inverse, so the same call scrambles and descrambles, and any byte range of
// a scrambled file can be descrambled by itself. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>

namespace hybrid {

inline void ShiftBytes(std::span<std::uint8_t> bytes, std::uint8_t constant) {
  for (auto& b : bytes) b = static_cast<std::uint8_t>(~static_cast<std::uint8_t>(b + constant));
}

// With the constant of the deployment settings.
void ShiftBytes(std::span<std::uint8_t> bytes);

}  // namespace hybrid
