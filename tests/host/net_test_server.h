// A small real HTTP/1.1 server for the web request tests, on an ephemeral
// loopback port: keep-alive connections, one thread per connection, routes
// by method and path (a GET route also answers HEAD without the body),
// canned or streamed replies with a chosen framing (length, chunks, or the
// connection's end), dropped connections, and gates that hold a reply until
// the test opens them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace host::testing_support {

struct HttpRequest {
  std::string method;
  std::string path;  // without the query
  std::string query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int remotePort = 0;
  // "" when absent; names compare without case.
  std::string Header(const std::string& name) const;
};

struct HttpResponse {
  enum class Framing { Length, Chunked, Close };
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  Framing framing = Framing::Length;
  // Content-Length to announce instead of body.size() (with `stream`).
  std::optional<uint64_t> length;
  // When set, writes the body through `write`; answering false drops the
  // connection at that point.
  std::function<bool(const std::function<bool(const void*, size_t)>& write)> stream;

  void SetHeader(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }
  void SetContent(std::string content, std::string type) {
    body = std::move(content);
    SetHeader("Content-Type", std::move(type));
  }
};

// Holds a handler in Hold() until Open(); the server opens every gate before
// it stops.
class Gate {
 public:
  void Hold();
  void Open();
  // Real time, bounded: until a handler is holding.
  bool WaitUntilHeld(double seconds = 10);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
  int holding_ = 0;
};

class TestServer {
 public:
  using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

  TestServer() = default;
  ~TestServer() { Stop(); }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Before Start().
  void Route(std::string method, std::string path, Handler handler);
  void Get(std::string path, Handler handler) { Route("GET", std::move(path), std::move(handler)); }
  void Post(std::string path, Handler handler) { Route("POST", std::move(path), std::move(handler)); }
  Gate& NewGate();

  void Start();
  void Stop();

  int port() const { return port_; }
  std::string Url(const std::string& path) const;

 private:
  void AcceptLoop();
  void Serve(int fd, int remotePort);

  std::map<std::pair<std::string, std::string>, Handler> routes_;
  std::deque<Gate> gates_;
  int listenFd_ = -1;
  int port_ = 0;
  std::thread acceptThread_;
  std::mutex mutex_;
  bool stopping_ = false;
  std::vector<int> connections_;
  std::vector<std::thread> threads_;
};

// Answers `content` honouring a "Range: bytes=N-" or "bytes=N-M" header
// (206 with "Content-Range"), else whole (200).
void ServeWithRanges(const HttpRequest& req, HttpResponse& res, const std::string& content);

}  // namespace host::testing_support
