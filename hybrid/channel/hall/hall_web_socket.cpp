#include "hybrid/channel/hall/hall_web_socket.h"

#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "host/core/engine.h"

namespace hybrid {

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Hands tasks from worker threads to one engine's main-thread queue while
// that engine lives.
class MainThreadPoster {
 public:
  explicit MainThreadPoster(host::Engine& engine) : engine_(&engine) {}
  void Post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (engine_) engine_->Post(std::move(task));
  }
  void Detach() {
    std::lock_guard lock(mutex_);
    engine_ = nullptr;
  }

 private:
  std::mutex mutex_;
  host::Engine* engine_;
};

// One per engine: detaches the poster when the engine ends, so a worker that
// is still running never touches an engine that is gone.
class HallLinkEngineTie {
 public:
  explicit HallLinkEngineTie(host::Engine& engine) : poster_(std::make_shared<MainThreadPoster>(engine)) {}
  ~HallLinkEngineTie() { poster_->Detach(); }
  HallLinkEngineTie(const HallLinkEngineTie&) = delete;
  HallLinkEngineTie& operator=(const HallLinkEngineTie&) = delete;
  const std::shared_ptr<MainThreadPoster>& poster() const { return poster_; }

 private:
  std::shared_ptr<MainThreadPoster> poster_;
};

enum class LinkState { Idle, Connecting, Open, Closing, Closed };

// What the destructor allows the worker beyond the close limit to see its
// own end (the shut socket's handlers), before leaving it to finish alone.
constexpr std::chrono::milliseconds kWorkerEndSlack{50};

}  // namespace

struct HallWebSocket::Impl : std::enable_shared_from_this<HallWebSocket::Impl> {
  Impl(std::string h, std::uint16_t p, std::string t, Handlers hs, Limits l)
      : host(std::move(h)),
        port(p),
        target(std::move(t)),
        limits(l),
        handlers(std::make_shared<Handlers>(std::move(hs))),
        weakHandlers(handlers) {}

  // --- main thread ---

  // Closes, then waits for the worker until the close limit has passed. A
  // worker still running then is detached: it holds this state itself and
  // ends as soon as its close guard shuts the socket.
  void Shutdown() {
    RequestClose();
    if (!worker.joinable()) return;
    if (workerEnded.wait_until(closeDeadline + kWorkerEndSlack) == std::future_status::ready) {
      worker.join();
    } else {
      worker.detach();
    }
  }

  void Open() {
    if (opened) return;
    poster = host::Engine::Current().Service<HallLinkEngineTie>().poster();
    opened = true;
    state = LinkState::Connecting;
    boost::system::error_code ec;
    const net::ip::address address = net::ip::make_address(host, ec);
    if (ec) {
      // Nothing to connect to: reported like a refused connection.
      net::post(io, [this] { Fail(std::nullopt); });
    } else {
      beast::get_lowest_layer(ws).expires_after(limits.open);
      beast::get_lowest_layer(ws).async_connect(tcp::endpoint(address, port),
                                                [this](const boost::system::error_code& e) { OnConnect(e); });
    }
    std::promise<void> ended;
    workerEnded = ended.get_future();
    worker = std::thread([self = shared_from_this(), ended = std::move(ended)]() mutable {
      self->io.run();
      ended.set_value();
    });
  }

  bool Send(std::string text) {
    if (state != LinkState::Open) return false;
    // A full queue refuses; a lone message larger than the byte limit still
    // goes when nothing else waits.
    const std::size_t size = text.size();
    const std::size_t waiting = queuedMessages.load();
    if (waiting >= limits.queueMessages || (waiting > 0 && queuedBytes.load() + size > limits.queueBytes)) return false;
    queuedBytes += size;
    ++queuedMessages;
    net::post(io, [this, text = std::move(text)]() mutable {
      if (state != LinkState::Open || closeRequested) return Unqueue(text.size(), 1);
      outbox.push_back(std::move(text));
      if (!writing) WriteNext();
    });
    return true;
  }

  void RequestClose() {
    handlers.reset();
    if (!opened || closeSent) return;
    closeSent = true;
    closeDeadline = std::chrono::steady_clock::now() + limits.close;
    net::post(io, [this, deadline = closeDeadline] {
      closeRequested = true;
      if (state != LinkState::Open) return Abandon();
      // The whole close, queued messages included, ends by the deadline.
      closeGuard.expires_at(deadline);
      closeGuard.async_wait([this](const boost::system::error_code& ec) {
        if (!ec) Abandon();
      });
      if (!writing) StartClose();
    });
  }

  // --- worker thread ---

  template <class F>
  void Report(F call) {
    poster->Post([weak = weakHandlers, call = std::move(call)] {
      if (auto h = weak.lock()) call(*h);
    });
  }

  void Fail(std::optional<HandshakeResponse> response) {
    ShutSocket();
    if (!closeRequested) {
      Report([response = std::move(response)](Handlers& h) {
        if (h.onError) h.onError(response);
      });
    }
    Finish();
  }

  // The link is over: the worker ends now, dropping what the WebSocket layer
  // still has pending (its own time-out timers).
  void Finish() {
    state = LinkState::Closed;
    io.stop();
  }

  void OnConnect(const boost::system::error_code& ec) {
    if (closeRequested) return Abandon();
    if (ec) return Fail(std::nullopt);
    // From here on the WebSocket layer keeps the time limits.
    beast::get_lowest_layer(ws).expires_never();
    ws.set_option(websocket::stream_base::timeout{limits.open, websocket::stream_base::none(), false});
    ws.async_handshake(response, host + ":" + std::to_string(port), target,
                       [this](const boost::system::error_code& e) { OnHandshake(e); });
  }

