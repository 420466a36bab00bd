// A small WebSocket server standing in for the QQ game hall: loopback,
// ephemeral port, a thread of its own. Used by the hall-link tests and by
// the secrets check of the player's whole flow.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hall_test {

constexpr std::chrono::seconds kWaitLimit{10};

// What the hall has seen so far.
struct HallRecord {
  std::vector<std::string> targets;  // request path of every connection
  std::vector<std::string> hosts;    // its Host header
  int accepted = 0;                  // WebSocket links accepted
  std::vector<std::string> messages; // text messages from the game, all links
  std::vector<int> closeCodes;       // close frames from the game
  int disconnects = 0;               // links that ended without a close frame
};

// How the test hall treats the links it accepts.
enum class HallReading {
  Reads,       // reads and records every message
  NeverReads,  // accepts the link and then never reads (small receive buffer)
};

// A WebSocket server on 127.0.0.1 and an ephemeral port, on a thread of its
// own. Every connection is recorded; Send, CloseWith and Drop act on the
// newest one. With `refuseWithStatus` every upgrade request is answered with
// that HTTP status instead. The server is hall_test_server.cpp: sockets,
// poll() and the handshake and frames of RFC 6455, no WebSocket library.
class HallServer {
 public:
  explicit HallServer(std::optional<int> refuseWithStatus = std::nullopt, HallReading reading = HallReading::Reads);
  ~HallServer();
  HallServer(const HallServer&) = delete;
  HallServer& operator=(const HallServer&) = delete;

  std::uint16_t port() const;

  HallRecord Snapshot();
  // Waits (real time, bounded) until `done` holds for the record.
  bool WaitFor(const std::function<bool(const HallRecord&)>& done);
  bool WaitForMessages(std::size_t count) {
    return WaitFor([count](const HallRecord& r) { return r.messages.size() >= count; });
  }
  bool WaitForLinks(int count) {
    return WaitFor([count](const HallRecord& r) { return r.accepted >= count; });
  }

  void Send(std::string text);
  // A close frame with this code and reason (after what Send queued).
  void CloseWith(std::uint16_t code, std::string reason);
  // Ends the newest link at the TCP level, without a close frame.
  void Drop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A loopback port on which nothing listens (bound and released at once).
std::uint16_t UnusedPort();

}  // namespace hall_test
