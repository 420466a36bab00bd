// The stand-in game hall: a small WebSocket server (RFC 6455) on loopback
// sockets with one thread and poll(). It speaks what the hall link needs:
// the opening handshake, unfragmented or fragmented text and binary
// messages from the game (masked, as a client sends them), pings, close
// frames in both directions, and HTTP refusals of the upgrade.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tests/channel/hall_test_server.h"

namespace hall_test {

namespace {

// The Sec-WebSocket-Accept value of RFC 6455: the client's key with the protocol's fixed GUID
// appended, hashed with SHA-1 and written in base64. The key goes in exactly as the client sent
// it.
std::string AcceptKey(const std::string& key) {
  const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  // The 20 digest bytes become 28 base64 characters; EVP_EncodeBlock also writes a closing NUL,
  // which its return value leaves out.
  unsigned char out[64];
  const int n = EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}

// Header names match in any case, so the search runs on a lowercased copy, while the value is cut
// from the original because a base64 key must keep its case. The leading line break ties the name
// to the start of a line, and each value needs a CRLF after it. Gives an empty string when the
// header is absent.
std::string HeaderValue(const std::string& head, const std::string& name) {
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string key = "\r\n" + name + ":";
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  const size_t at = lower.find(key);
  if (at == std::string::npos) return {};
  size_t start = at + key.size();
  const size_t end = head.find("\r\n", start);
  while (start < end && head[start] == ' ') ++start;
  return head.substr(start, end - start);
}

// Builds one whole, unmasked frame with the FIN bit set, as a server sends it. The length takes
// the shortest form: 5 bytes give the single byte 5, while 300 gives 126 followed by 0x01 0x2C.
std::string Frame(uint8_t opcode, const std::string& payload) {
  std::string f;
  f += static_cast<char>(0x80 | opcode);
  const size_t n = payload.size();
  if (n < 126) {
    f += static_cast<char>(n);
  } else if (n < 65536) {
    f += static_cast<char>(126);
    f += static_cast<char>((n >> 8) & 0xff);
    f += static_cast<char>(n & 0xff);
  } else {
    f += static_cast<char>(127);
    for (int i = 7; i >= 0; --i) f += static_cast<char>((static_cast<uint64_t>(n) >> (8 * i)) & 0xff);
  }
  return f + payload;
}

const char* StatusText(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
  }
  return "Refused";
}

}  // namespace

// Sessions belong to the server thread alone. The test thread reaches them by posting actions, and
// reads results from the record, which has a mutex of its own.
struct HallServer::Impl {
  struct Session {
    int fd = -1;
    std::string in;  // bytes read and not yet taken
    bool upgraded = false;
    bool closing = false;  // this side ended it: nothing more is recorded
    bool closePending = false;
    std::string closePayload;
    std::string message;  // a fragmented message being gathered
  };