  void OnHandshake(const boost::system::error_code& ec) {
    if (closeRequested) return Abandon();
    if (ec) {
      std::optional<HandshakeResponse> answer;
      if (response.result_int() != 0)
        answer = HandshakeResponse{static_cast<int>(response.result_int()), std::string(response.reason())};
      return Fail(std::move(answer));
    }
    state = LinkState::Open;
    Report([](Handlers& h) {
      if (h.onOpen) h.onOpen();
    });
    ReadNext();
  }

  void ReadNext() {
    ws.async_read(buffer, [this](const boost::system::error_code& ec, std::size_t) { OnRead(ec); });
  }

  void OnRead(const boost::system::error_code& ec) {
    if (!ec) {
      if (ws.got_text() && !closeRequested) {
        Report([text = beast::buffers_to_string(buffer.data())](Handlers& h) {
          if (h.onMessage) h.onMessage(text);
        });
      }
      buffer.consume(buffer.size());
      return ReadNext();
    }
    if (closeRequested) {
      // Our own close: its completion ends the worker (or the guard does).
      if (!closeStarted) Abandon();
      return;
    }
    if (ec == websocket::error::closed) {
      const websocket::close_reason& why = ws.reason();
      // Ended before it is reported: the main thread sees the closed link
      // with the report.
      state = LinkState::Closed;
      Report([code = static_cast<std::uint16_t>(why.code), text = std::string(why.reason.data(), why.reason.size())](
                 Handlers& h) {
        if (h.onClosed) h.onClosed(code, text);
      });
    } else {
      ShutSocket();
      Report([](Handlers& h) {
        if (h.onError) h.onError(std::nullopt);
      });
    }
    Finish();
  }

  void WriteNext() {
    writing = true;
    // A peer that stops reading stalls the write once the socket buffers are
    // full: the link fails (the pending read reports it). A close in progress
    // has its own guard.
    if (!closeRequested) {
      writeGuard.expires_after(limits.write);
      writeGuard.async_wait([this](const boost::system::error_code& ec) {
        if (!ec) ShutSocket();
      });
    }
    ws.text(true);
    ws.async_write(net::buffer(outbox.front()), [this](const boost::system::error_code& ec, std::size_t) {
      writing = false;
      writeGuard.cancel();
      Unqueue(outbox.front().size(), 1);
      outbox.pop_front();
      if (ec) {
        // The pending read reports the failure.
        DropOutbox();
        if (closeRequested) Abandon();
        return;
      }
      if (!outbox.empty()) return WriteNext();
      if (closeRequested) StartClose();
    });
  }

  void StartClose() {
    if (closeStarted) return;
    closeStarted = true;
    state = LinkState::Closing;
    ws.async_close(websocket::close_code::normal, [this](const boost::system::error_code&) { Finish(); });
  }

  void Unqueue(std::size_t bytes, std::size_t messages) {
    queuedBytes -= bytes;
    queuedMessages -= messages;
  }

  void DropOutbox() {
    for (const std::string& text : outbox) Unqueue(text.size(), 1);
    outbox.clear();
  }

  // Ends the link at once, without a close frame.
  void Abandon() {
    ShutSocket();
    Finish();
  }

  void ShutSocket() {
    state = LinkState::Closed;
    boost::system::error_code ignored;
    closeGuard.cancel();
    writeGuard.cancel();
    beast::get_lowest_layer(ws).socket().close(ignored);
  }

  const std::string host;
  const std::uint16_t port;
  const std::string target;
  const Limits limits;

  // Main thread only.
  std::shared_ptr<Handlers> handlers;
  bool opened = false;
  bool closeSent = false;
  std::chrono::steady_clock::time_point closeDeadline;
  std::future<void> workerEnded;

  // Fixed before the worker starts.
  const std::weak_ptr<Handlers> weakHandlers;
  std::shared_ptr<MainThreadPoster> poster;

  std::atomic<LinkState> state{LinkState::Idle};
  // Messages accepted by Send and not yet written or dropped.
  std::atomic<std::size_t> queuedBytes{0};
  std::atomic<std::size_t> queuedMessages{0};

  // Worker thread only (after Open).
  net::io_context io;
  websocket::stream<beast::tcp_stream> ws{io};
  websocket::response_type response;
  beast::flat_buffer buffer;
  net::steady_timer closeGuard{io};
  net::steady_timer writeGuard{io};
  std::deque<std::string> outbox;
  bool writing = false;
  bool closeRequested = false;
  bool closeStarted = false;

  std::thread worker;
};

HallWebSocket::HallWebSocket(std::string host, std::uint16_t port, std::string target, Handlers handlers)
    : HallWebSocket(std::move(host), port, std::move(target), std::move(handlers), Limits{}) {}

HallWebSocket::HallWebSocket(std::string host, std::uint16_t port, std::string target, Handlers handlers,
                             Limits limits)
    : impl_(std::make_shared<Impl>(std::move(host), port, std::move(target), std::move(handlers), limits)) {}

HallWebSocket::~HallWebSocket() { impl_->Shutdown(); }

void HallWebSocket::Open() { impl_->Open(); }

bool HallWebSocket::IsOpen() const { return impl_->state == LinkState::Open; }

bool HallWebSocket::HasEnded() const { return impl_->state == LinkState::Closed; }

bool HallWebSocket::Send(std::string text) { return impl_->Send(std::move(text)); }

void HallWebSocket::Close() { impl_->RequestClose(); }

const std::string& HallWebSocket::host() const { return impl_->host; }

std::uint16_t HallWebSocket::port() const { return impl_->port; }

const std::string& HallWebSocket::target() const { return impl_->target; }

}  // namespace hybrid
