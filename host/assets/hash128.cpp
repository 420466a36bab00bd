/*
 * Converts a 128-bit hash to and from 32 hexadecimal digits, two per byte with the high half
 * first, so Parse reads back what ToString writes.
 */
#include "host/assets/hash128.h"

namespace host {

namespace {
// Gives -1 for a character that is no digit, which Parse turns into nullopt.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool Hash128::isValid() const {
  for (uint8_t b : bytes)
    if (b != 0) return true;
  return false;
}

std::string Hash128::ToString() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::optional<Hash128> Hash128::Parse(std::string_view text) {
  if (text.size() != 32) return std::nullopt;
  Hash128 h;
  for (size_t i = 0; i < 16; ++i) {
    // The pair "a7" gives hi 10 and lo 7, so the byte is 10 << 4 | 7 = 167.
    int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    h.bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return h;
}

}  // namespace host
