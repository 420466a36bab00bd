/*
 * Runs a real HTTP/1.1 server on loopback. One thread accepts connections, and each connection
 * gets a thread in Serve, which reads a request, finds its route, runs the handler on that thread
 * and writes the reply, looping while the connection is kept. The mutex guards the connection
 * list, the thread list and the stopping flag, but routes are read without a lock, so they must be
 * registered before Start. Stop depends on its order: open gates, shut sockets, join the accept
 * thread, then join the connection threads.
 */
#include "net_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace host::testing_support {

namespace {

bool SameName(const std::string& a, const std::string& b) {
  // The size check must come first: std::equal walks b by the length of a. The casts matter
  // because tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

bool SendAll(int fd, const void* data, size_t length) {
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // peer into an error return; a SIGPIPE would end the whole test process.
    ssize_t n = ::send(fd, p, length, MSG_NOSIGNAL);
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Reads from a socket through a small buffer.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd) {}
  // One line without its CRLF; false at the end of the stream.
  bool Line(std::string& line) {
    line.clear();
    while (true) {
      size_t nl = buffer_.find('\n', pos_);
      if (nl != std::string::npos) {
        line = buffer_.substr(pos_, nl - pos_);
        pos_ = nl + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
      }
      if (!Fill()) return false;
    }
  }
  // Serves bytes left over from reading the head before it receives more. When the stream ends
  // early, out is untouched and false is returned.
  bool Bytes(size_t n, std::string& out) {
    while (buffer_.size() - pos_ < n)
      if (!Fill()) return false;
    out = buffer_.substr(pos_, n);
    pos_ += n;
    return true;
  }

 private:
  bool Fill() {
    // Dropping the consumed bytes bounds the buffer. pos_ indexes buffer_, so both must change
    // together.
    if (pos_ > 0) {
      buffer_.erase(0, pos_);
      pos_ = 0;
    }
    char chunk[65536];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }
  int fd_;
  std::string buffer_;
  size_t pos_ = 0;
};

}  // namespace

std::string HttpRequest::Header(const std::string& name) const {
  // With duplicate headers the first one received wins.
  for (const auto& [n, v] : headers)
    if (SameName(n, name)) return v;
  return "";
}

void Gate::Hold() {
  std::unique_lock lock(mutex_);
  // Counted before the wait, so WaitUntilHeld can see this handler. The count never goes down and
  // open_ is never cleared: once opened, a gate lets later handlers straight through.
  ++holding_;
  cv_.notify_all();
  cv_.wait(lock, [this] { return open_; });
}

void Gate::Open() {
  std::lock_guard lock(mutex_);
  open_ = true;
  cv_.notify_all();
}

bool Gate::WaitUntilHeld(double seconds) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return holding_ > 0; });
}

void TestServer::Route(std::string method, std::string path, Handler handler) {
  // Registering the same method and path again replaces the earlier handler.
  routes_[{std::move(method), std::move(path)}] = std::move(handler);
}

// A Gate owns a mutex and cannot move. A deque constructs it in place, and appending leaves
// references handed out earlier valid.
Gate& TestServer::NewGate() { return gates_.emplace_back(); }

std::string TestServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void TestServer::Start() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listenFd_ < 0) throw std::runtime_error("socket failed");
  int on = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below. Url is therefore
  // only useful after Start.
  addr.sin_port = 0;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0)
    throw std::runtime_error("cannot listen on loopback");
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

void TestServer::Stop() {
  // Makes a second call harmless, such as the destructor's after an explicit Stop.
  if (!acceptThread_.joinable()) return;
  // A handler still blocked in Hold would keep its connection thread from ever being joined.
  for (auto& g : gates_) g.Open();
  {
    std::lock_guard lock(mutex_);
    // Flag and shutdowns share one lock with AcceptLoop, so a new connection is either in the list
    // and shut here, or sees the flag and is closed there.
    stopping_ = true;
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  }
  ::shutdown(listenFd_, SHUT_RDWR);
  // Joined before the descriptor is closed, so accept cannot run on a reused number. After this
  // threads_ no longer grows and can be walked without the lock.
  acceptThread_.join();
  ::close(listenFd_);
  for (auto& t : threads_) t.join();
  threads_.clear();
}

void TestServer::AcceptLoop() {
  while (true) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd = ::accept(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len);
    if (fd < 0) return;
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    connections_.push_back(fd);
    threads_.emplace_back([this, fd, port = ntohs(peer.sin_port)] { Serve(fd, port); });
  }
}

