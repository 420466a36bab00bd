// The game hall's WebSocket server is another program on the machine: the
// input is what it sends back on the link. Its first byte picks whether a
// correct opening answer comes first (the rest then being the frames) or the
// whole answer is the input's, and whether the game sends a command once the
// link is open. Whatever the hall sends, the link reports an opening at most
// once, then at most one end (a close or a failure), messages only while
// open, and ends within its limits without a crash or a leak.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "host/core/engine.h"
#include "host/platform/log.h"
#include "hybrid/channel/hall/hall_web_socket.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
};

const Listener& Hall() {
  static const Listener listener = [] {
    host::Debug::SetConsoleEnabled(false);
    Listener l;
    l.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(l.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(l.fd, 8) != 0 ||
        ::getsockname(l.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      std::abort();
    l.port = ntohs(address.sin_port);
    return l;
  }();
  return listener;
}

bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

void SendAll(int fd, std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

std::string AcceptAnswer(std::string_view request) {
  const std::string_view name = "Sec-WebSocket-Key: ";
  const std::size_t at = request.find(name);
  if (at == std::string_view::npos) return {};
  const std::size_t end = request.find("\r\n", at);
  const std::string key = std::string(request.substr(at + name.size(), end - at - name.size())) +
                          "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
  unsigned char encoded[64];
  const int n = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(n));
}

// One connection of the hall: reads the opening request, answers, sends the
// rest, ends its side and waits (bounded) for the game's side to end.
void Serve(bool rightOpening, std::string_view sent) {
  const int listenFd = Hall().fd;
  if (!Readable(listenFd, 3000)) return;
  const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384 && Readable(fd, 2000)) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  if (rightOpening)
    SendAll(fd, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Accept: " + AcceptAnswer(request) + "\r\n\r\n");
  SendAll(fd, sent);
  ::shutdown(fd, SHUT_WR);
  const auto until = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < until && Readable(fd, 50)) {
    if (::recv(fd, buffer, sizeof buffer, 0) <= 0) break;
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Listener& hall = Hall();
  const bool rightOpening = (data[0] & 1) != 0;
  const bool sendCommand = (data[0] & 2) != 0;
  const std::string sent(reinterpret_cast<const char*>(data + 1), size - 1);
  std::thread server(Serve, rightOpening, std::string_view(sent));

  host::ManualClock clock;
  host::Engine engine(clock);
  int opened = 0, ended = 0, messagesBeforeOpen = 0, messages = 0;
  hybrid::HallWebSocket::Handlers handlers;
  handlers.onOpen = [&] { ++opened; };
  handlers.onMessage = [&](const std::string&) {
    ++messages;
    if (opened == 0 || ended > 0) ++messagesBeforeOpen;
  };
  handlers.onClosed = [&](std::uint16_t, const std::string&) {
    if (opened == 0) __builtin_trap();  // a close frame ends only an open link
    ++ended;
  };
  handlers.onError = [&](const std::optional<hybrid::HallWebSocket::HandshakeResponse>&) { ++ended; };
  hybrid::HallWebSocket::Limits limits;
  limits.open = std::chrono::milliseconds(2000);
  limits.write = std::chrono::milliseconds(500);
  limits.close = std::chrono::milliseconds(200);
  {
    hybrid::HallWebSocket link("127.0.0.1", hall.port, "/websocket/fuzz", handlers, limits);
    link.Open();
    bool commanded = false;
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (ended == 0) {
      engine.Step();
      if (opened && sendCommand && !commanded) commanded = link.Send("{\"cmd\":\"game_exit\"}") || true;
      if (Clock::now() > until) __builtin_trap();  // the link neither ended nor failed in time
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  server.join();
  engine.Step();
  if (opened > 1 || ended > 1 || messagesBeforeOpen > 0) __builtin_trap();
  return 0;
}
