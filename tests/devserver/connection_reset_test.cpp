// ResetConnection on a connection's own socket: the peer gets every byte
// written before the reset and then a reset, not an orderly end.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "devserver/connection_reset.h"

namespace connection_reset_test {

// A connected loopback pair: `server` accepted from `client`.
struct LoopbackPair {
  LoopbackPair() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("cannot listen");
    client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
    server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
  }
  ~LoopbackPair() {
    ::close(client);
    ::close(server);
  }
  int client = -1;
  int server = -1;
};

TEST(ConnectionReset, PeerReceivesTheBytesWrittenThenAReset) {
  LoopbackPair pair;
  ASSERT_GE(pair.server, 0);
  const std::string body(5000, 'x');
  ASSERT_EQ(::send(pair.server, body.data(), body.size(), MSG_NOSIGNAL), static_cast<ssize_t>(body.size()));
  ASSERT_TRUE(devserver::ResetConnection(pair.server, {}));

  std::string received;
  char buf[1024];
  ssize_t n;
  while ((n = ::recv(pair.client, buf, sizeof buf, 0)) > 0) received.append(buf, static_cast<std::size_t>(n));
  const int err = errno;
  EXPECT_EQ(received, body);
  EXPECT_EQ(n, -1);  // not 0: the connection did not end in order
  EXPECT_EQ(err, ECONNRESET);
  // The descriptor stays its owner's to close.
  EXPECT_NE(::fcntl(pair.server, F_GETFD), -1);
}

TEST(ConnectionReset, NoSocketNoReset) { EXPECT_FALSE(devserver::ResetConnection(-1, {})); }

}  // namespace connection_reset_test