void TestServer::Serve(int fd, int remotePort) {
  Reader in(fd);
  std::string line;
  while (in.Line(line)) {
    if (line.empty()) continue;
    HttpRequest req;
    req.remotePort = remotePort;
    // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the target is "/a?x=1", giving path
    // "/a" and query "x=1". A line with fewer than two spaces ends the connection.
    size_t s1 = line.find(' '), s2 = line.rfind(' ');
    if (s1 == std::string::npos || s2 == s1) break;
    req.method = line.substr(0, s1);
    std::string target = line.substr(s1 + 1, s2 - s1 - 1);
    size_t q = target.find('?');
    req.path = target.substr(0, q);
    if (q != std::string::npos) req.query = target.substr(q + 1);
    bool ok = true;
    while ((ok = in.Line(line)) && !line.empty()) {
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      // A value of blanks only gives npos here, which erases it all and leaves an empty value.
      value.erase(0, value.find_first_not_of(" \t"));
      req.headers.emplace_back(line.substr(0, colon), value);
    }
    if (!ok) break;
    // The body has to be consumed in full, or its bytes would be parsed as the next request line
    // on this connection.
    if (std::string cl = req.Header("Content-Length"); !cl.empty())
      if (!in.Bytes(std::stoul(cl), req.body)) break;

    const bool head = req.method == "HEAD";
    HttpResponse res;
    // HEAD runs the GET handler, so its headers and Content-Length match what GET would send; the
    // body is skipped after the head goes out.
    auto route = routes_.find({head ? std::string("GET") : req.method, req.path});
    if (route == routes_.end()) {
      res.status = 404;
      res.SetContent("no route", "text/plain");
    } else {
      route->second(req, res);
    }

    std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + Reason(res.status) + "\r\n";
    for (const auto& [n, v] : res.headers) out += n + ": " + v + "\r\n";
    switch (res.framing) {
      case HttpResponse::Framing::Length:
        out += "Content-Length: " + std::to_string(res.length.value_or(res.body.size())) + "\r\n";
        break;
      case HttpResponse::Framing::Chunked: out += "Transfer-Encoding: chunked\r\n"; break;
      case HttpResponse::Framing::Close: out += "Connection: close\r\n"; break;
    }
    out += "\r\n";
    if (!SendAll(fd, out.data(), out.size())) break;
    if (head) continue;

    const bool chunked = res.framing == HttpResponse::Framing::Chunked;
    auto write = [&](const void* data, size_t length) {
      // A chunk of size zero would mark the end of a chunked body.
      if (length == 0) return true;
      if (chunked) {
        char size[32];
        // The chunk size goes out in hexadecimal: 100 bytes are announced as "64".
        int n = std::snprintf(size, sizeof size, "%zx\r\n", length);
        return SendAll(fd, size, static_cast<size_t>(n)) && SendAll(fd, data, length) && SendAll(fd, "\r\n", 2);
      }
      return SendAll(fd, data, length);
    };
    bool keep = res.stream ? res.stream(write) : write(res.body.data(), res.body.size());
    if (!keep) break;  // drops the connection mid-body
    // Sent only after a complete body, so a dropped chunked reply stays recognisably unfinished.
    if (chunked && !SendAll(fd, "0\r\n\r\n", 5)) break;
    if (res.framing == HttpResponse::Framing::Close || SameName(req.Header("Connection"), "close")) break;
  }
  {
    std::lock_guard lock(mutex_);
    // Removed before the close, so Stop never shuts down a descriptor number that has since been
    // given to another socket.
    std::erase(connections_, fd);
  }
  ::close(fd);
}

void ServeWithRanges(const HttpRequest& req, HttpResponse& res, const std::string& content) {
  res.SetHeader("Content-Type", "application/octet-stream");
  std::string range = req.Header("Range");
  if (range.rfind("bytes=", 0) != 0) {
    res.body = content;
    return;
  }
  size_t dash = range.find('-');
  // For "bytes=3976-" and 10000 bytes of content, the dash is at 10, start is 3976 and nothing
  // follows the dash, so last becomes 9999 and 6024 bytes are returned.
  uint64_t start = std::stoull(range.substr(6, dash - 6));
  uint64_t last = dash + 1 < range.size() ? std::stoull(range.substr(dash + 1)) : content.size() - 1;
  last = std::min<uint64_t>(last, content.size() - 1);
  // Also catches empty content: size() - 1 wraps around above, but any start is then past the end
  // and last goes unused.
  if (start >= content.size()) {
    res.status = 416;
    res.SetHeader("Content-Range", "bytes */" + std::to_string(content.size()));
    return;
  }
  res.status = 206;
  res.SetHeader("Content-Range",
                "bytes " + std::to_string(start) + "-" + std::to_string(last) + "/" + std::to_string(content.size()));
  res.body = content.substr(start, last - start + 1);
}

}  // namespace host::testing_support
