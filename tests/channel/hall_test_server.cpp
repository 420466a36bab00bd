// The stand-in game hall: a Boost.Beast WebSocket server on loopback. Kept in
// this one translation unit so the rest of the hall tests never parse Beast.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "tests/channel/hall_test_support.h"

namespace hall_test {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

struct HallServer::Impl {
  Impl(std::optional<int> refuseWithStatus, HallReading reading)
      : acceptor_(io_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)), reading_(reading) {
    if (refuseWithStatus) refuseWith_ = static_cast<http::status>(*refuseWithStatus);
    // Accepted sockets inherit the buffer, so a hall that does not read
    // stalls the game's writes after a few kilobytes instead of megabytes.
    if (reading_ == HallReading::NeverReads) acceptor_.set_option(net::socket_base::receive_buffer_size(4096));
    Accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Impl() {
    io_.stop();
    thread_.join();
  }

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

  HallRecord Snapshot() {
    std::lock_guard lock(mutex_);
    return record_;
  }
  bool WaitFor(const std::function<bool(const HallRecord&)>& done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWaitLimit, [&] { return done(record_); });
  }

  void Send(std::string text) {
    net::post(io_, [this, text = std::move(text)]() mutable {
      auto s = Newest();
      if (!s) return;
      s->out.push_back(std::move(text));
      if (!s->writing) WriteNext(s);
    });
  }
  void CloseWith(std::uint16_t code, std::string reason) {
    net::post(io_, [this, code, reason = std::move(reason)] {
      auto s = Newest();
      if (!s) return;
      s->closeReason = websocket::close_reason(static_cast<websocket::close_code>(code), reason);
      s->closePending = true;
      if (!s->writing) StartClose(s);
    });
  }
  void Drop() {
    net::post(io_, [this] {
      auto s = Newest();
      if (!s) return;
      s->closing = true;
      beast::error_code ignored;
      beast::get_lowest_layer(s->ws).socket().close(ignored);
    });
  }

  struct Session {
    explicit Session(tcp::socket socket) : ws(std::move(socket)) {}
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    std::deque<std::string> out;
    bool writing = false;
    bool closePending = false;
    bool closing = false;
    websocket::close_reason closeReason;
  };
  using SessionPtr = std::shared_ptr<Session>;

  template <class F>
  void Change(F f) {
    {
      std::lock_guard lock(mutex_);
      f(record_);
    }
    changed_.notify_all();
  }

  SessionPtr Newest() { return sessions_.empty() ? nullptr : sessions_.back(); }

  void Accept() {
    acceptor_.async_accept([this](const beast::error_code& ec, tcp::socket socket) {
      if (ec) return;
      auto s = std::make_shared<Session>(std::move(socket));
      sessions_.push_back(s);
      ReadRequest(s);
      Accept();
    });
  }

  void ReadRequest(const SessionPtr& s) {
    http::async_read(s->ws.next_layer(), s->buffer, s->request, [this, s](const beast::error_code& ec, std::size_t) {
      if (ec) return;
      s->buffer.consume(s->buffer.size());
      Change([&](HallRecord& r) {
        r.targets.emplace_back(s->request.target());
        r.hosts.emplace_back(s->request[http::field::host]);
      });
      if (refuseWith_) {
        auto answer = std::make_shared<http::response<http::string_body>>(*refuseWith_, 11);
        answer->prepare_payload();
        http::async_write(s->ws.next_layer(), *answer, [s, answer](const beast::error_code&, std::size_t) {
          beast::error_code ignored;
          s->ws.next_layer().socket().shutdown(tcp::socket::shutdown_send, ignored);
        });
        return;
      }
      s->ws.async_accept(s->request, [this, s](const beast::error_code& e) {
        if (e) return;
        Change([](HallRecord& r) { ++r.accepted; });
        if (reading_ == HallReading::Reads) Read(s);
      });
    });
  }

  void Read(const SessionPtr& s) {
    s->ws.async_read(s->buffer, [this, s](const beast::error_code& ec, std::size_t) {
      if (ec) {
        if (s->closing) return;
        if (ec == websocket::error::closed) {
          const int code = s->ws.reason().code;
          Change([code](HallRecord& r) { r.closeCodes.push_back(code); });
        } else {
          Change([](HallRecord& r) { ++r.disconnects; });
        }
        return;
      }
      std::string text = beast::buffers_to_string(s->buffer.data());
      s->buffer.consume(s->buffer.size());
      Change([&](HallRecord& r) { r.messages.push_back(std::move(text)); });
      Read(s);
    });
  }

  void WriteNext(const SessionPtr& s) {
    s->writing = true;
    s->ws.text(true);
    s->ws.async_write(net::buffer(s->out.front()), [this, s](const beast::error_code& ec, std::size_t) {
      s->writing = false;
      s->out.pop_front();
      if (ec) return;
      if (!s->out.empty()) return WriteNext(s);
      if (s->closePending) StartClose(s);
    });
  }

  void StartClose(const SessionPtr& s) {
    s->closing = true;
    s->ws.async_close(s->closeReason, [](const beast::error_code&) {});
  }

  net::io_context io_;  // first: outlives every socket and pending handler
  tcp::acceptor acceptor_;
  std::optional<http::status> refuseWith_;
  HallReading reading_;
  std::vector<SessionPtr> sessions_;  // server thread only
  std::mutex mutex_;
  std::condition_variable changed_;
  HallRecord record_;
  std::thread thread_;
};

HallServer::HallServer(std::optional<int> refuseWithStatus, HallReading reading)
    : impl_(std::make_unique<Impl>(refuseWithStatus, reading)) {}
HallServer::~HallServer() = default;
std::uint16_t HallServer::port() const { return impl_->port(); }
HallRecord HallServer::Snapshot() { return impl_->Snapshot(); }
bool HallServer::WaitFor(const std::function<bool(const HallRecord&)>& done) { return impl_->WaitFor(done); }
void HallServer::Send(std::string text) { impl_->Send(std::move(text)); }
void HallServer::CloseWith(std::uint16_t code, std::string reason) { impl_->CloseWith(code, std::move(reason)); }
void HallServer::Drop() { impl_->Drop(); }

std::uint16_t UnusedPort() {
  net::io_context io;
  tcp::acceptor probe(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  return probe.local_endpoint().port();
}

}  // namespace hall_test
