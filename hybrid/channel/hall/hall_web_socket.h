// The WebSocket client of the game-hall link: one connection to a local
// WebSocket server, text messages in both directions.
//
// Open() starts a worker thread that connects, performs the opening
// handshake and then reads messages; everything the connection reports
// reaches the handlers on the host's main thread, through the engine that
// was current when Open() was called (Engine::Post), in the order it
// happened:
//   onOpen              the handshake succeeded
//   onMessage(text)     one text message (binary messages are ignored)
//   onClosed(code, why) the server closed the link with a close frame
//   onError(response)   the connection, the handshake or the link failed;
//                       `response` holds the status code and reason phrase
//                       of the server's handshake answer when the failure
//                       came with one (a refused upgrade), and is empty
//                       otherwise
// A link reports onOpen at most once and then at most one of onClosed and
// onError; a failed opening reports only onError.
//
// Send() queues a text message while the link is open; queued messages go
// out in order. The queue is bounded (Limits::queueBytes, queueMessages):
// when it is full, Send() refuses the message. A single message that takes
// longer than Limits::write to go out (a hall that has stopped reading) fails
// the link with onError.
//
// Close() drops the handlers (nothing more is reported, also not for messages
// already on their way to the main thread), sends what is still queued, then
// closes with a close frame (code 1000); all of that within Limits::close of
// the call, after which the socket is shut whatever is left unsent. The
// destructor does what Close() does and waits for the worker at most until
// that limit (and a few milliseconds) has passed; a worker that has not ended
// by then is left to end on its own, so the main thread is never held up by
// a hall that does not read or answer. When the engine ends first, later
// reports are dropped.
//
// Open(), Send(), Close() and the destructor: main thread. IsOpen(),
// HasEnded(): any thread. Open() throws std::logic_error when no engine is current.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace hybrid {

class HallWebSocket {
 public:
  // Status line of the server's answer to the opening handshake.
  struct HandshakeResponse {
    int statusCode = 0;
    std::string message;
  };

  struct Handlers {
    std::function<void()> onOpen;
    std::function<void(const std::string& message)> onMessage;
    std::function<void(std::uint16_t code, const std::string& message)> onClosed;
    std::function<void(const std::optional<HandshakeResponse>& response)> onError;
  };

  // Limit for connecting plus the opening handshake.
  static constexpr std::chrono::seconds kOpenTimeout{10};
  // Limit for one queued message to go out while the link is open.
  static constexpr std::chrono::seconds kWriteTimeout{10};
  // How long a close may take, from Close() to the shut socket: the rest of
  // the queue, the close frame and the peer's answer.
  static constexpr std::chrono::milliseconds kCloseGrace{1000};
  // What the outgoing queue holds at most (sent but not yet written).
  static constexpr std::size_t kMaxQueuedBytes = 1 << 20;
  static constexpr std::size_t kMaxQueuedMessages = 1024;

  struct Limits {
    std::chrono::milliseconds open = kOpenTimeout;
    std::chrono::milliseconds write = kWriteTimeout;
    std::chrono::milliseconds close = kCloseGrace;
    std::size_t queueBytes = kMaxQueuedBytes;
    std::size_t queueMessages = kMaxQueuedMessages;
  };

  // ws://host:port + target; `host` is a numeric IP address.
  HallWebSocket(std::string host, std::uint16_t port, std::string target, Handlers handlers);
  HallWebSocket(std::string host, std::uint16_t port, std::string target, Handlers handlers, Limits limits);
  ~HallWebSocket();
  HallWebSocket(const HallWebSocket&) = delete;
  HallWebSocket& operator=(const HallWebSocket&) = delete;

  // Starts connecting; does nothing after the first call.
  void Open();
  // The handshake succeeded and the link has not closed or failed since.
  bool IsOpen() const;
  // Opened, and the link has since failed or closed (or never came up):
  // nothing more will come from the hall on it.
  bool HasEnded() const;
  // Queues `text` as one text message; false (nothing sent) unless open, or
  // when the queue is full.
  bool Send(std::string text);
  // See above; does nothing after the first call.
  void Close();

  const std::string& host() const;
  std::uint16_t port() const;
  const std::string& target() const;

 private:
  struct Impl;
  // Shared with the worker thread, which may outlive this object by the
  // moment it takes to end after a close.
  std::shared_ptr<Impl> impl_;
};

}  // namespace hybrid
