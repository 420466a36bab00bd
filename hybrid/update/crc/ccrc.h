// CCRC: the 16-bit CRC that the version diff tool compares resource files
// with, and the hex texts it is compared as.
//
// The CRC is CRC-16 with initial value 0xFFFF, the reflected polynomial
// 0xA001 and no final XOR (the "MODBUS" variant): the ASCII text 123456789
// gives the bytes 4B 37, high byte first. Two different files share a CRC
// about once in 65536 pairs, so a CRC match says "probably the same", never
// "the same"; callers that must know compare the bytes.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hybrid {

class CCRC {
 public:
  CCRC() = delete;

  using Bytes = std::vector<std::uint8_t>;

  // The CRC over the first `length` bytes of data (every byte when length is
  // 0) as two bytes, high byte first. A negative length or one beyond the
  // data is a check failure (CheckError).
  static Bytes CRCck(std::span<const std::uint8_t> data, std::int32_t length = 0);

  // The running CRC register, for data that arrives in pieces: start with
  // kInitial, feed every piece in order, then split the result with
  // ToBytes. CRCck(data) == ToBytes(Update(kInitial, data)).
  static constexpr std::uint16_t kInitial = 0xFFFF;
  static std::uint16_t Update(std::uint16_t crc, std::span<const std::uint8_t> data);
  static Bytes ToBytes(std::uint16_t crc);

  // The first `count` bytes, each as two upper-case hex digits followed by a
  // space: {0x4B, 0x37} gives "4B 37 ". A negative count or one beyond the
  // bytes is a check failure.
  static std::string getHexStr(std::span<const std::uint8_t> bytes, std::int32_t count);

  // getHexStr's text read back: spaces are ignored and every two hex digits
  // (either case) make one byte. An odd number of digits or any other
  // character throws std::invalid_argument.
  static Bytes getStrHex(std::string_view text);
};

}  // namespace hybrid
