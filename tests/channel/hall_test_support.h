// The game-hall link tests' pieces: a small WebSocket server standing in for
// the QQ game hall (loopback, ephemeral port, its own thread), and a fixture
// with an engine on a manual clock, captured log lines (listener, engine log
// and the daily log file) and every global of the link reset around each
// test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "host/core/engine.h"
#include "host/platform/application.h"
#include "host/platform/log.h"
#include "host/time/clock.h"
#include "hybrid/channel/hall/qq_game_mgr.h"
#include "hybrid/foundation/log/log_file.h"
#include "hybrid/foundation/log/log_settings.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/settings/deployment_settings.h"
#include "hybrid/foundation/text_encoding.h"
#include "tests/host/platform_test_support.h"

namespace hall_test {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

using host::testing_support::ReadFile;
using host::testing_support::TempDir;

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

// A WebSocket server on 127.0.0.1 and an ephemeral port. Every connection
// is recorded; Send, CloseWith and Drop act on the newest one. With
// `refuseWith` every upgrade request is answered with that status instead.
class HallServer {
 public:
  explicit HallServer(std::optional<http::status> refuseWith = std::nullopt, HallReading reading = HallReading::Reads)
      : acceptor_(io_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)),
        refuseWith_(refuseWith),
        reading_(reading) {
    // Accepted sockets inherit the buffer, so a hall that does not read
    // stalls the game's writes after a few kilobytes instead of megabytes.
    if (reading_ == HallReading::NeverReads) acceptor_.set_option(net::socket_base::receive_buffer_size(4096));
    Accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~HallServer() {
    io_.stop();
    thread_.join();
  }
  HallServer(const HallServer&) = delete;
  HallServer& operator=(const HallServer&) = delete;

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

  HallRecord Snapshot() {
    std::lock_guard lock(mutex_);
    return record_;
  }
  // Waits (real time, bounded) until `done` holds for the record.
  bool WaitFor(const std::function<bool(const HallRecord&)>& done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWaitLimit, [&] { return done(record_); });
  }
  bool WaitForMessages(std::size_t count) {
    return WaitFor([count](const HallRecord& r) { return r.messages.size() >= count; });
  }
  bool WaitForLinks(int count) {
    return WaitFor([count](const HallRecord& r) { return r.accepted >= count; });
  }

  void Send(std::string text) {
    net::post(io_, [this, text = std::move(text)]() mutable {
      auto s = Newest();
      if (!s) return;
      s->out.push_back(std::move(text));
      if (!s->writing) WriteNext(s);
    });
  }
  // A close frame with this code and reason (after what Send queued).
  void CloseWith(std::uint16_t code, std::string reason) {
    net::post(io_, [this, code, reason = std::move(reason)] {
      auto s = Newest();
      if (!s) return;
      s->closeReason = websocket::close_reason(static_cast<websocket::close_code>(code), reason);
      s->closePending = true;
      if (!s->writing) StartClose(s);
    });
  }
  // Ends the newest link at the TCP level, without a close frame.
  void Drop() {
    net::post(io_, [this] {
      auto s = Newest();
      if (!s) return;
      s->closing = true;
      beast::error_code ignored;
      beast::get_lowest_layer(s->ws).socket().close(ignored);
    });
  }

 private:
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

// A loopback port on which nothing listens (bound and released at once).
inline std::uint16_t UnusedPort() {
  net::io_context io;
  tcp::acceptor probe(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  return probe.local_endpoint().port();
}

class HallFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    host::Application::ResetForTests();
    hybrid::LogSettings::SetLogRoot(dir_.path().generic_string() + "/");
    hybrid::XTFile::s_bIsThread = false;
    ASSERT_TRUE(hybrid::DeploymentSettings::Load(nlohmann::json::object()));
    hybrid::QQGameMgr::Destroy();
    hybrid::QQGameMgr::SetCommandLineArgs({});
    engine_ = std::make_unique<host::Engine>(clock_);
    hybrid::TCFC::m_dgOnLog = [this](const std::string& line) {
      std::lock_guard lock(logMutex_);
      logs_.push_back(line);
    };
    consoleToken_ = host::Debug::AddHandler([this](const std::string& message, const std::string&, host::LogType) {
      std::lock_guard lock(logMutex_);
      console_.push_back(message);
    });
  }

  void TearDown() override {
    hybrid::QQGameMgr::Destroy();
    engine_.reset();
    host::Debug::RemoveHandler(consoleToken_);
    hybrid::TCFC::m_dgOnLog = nullptr;
    hybrid::QQGameMgr::SetCommandLineArgs({});
    hybrid::DeploymentSettings::ResetForTests();
    hybrid::XTFile::s_bIsThread = true;
    hybrid::LogSettings::SetLogRoot(std::nullopt);
    host::Application::ResetForTests();
  }

  hybrid::QQGameMgr& Mgr() { return *hybrid::QQGameMgr::Inst(); }

  // The hall's usual start-up arguments for a port.
  static std::vector<std::string> HallArgs(std::uint16_t port, std::string openid = "ABC") {
    return {"/games/qzthy/hybrid-boot", "port=" + std::to_string(port), "id=" + openid, "key=K-7f3a9c-secret",
            "pfkey=PF-51d2e8-secret"};
  }

  void StartWith(std::vector<std::string> args) {
    hybrid::QQGameMgr::SetCommandLineArgs(std::move(args));
    Mgr().Start();
  }

  // One frame; `inStep_` tells callbacks that they run inside it.
  void Step() {
    inStep_ = true;
    engine_->Step();
    inStep_ = false;
  }
  // Frames until `done` holds (the link's worker runs in real time; bounded).
  bool StepUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  std::vector<std::string> Logs() {
    std::lock_guard lock(logMutex_);
    return logs_;
  }
  std::vector<std::string> Console() {
    std::lock_guard lock(logMutex_);
    return console_;
  }
  int CountLog(const std::string& line) {
    int n = 0;
    for (const auto& l : Logs()) n += (l == line);
    return n;
  }
  bool HasLog(const std::string& line) { return CountLog(line) > 0; }
  bool StepUntilLog(const std::string& line, int count = 1) {
    return StepUntil([&] { return CountLog(line) >= count; });
  }
  static std::string Info(std::string_view text) { return "[INFO]" + std::string(text); }

  // Everything the daily log files hold, as text.
  std::string LogFileText() const {
    std::string all;
    const std::filesystem::path root = dir_.path() / "Log";
    if (!std::filesystem::exists(root)) return all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
      if (e.is_regular_file() && e.path().filename() == "Log.txt")
        all += hybrid::DecodeTextWithByteOrderMark(hybrid::AsBytes(ReadFile(e.path().string())));
    return all;
  }

  TempDir dir_;
  host::ManualClock clock_;
  std::unique_ptr<host::Engine> engine_;
  bool inStep_ = false;
  std::mutex logMutex_;
  std::vector<std::string> logs_;
  std::vector<std::string> console_;
  int consoleToken_ = 0;
};

}  // namespace hall_test