  // By the time this returns the socket is listening, so a client may connect at once, even before
  // the thread first polls.
  Impl(std::optional<int> refuseWithStatus, HallReading reading) : refuseWith_(refuseWithStatus), reading_(reading) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0) throw std::runtime_error("hall test server: socket");
    // Accepted sockets inherit the buffer, so a hall that does not read
    // stalls the game's writes after a few kilobytes instead of megabytes.
    if (reading_ == HallReading::NeverReads) {
      int size = 4096;
      ::setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname below reads back which one it was.
    addr.sin_port = 0;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 16) != 0)
      throw std::runtime_error("hall test server: bind/listen");
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Non-blocking at both ends: Run drains the pipe until a read fails, and Wake must not hold up
    // its caller.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("hall test server: pipe");
    // Started last, because Run uses the listening socket and the pipe from its first round.
    thread_ = std::thread([this] { Run(); });
  }
  // The thread is joined before any descriptor is closed, since it polls and reads them until
  // then. Actions still queued when the stop is seen are dropped.
  ~Impl() {
    {
      std::lock_guard lock(queueMutex_);
      stop_ = true;
    }
    Wake();
    thread_.join();
    for (auto& s : sessions_)
      if (s.fd >= 0) ::close(s.fd);
    ::close(listen_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

  std::uint16_t port() const { return port_; }

  HallRecord Snapshot() {
    std::lock_guard lock(mutex_);
    return record_;
  }
  // The predicate runs with mutex_ held, so it must not call Snapshot, which takes the same mutex.
  // Returns false if it still does not hold after kWaitLimit.
  bool WaitFor(const std::function<bool(const HallRecord&)>& done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWaitLimit, [&] { return done(record_); });
  }

  // Hands an action to the server thread and returns without waiting for it. Actions run in the
  // order they were posted.
  void Post(std::function<void()> action) {
    {
      std::lock_guard lock(queueMutex_);
      actions_.push_back(std::move(action));
    }
    Wake();
  }
  // The newest session is looked up when the action runs, not when it is posted. With no session,
  // or one this side has ended, the text is dropped.
  void Send(std::string text) {
    Post([this, text = std::move(text)] {
      if (Session* s = Newest(); s && !s->closing) Write(*s, Frame(0x1, text));
    });
  }
  // The payload starts with the code in network byte order: 1000 goes out as 0x03 0xE8. The socket
  // stays open until the client answers or goes away.
  void CloseWith(std::uint16_t code, std::string reason) {
    Post([this, code, reason = std::move(reason)] {
      Session* s = Newest();
      if (!s || s->closing) return;
      std::string payload;
      payload += static_cast<char>(code >> 8);
      payload += static_cast<char>(code & 0xff);
      payload += reason;
      // Set so that the client's answering close frame is neither recorded nor answered again.
      s->closing = true;
      Write(*s, Frame(0x8, payload));
    });
  }
  void Drop() {
    Post([this] {
      Session* s = Newest();
      if (!s) return;
      s->closing = true;
      ::shutdown(s->fd, SHUT_RDWR);
      ::close(s->fd);
      // Marks the session as ended: Run no longer polls it and Write does nothing. It stays in the
      // deque and is still the newest until another connection arrives.
      s->fd = -1;
    });
  }

 private:
  // Edits the record under its lock, then wakes the waiters after the lock is released, so they
  // can take it at once.
  template <class F>
  void Change(F f) {
    {
      std::lock_guard lock(mutex_);
      f(record_);
    }
    changed_.notify_all();
  }

  void Wake() {
    const char b = 1;
    // A failed write on a full pipe does no harm: the bytes already in it will wake poll.
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &b, 1);
  }

  Session* Newest() { return sessions_.empty() ? nullptr : &sessions_.back(); }

  // Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a vanished peer into an
  // error return instead of a SIGPIPE that would end the test process.
  static void Write(Session& s, const std::string& bytes) {
    size_t sent = 0;
    while (s.fd >= 0 && sent < bytes.size()) {
      const ssize_t n = ::send(s.fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  // Does nothing on a session already ended. A disconnect counts only for an upgraded link that
  // went away without a close frame and that this side had not begun to end.
  void End(Session& s, bool cleanly) {
    if (s.fd < 0) return;
    ::close(s.fd);
    s.fd = -1;
    if (!s.closing && s.upgraded && !cleanly) Change([](HallRecord& r) { ++r.disconnects; });
  }

  // Takes what the session has read: the request head, then frames.
  void Take(Session& s) {
    // The head may arrive in pieces; until its blank line is there, the bytes wait in `in` for the
    // next read.
    if (!s.upgraded) {
      const size_t end = s.in.find("\r\n\r\n");
      if (end == std::string::npos) return;
      // Keeps the CRLF of the last header line, which HeaderValue needs to find the end of that
      // value. The erase below removes the blank line too and leaves any bytes after it.
      const std::string head = s.in.substr(0, end + 2);
      s.in.erase(0, end + 4);
      // For "GET /websocket/ABC HTTP/1.1" the spaces are at 3 and 18, so the target is the 14
      // characters from position 4.
      const size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
      const std::string target = sp1 == std::string::npos ? "" : head.substr(sp1 + 1, sp2 - sp1 - 1);
      const std::string hostHeader = HeaderValue(head, "Host");
      // Recorded before the refusal is decided, so refused requests show up in the record as well.
      Change([&](HallRecord& r) {
        r.targets.push_back(target);
        r.hosts.push_back(hostHeader);
      });
      if (refuseWith_) {
        Write(s, "HTTP/1.1 " + std::to_string(*refuseWith_) + " " + StatusText(*refuseWith_) +
                     "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        ::shutdown(s.fd, SHUT_WR);
        s.closing = true;
        return;
      }
      // Counted before the answer goes out, so a client that sees its link
      // open always finds it counted.
      Change([](HallRecord& r) { ++r.accepted; });
      Write(s, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: " +
                   AcceptKey(HeaderValue(head, "Sec-WebSocket-Key")) + "\r\n\r\n");
      // No return here: frames that came in the same read as the head are taken below.
      s.upgraded = true;
    }
    if (reading_ == HallReading::NeverReads) return;
    // Takes as many whole frames as have arrived. An incomplete one stays untouched in `in`, and
    // its header is parsed afresh after the next read.
    for (;;) {
      if (s.in.size() < 2) return;
      const auto* p = reinterpret_cast<const unsigned char*>(s.in.data());
      const bool fin = (p[0] & 0x80) != 0;
      const uint8_t opcode = p[0] & 0x0f;
      const bool masked = (p[1] & 0x80) != 0;
      uint64_t len = p[1] & 0x7f;
      size_t at = 2;
      if (len == 126) {
        if (s.in.size() < 4) return;
        // The bytes 0x01 0x2C give 256 + 44 = 300.
        len = (uint64_t{p[2]} << 8) | p[3];
        at = 4;
      } else if (len == 127) {
        if (s.in.size() < 10) return;
        len = 0;
        for (int i = 0; i < 8; ++i) len = (len << 8) | p[2 + i];
        at = 10;
      }
      const size_t maskAt = at;
      if (masked) at += 4;
      if (s.in.size() < at + len) return;
      std::string payload = s.in.substr(at, static_cast<size_t>(len));
      if (masked)
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ p[maskAt + i % 4]);
      // Only after unmasking, because `p` points into `in` and the mask key is read through it.
      s.in.erase(0, at + static_cast<size_t>(len));
      switch (opcode) {
        case 0x0:
        case 0x1:
        case 0x2:
          // Text, binary and continuation frames gather in one buffer until FIN, so "ab" without
          // FIN and then "cd" with it are recorded as one "abcd". Pings in between leave the
          // buffer alone.
          s.message += payload;
          if (fin) {
            std::string text = std::move(s.message);
            s.message.clear();
            Change([&](HallRecord& r) { r.messages.push_back(std::move(text)); });
          }
          break;
        case 0x8: {
          if (!s.closing) {
            // The bytes 0x03 0xE8 give 768 + 232 = 1000. A close frame without a code is recorded
            // as 0.
            const int code = payload.size() >= 2
                                 ? (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1])
                                 : 0;
            Change([code](HallRecord& r) { r.closeCodes.push_back(code); });
            // Echoes the code without the reason; an empty payload gets an empty close frame back.
            Write(s, Frame(0x8, payload.substr(0, 2)));
          }
          End(s, true);
          return;
        }
        case 0x9:
          Write(s, Frame(0xA, payload));
          break;
        default:
          break;
      }
    }
  }

  // Each round runs posted actions first, then accepts at most one connection, then reads once
  // from each ready session.
  void Run() {
    for (;;) {
      std::vector<pollfd> fds;
      fds.push_back({wake_[0], POLLIN, 0});
      fds.push_back({listen_, POLLIN, 0});
      // owners[k] is the session index behind fds[2 + k]; the two lists must grow together, as
      // skipped sessions leave gaps.
      std::vector<size_t> owners;
      for (size_t i = 0; i < sessions_.size(); ++i) {
        Session& s = sessions_[i];
        // A hall that never reads stops reading once the link is open.
        if (s.fd < 0 || (s.upgraded && reading_ == HallReading::NeverReads)) continue;
        fds.push_back({s.fd, POLLIN, 0});
        owners.push_back(i);
      }
      if (::poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR) return;
      if (fds[0].revents & POLLIN) {
        char buf[64];
        while (::read(wake_[0], buf, sizeof buf) > 0) {
        }
        // Swapped out so that the actions run without the queue lock. The pipe was drained before
        // the swap, so an action posted after it leaves a fresh byte and wakes the next poll.
        std::deque<std::function<void()>> actions;
        {
          std::lock_guard lock(queueMutex_);
          if (stop_) return;
          actions.swap(actions_);
        }
        for (auto& a : actions) a();
      }
      if (fds[1].revents & POLLIN) {
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          Session session;
          session.fd = fd;
          // Not in `owners` yet, so it is first polled in the next round. Appending leaves the
          // indexes gathered above valid.
          sessions_.push_back(std::move(session));
        }
      }
      for (size_t k = 0; k < owners.size(); ++k) {
        if (!(fds[2 + k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        Session& s = sessions_[owners[k]];
        // An action run earlier in this round, such as Drop, may have closed it since poll
        // returned.
        if (s.fd < 0) continue;
        char buf[16384];
        const ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
        if (n <= 0) {
          End(s, false);
          continue;
        }
        s.in.append(buf, static_cast<size_t>(n));
        Take(s);
      }
    }
  }

  int listen_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::optional<int> refuseWith_;
  HallReading reading_;
  std::deque<Session> sessions_;  // server thread only
  // Guards actions_ and stop_.
  std::mutex queueMutex_;
  std::deque<std::function<void()>> actions_;
  bool stop_ = false;
  // Guards record_; changed_ is notified after each change to it.
  std::mutex mutex_;
  std::condition_variable changed_;
  HallRecord record_;
  std::thread thread_;
};

HallServer::HallServer(std::optional<int> refuseWithStatus, HallReading reading)
    : impl_(std::make_unique<Impl>(refuseWithStatus, reading)) {}
// Defined here, where Impl is complete, as the unique_ptr needs for deleting it.
HallServer::~HallServer() = default;
std::uint16_t HallServer::port() const { return impl_->port(); }
HallRecord HallServer::Snapshot() { return impl_->Snapshot(); }
bool HallServer::WaitFor(const std::function<bool(const HallRecord&)>& done) { return impl_->WaitFor(done); }
void HallServer::Send(std::string text) { impl_->Send(std::move(text)); }
void HallServer::CloseWith(std::uint16_t code, std::string reason) { impl_->CloseWith(code, std::move(reason)); }
void HallServer::Drop() { impl_->Drop(); }

// The socket is bound but never put into listening, so once it is closed a connection to the port
// finds no listener.
std::uint16_t UnusedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace hall_test
