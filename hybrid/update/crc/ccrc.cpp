/*
 * Computes a 16-bit checksum bit by bit and converts bytes to and from spaced hex text. CRCck runs
 * Update over one buffer and splits the register with ToBytes; getHexStr and getStrHex are inverse
 * conversions. No state is kept between calls.
 */
#include "hybrid/update/crc/ccrc.h"

#include <stdexcept>

#include "hybrid/foundation/log/tck.h"

namespace hybrid {

std::uint16_t CCRC::Update(std::uint16_t crc, std::span<const std::uint8_t> data) {
  for (std::uint8_t byte : data) {
    crc ^= byte;
    // The low bit decides whether the polynomial is applied after the shift. For the first byte
    // 0x31, 0xFFFF becomes 0xFFCE, then 0x7FE7 (low bit 0), then 0x3FF3 ^ 0xA001 = 0x9FF2 (low bit
    // 1).
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

CCRC::Bytes CCRC::ToBytes(std::uint16_t crc) {
  return Bytes{static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc & 0xFF)};
}

CCRC::Bytes CCRC::CRCck(std::span<const std::uint8_t> data, std::int32_t length) {
  TCK::CHECK(length >= 0 && static_cast<std::size_t>(length) <= data.size(), "CRCck length out of range");
  const std::size_t count = length == 0 ? data.size() : static_cast<std::size_t>(length);
  return ToBytes(Update(kInitial, data.first(count)));
}

std::string CCRC::getHexStr(std::span<const std::uint8_t> bytes, std::int32_t count) {
  TCK::CHECK(count >= 0 && static_cast<std::size_t>(count) <= bytes.size(), "getHexStr count out of range");
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(static_cast<std::size_t>(count) * 3);
  for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
    text.push_back(' ');
  }
  return text;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

CCRC::Bytes CCRC::getStrHex(std::string_view text) {
  Bytes bytes;
  // -1 means no digit is waiting. In "4B" the 4 is held here and B completes 0x4B; since spaces
  // are skipped anywhere, "4 B" reads the same.
  int high = -1;
  for (char c : text) {
    if (c == ' ') continue;
    const int value = HexValue(c);
    if (value < 0) throw std::invalid_argument("getStrHex: not a hex digit");
    if (high < 0) {
      high = value;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | value));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("getStrHex: odd number of hex digits");
  return bytes;
}

}  // namespace hybrid
