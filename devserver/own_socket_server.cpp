/*
 * Runs each accepted connection on the calling thread: wait for a request, let the library answer
 * it through a ConnectionStream, and repeat until a limit, an error or a close ends the loop. The
 * descriptor sits in a thread-local for as long as the loop runs, which is how code answering a
 * request finds its own socket. Stream reads and writes poll first, so a silent peer costs at most
 * the configured time-out per wait.
 */
#include "devserver/own_socket_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace devserver {
namespace {

thread_local int t_connectionSocket = -1;

// Waits up to the time-out for `events`; > 0 ready, 0 time-out, < 0 error.
int PollFor(int sock, short events, time_t sec, time_t usec) {
  pollfd p{sock, events, 0};
  // poll counts whole milliseconds: 0 s and 10000 us give 10, and a remainder below 1000 us is
  // dropped.
  const int ms = static_cast<int>(sec * 1000 + usec / 1000);
  int rc;
  do {
    rc = ::poll(&p, 1, ms);
  } while (rc < 0 && errno == EINTR);
  // poll reports an invalid descriptor as ready, so it is turned into an error here. A hang-up or
  // socket error still counts as ready, and the following recv reports it.
  if (rc > 0 && (p.revents & POLLNVAL)) return -1;
  return rc;
}

// For any other address family the port stays as the caller set it and the ip becomes empty.
void AddressOf(const sockaddr_storage& a, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

// The library's socket stream, over the connection's own descriptor.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int sock, time_t readSec, time_t readUsec, time_t writeSec, time_t writeUsec)
      : m_sock(sock), m_readSec(readSec), m_readUsec(readUsec), m_writeSec(writeSec), m_writeUsec(writeUsec) {}

  bool is_readable() const override { return PollFor(m_sock, POLLIN, m_readSec, m_readUsec) > 0; }
  bool is_writable() const override {
    if (PollFor(m_sock, POLLOUT, m_writeSec, m_writeUsec) <= 0) return false;
    // A peer that has gone away is not writable.
    pollfd p{m_sock, POLLIN, 0};
    // poll reports POLLERR and POLLHUP whatever events were asked for, and the zero time-out makes
    // this a mere look.
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP))) return false;
    return true;
  }
  ssize_t read(char* ptr, size_t size) override {
    if (!is_readable()) return -1;
    ssize_t n;
    do {
      n = ::recv(m_sock, ptr, size, 0);
    } while (n < 0 && errno == EINTR);
    return n;
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do {
      // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
      // which by default ends the process.
      n = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getpeername(m_sock, reinterpret_cast<sockaddr*>(&a), &len) == 0) AddressOf(a, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(m_sock, reinterpret_cast<sockaddr*>(&a), &len) == 0) AddressOf(a, ip, port);
  }
  socket_t socket() const override { return m_sock; }

 private:
  int m_sock;
  time_t m_readSec, m_readUsec, m_writeSec, m_writeUsec;
};

}  // namespace

int OwnSocketServer::CurrentConnectionSocket() { return t_connectionSocket; }

bool OwnSocketServer::WaitForRequest(socket_t sock) const {
  const auto start = std::chrono::steady_clock::now();
  const auto limit = std::chrono::seconds(keep_alive_timeout_sec_);
  for (;;) {
    if (svr_sock_ == INVALID_SOCKET) return false;
    // Slices of 10 ms bound how long a stopped server goes unnoticed. The time limit is tested
    // only after a slice, so a request already waiting is taken even with a limit of 0.
    const int ready = PollFor(sock, POLLIN, 0, 10000);
    if (ready < 0) return false;
    if (ready > 0) return true;
    if (std::chrono::steady_clock::now() - start > limit) return false;
  }
}

bool OwnSocketServer::process_and_close_socket(socket_t sock) {
  t_connectionSocket = sock;
  bool ok = false;
  for (std::size_t left = keep_alive_max_count_; left > 0 && WaitForRequest(sock); --left) {
    ConnectionStream stream(sock, read_timeout_sec_, read_timeout_usec_, write_timeout_sec_, write_timeout_usec_);
    bool closed = false;
    // On the last permitted request the second argument tells the library to close the connection
    // after the answer.
    ok = process_request(stream, left == 1, closed, nullptr);
    if (!ok || closed) break;
  }
  // Cleared before the close, because the system may give the same descriptor number to another
  // connection at once.
  t_connectionSocket = -1;
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace devserver
