// Message header types shared with the game code: every message carries a
// header whose dwType names the message class.
//
//   struct MsgLogin : hybrid::MsgCommDef {
//     static constexpr std::uint32_t DWTYPE = 17;
//     MsgLogin() : MsgCommDef(DWTYPE) {}
//   };
//
// Plain standard-layout value types; any thread.
#pragma once

#include <cstdint>

namespace hybrid {

struct MsgHeader {
  std::uint32_t dwType = 0;  // the message type
};

struct Msg {
  MsgHeader header;
  std::uint32_t GetMsgType() const { return header.dwType; }
};

// The base of message classes with a fixed type: each class names its type
// in DWTYPE and hands it to this constructor.
struct MsgCommDef : Msg {
  static constexpr std::uint32_t DWTYPE = 0;
  MsgCommDef() = default;
  explicit MsgCommDef(std::uint32_t type) { header.dwType = type; }
};

}  // namespace hybrid
