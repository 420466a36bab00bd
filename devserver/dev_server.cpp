#include "devserver/dev_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "devserver/byte_range.h"
#include "devserver/connection_reset.h"
#include "devserver/own_socket_server.h"
#include "devserver/served_path.h"

namespace devserver {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kLoopback = "127.0.0.1";
constexpr std::size_t kSlice = 16 * 1024;

// The request whose record this server has taken (in a handler or in the
// error handler); the library's logger, which sees every answer, records
// only the others.
thread_local const httplib::Request* t_handledRequest = nullptr;

// A response body read slice by slice at offsets within the body.
struct Body {
  std::int64_t length = 0;
  std::function<bool(std::int64_t offset, char* out, std::size_t n)> read;
};

Body TextBody(std::string text) {
  auto shared = std::make_shared<const std::string>(std::move(text));
  return {static_cast<std::int64_t>(shared->size()), [shared](std::int64_t offset, char* out, std::size_t n) {
            std::memcpy(out, shared->data() + offset, n);
            return true;
          }};
}

Body FileBody(std::shared_ptr<std::ifstream> file, std::int64_t first, std::int64_t length) {
  return {length, [file, first](std::int64_t offset, char* out, std::size_t n) {
            file->seekg(first + offset);
            file->read(out, static_cast<std::streamsize>(n));
            return file->gcount() == static_cast<std::streamsize>(n);
          }};
}

bool StatusHasNoBody(int status) { return status < 200 || status == 204 || status == 304; }

std::string ContentTypeOf(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  // No charset: the update tree's texts come in UTF-8 and in UTF-16 with a
  // byte-order mark, and readers go by the mark.
  if (ext == ".txt" || ext == ".ini") return "text/plain";
  if (ext == ".xml") return "text/xml; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".zip") return "application/zip";
  if (ext == ".png") return "image/png";
  if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
  return "application/octet-stream";
}

enum class WaitEnd { Elapsed, Released, Stopped };

// Why binding the loopback port failed, for the person who chose it: the
// library only says that it failed, so the bind is tried once more here to
// learn the system's reason.
std::string WhyPortCannotBeBound(int port) {
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) return std::string("no socket: ") + std::strerror(errno);
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int result = ::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int error = errno;
  ::close(sock);
  if (result == 0) return "the port could not be bound (try again, or --port 0 for a free one)";
  if (error == EADDRINUSE)
    return "the port is already in use by another program (choose another --port, or 0 for a free one)";
  if (error == EACCES) return "permission denied (ports below 1024 need privileges; choose a higher --port, or 0)";
  return std::strerror(error);
}

}  // namespace

struct DevServer::Impl {
  explicit Impl(DevServerOptions o)
      : options(std::move(o)), log(options.requestLogFile, options.onRequestFinished), address(options.addressService) {
    for (const FaultRule& rule : options.faults) faults.Add(rule);
  }

  DevServerOptions options;
  FaultTable faults;
  RequestLog log;

  mutable std::mutex settingsMutex;
  AddressServiceSettings address;
  std::filesystem::path root;

  mutable std::mutex waitMutex;
  mutable std::condition_variable waitCv;
  bool stopping = false;
  std::uint64_t releaseGeneration = 0;
  std::size_t stalled = 0;

  std::mutex lifeMutex;  // Start and Stop
  std::unique_ptr<httplib::Server> http;
  std::thread thread;
  std::atomic<int> port{0};

  void Diagnose(const std::string& line) const {
    if (options.log) options.log(line);
  }

  std::string HostAndPort() const { return std::string(kLoopback) + ":" + std::to_string(port.load()); }

  std::filesystem::path Root() const {
    std::lock_guard lock(settingsMutex);
    return root;
  }

  bool Stopping() const {
    std::lock_guard lock(waitMutex);
    return stopping;
  }

  // Waits `seconds` (none: without end) unless released (when `releasable`)
  // or stopped first.
  WaitEnd Wait(std::optional<double> seconds, bool releasable, bool countAsStall) {
    constexpr double kForever = 1e6;  // beyond this a timed wait would overflow the clock
    if (seconds && *seconds > kForever) seconds.reset();
    std::unique_lock lock(waitMutex);
    const std::uint64_t generation = releaseGeneration;
    auto over = [&] { return stopping || (releasable && releaseGeneration != generation); };
    if (countAsStall) {
      ++stalled;
      waitCv.notify_all();
    }
    if (seconds) {
      waitCv.wait_for(lock, std::chrono::duration<double>(*seconds), over);
    } else {
      waitCv.wait(lock, over);
    }
    if (countAsStall) {
      --stalled;
      waitCv.notify_all();
    }
    if (stopping) return WaitEnd::Stopped;
    return releaseGeneration != generation && releasable ? WaitEnd::Released : WaitEnd::Elapsed;
  }

  // Waits until `when`; only Stop() ends it early. False when stopped.
  bool WaitUntil(Clock::time_point when) const {
    std::unique_lock lock(waitMutex);
    waitCv.wait_until(lock, when, [&] { return stopping; });
    return !stopping;
  }

  std::shared_ptr<RequestLog::Handle> Begin(const httplib::Request& req) {
    t_handledRequest = &req;
    // Ranges and content encodings are answered here; the library would
    // otherwise cut ranges and compress bodies on top of this server's
    // answer, and byte-exact fault switches would miss their marks.
    auto& own = const_cast<httplib::Request&>(req);
    own.ranges.clear();
    own.headers.erase("Accept-Encoding");
    RequestRecord r;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    if (req.has_header("Range")) r.range = req.get_header_value("Range");
    return log.Begin(std::move(r));
  }

  void RecordLibraryAnswer(const httplib::Request& req, const httplib::Response& res) {
    RequestRecord r;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    if (req.has_header("Range")) r.range = req.get_header_value("Range");
    r.status = res.status;
    r.bytesSent = req.method == "HEAD" ? 0 : static_cast<std::int64_t>(res.body.size());
    log.Finish(*log.Begin(std::move(r)));
  }

  // Sends `body` through `sink` with the body switches of `plan`. False when
  // the body was cut short (reset, stop, or the peer went away).
  bool WriteBody(httplib::DataSink& sink, RequestLog::Handle& record, const FaultPlan& plan, const Body& body,
                 int connectionSocket) {
    const Clock::time_point start = Clock::now();
    std::vector<char> buffer(kSlice);
    bool stallPending = plan.stallAfterBytes.has_value();
    std::int64_t offset = 0;
    for (;;) {
      if (stallPending && offset == *plan.stallAfterBytes) {
        stallPending = false;
        if (Wait(plan.stallSeconds, true, true) == WaitEnd::Stopped) return false;
      }
      if (plan.resetAfterBytes && offset == *plan.resetAfterBytes) {
        ResetConnection(connectionSocket, [this] { return Stopping(); });
        return false;
      }
      if (plan.closeAfterBytes && offset == *plan.closeAfterBytes) return false;  // an orderly close
      if (offset >= body.length) {
        // More than the head announced: whatever a client makes of it, it
        // must not be the file.
        if (plan.extraBytes > 0) {
          const std::string extra(static_cast<std::size_t>(plan.extraBytes), '\x7e');
          sink.write(extra.data(), extra.size());
        }
        return true;
      }
      std::int64_t until = body.length;
      if (stallPending && *plan.stallAfterBytes > offset) until = std::min(until, *plan.stallAfterBytes);
      if (plan.resetAfterBytes && *plan.resetAfterBytes > offset) until = std::min(until, *plan.resetAfterBytes);
      if (plan.closeAfterBytes && *plan.closeAfterBytes > offset) until = std::min(until, *plan.closeAfterBytes);
      std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(until - offset, kSlice));
      if (plan.bytesPerSecond > 0) {
        // Slices of about 1/20 s each, each sent no earlier than the rate
        // allows for the bytes before it.
        n = std::min<std::size_t>(n, static_cast<std::size_t>(std::max<std::int64_t>(1, plan.bytesPerSecond / 20)));
        const auto due = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                     static_cast<double>(offset) / static_cast<double>(plan.bytesPerSecond)));
        if (!WaitUntil(due)) return false;
      } else if (Stopping()) {
        return false;
      }
      if (!body.read(offset, buffer.data(), n)) return false;
      log.AddBytes(record, static_cast<std::int64_t>(n));
      if (!sink.write(buffer.data(), n)) {
        log.AddBytes(record, -static_cast<std::int64_t>(n));
        return false;
      }
      offset += static_cast<std::int64_t>(n);
    }
  }

  // Answers with `body`, applying the body switches of `plan`.
  void Answer(const httplib::Request& req, httplib::Response& res, std::shared_ptr<RequestLog::Handle> record,
              const FaultPlan& plan, int status, const std::string& contentType, Body body) {
    res.status = status;
    log.SetStatus(*record, status);
    if (StatusHasNoBody(status)) body = TextBody("");
    auto release = [this, record, request = &req](bool) {
      log.Finish(*record);
      if (t_handledRequest == request) t_handledRequest = nullptr;
    };
    // The provider runs on this thread, on this connection.
    const int connectionSocket = OwnSocketServer::CurrentConnectionSocket();
    // A body without a length, or an empty one, goes through a provider
    // that ends itself once the whole body is written.
    auto whole = [this, record, plan, body, connectionSocket](std::size_t, httplib::DataSink& sink) {
      if (!WriteBody(sink, *record, plan, body, connectionSocket)) return false;
      sink.done();
      return true;
    };
    if (body.length == 0 && !plan.omitContentLength) {
      // An empty body still goes through the provider, so that stalls,
      // delays and resets at byte 0 apply to empty files too. The library
      // treats a provider of length 0 as one without a length (it would
      // ask it for data until done() and send no "Content-Length"), so the
      // length is set here and the provider ends at once.
      if (status >= 200 && status != 204) res.set_header("Content-Length", "0");
      res.set_content_provider(contentType, whole, release);
    } else if (plan.omitContentLength) {
      res.set_chunked_content_provider(contentType, whole, release);
    } else {
      res.set_content_provider(
          static_cast<std::size_t>(body.length), contentType,
          [this, record, plan, body, connectionSocket](std::size_t, std::size_t, httplib::DataSink& sink) {
            return WriteBody(sink, *record, plan, body, connectionSocket);
          },
          release);
    }
  }

  // The first-byte delay and the failure switch; true when the request has
  // been answered with an injected failure.
  bool ApplyFrontFaults(const httplib::Request& req, httplib::Response& res,
                        const std::shared_ptr<RequestLog::Handle>& record, const FaultPlan& plan) {
    if (plan.firstByteDelaySeconds > 0) Wait(plan.firstByteDelaySeconds, true, false);
    if (!plan.failStatus) return false;
    Answer(req, res, record, FaultPlan{}, *plan.failStatus, "text/plain; charset=utf-8",
           TextBody(std::to_string(*plan.failStatus) + " injected failure\n"));
    return true;
  }

  void ServeFile(const httplib::Request& req, httplib::Response& res,
                 const std::shared_ptr<RequestLog::Handle>& record) {
    const FaultPlan plan = faults.PlanFor(req.path);
    if (ApplyFrontFaults(req, res, record, plan)) return;

    const ServedPath served = ResolveServedPath(Root(), req.path);
    if (served.kind == ServedPath::Kind::Refused) {
      Diagnose("refused a path outside the served folder: " + LogField(req.path));
      Answer(req, res, record, plan, 403, "text/plain; charset=utf-8", TextBody("Forbidden\n"));
      return;
    }
    std::error_code ec;
    const std::uintmax_t size = served.kind == ServedPath::Kind::File ? std::filesystem::file_size(served.file, ec) : 0;
    auto file = std::make_shared<std::ifstream>();
    if (served.kind == ServedPath::Kind::File && !ec) file->open(served.file, std::ios::binary);
    if (served.kind != ServedPath::Kind::File || ec || !*file) {
      Answer(req, res, record, plan, 404, "text/plain; charset=utf-8", TextBody("Not Found\n"));
      return;
    }
    const auto fileSize = static_cast<std::int64_t>(size);
    res.set_header("Accept-Ranges", "bytes");
    const ByteRange range =
        req.has_header("Range") ? ResolveByteRange(req.get_header_value("Range"), fileSize) : ByteRange{ByteRange::Kind::Whole, 0, fileSize};
    switch (range.kind) {
      case ByteRange::Kind::Unsatisfiable:
        res.set_header("Content-Range", "bytes */" + std::to_string(fileSize));
        Answer(req, res, record, plan, 416, "text/plain; charset=utf-8", TextBody("Range Not Satisfiable\n"));
        return;
      case ByteRange::Kind::Partial:
        res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                            std::to_string(range.first + range.length - 1) + "/" +
                                            std::to_string(fileSize));
        Answer(req, res, record, plan, 206, ContentTypeOf(served.file), FileBody(file, range.first, range.length));
        return;
      case ByteRange::Kind::Whole:
        Answer(req, res, record, plan, 200, ContentTypeOf(served.file), FileBody(file, 0, fileSize));
        return;
    }
  }

  void ServeAddress(const httplib::Request& req, httplib::Response& res,
                    const std::shared_ptr<RequestLog::Handle>& record) {
    const FaultPlan plan = faults.PlanFor(req.path);
    if (ApplyFrontFaults(req, res, record, plan)) return;
    std::multimap<std::string, std::string> fields(req.params.begin(), req.params.end());
    for (const auto& [name, part] : req.files) fields.emplace(name, part.content);
    AddressServiceSettings settings;
    {
      std::lock_guard lock(settingsMutex);
      settings = address;
    }
    const AddressAnswer answer = AnswerAddressRequest(settings, fields, HostAndPort());
    if (!answer.accepted) {
      const auto package = fields.find("szPacketName");
      Diagnose("address request refused (" + answer.reason + ") for package \"" +
               LogField(package == fields.end() ? std::string() : package->second) + "\"");
    }
    Answer(req, res, record, plan, answer.status, answer.contentType, TextBody(answer.body));
  }

  // Runs one of the answer functions; an error inside it becomes a 500
  // answer, so the request's record still ends.
  template <typename Serve>
  void Guarded(const httplib::Request& req, httplib::Response& res, Serve serve) {
    auto record = Begin(req);
    try {
      serve(req, res, record);
    } catch (const std::exception& e) {
      Diagnose("error while answering " + LogField(req.path) + ": " + e.what());
      res = httplib::Response();
      Answer(req, res, record, FaultPlan{}, 500, "text/plain", TextBody("Internal Server Error\n"));
    }
  }

  void Install(httplib::Server& server) {
    server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      Guarded(req, res, [this](auto&... a) { ServeFile(a...); });
    });
    std::string servicePattern;
    for (char c : kAddressServicePath) {
      if (c == '.') servicePattern += '\\';
      servicePattern += c;
    }
    server.Post(servicePattern, [this](const httplib::Request& req, httplib::Response& res) {
      Guarded(req, res, [this](auto&... a) { ServeAddress(a...); });
    });
    // Error answers of the library itself (malformed requests, unknown
    // paths of other methods) are recorded here, before they are written,
    // so a client that has its answer finds the record; other answers of the
    // library only reach the logger, after they are written.
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [this](const httplib::Request& req, httplib::Response& res) {
          if (t_handledRequest != &req) {
            RecordLibraryAnswer(req, res);
            t_handledRequest = &req;
          }
          return httplib::Server::HandlerResponse::Unhandled;
        }));
    server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
      if (t_handledRequest == &req) {
        t_handledRequest = nullptr;
        return;
      }
      RecordLibraryAnswer(req, res);
    });
  }
};

DevServer::DevServer(DevServerOptions options) : m(std::make_unique<Impl>(std::move(options))) {}

DevServer::~DevServer() { Stop(); }

void DevServer::Start() {
  std::lock_guard life(m->lifeMutex);
  if (m->http) return;
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::canonical(m->options.root, ec);
  if (ec || !std::filesystem::is_directory(root)) {
    throw std::runtime_error("the served folder " + m->options.root.string() + " is not a folder");
  }
  {
    std::lock_guard lock(m->settingsMutex);
    m->root = root;
    if (m->address.sharedConstant.empty()) {
      m->Diagnose("the address web service has no shared constant: every address request is refused");
    }
  }

  auto http = std::make_unique<OwnSocketServer>();
  const int threads = std::max(1, m->options.threads);
  http->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  // Plain address reuse (not port sharing): a second server on a fixed port
  // must fail to bind instead of splitting the connections.
  http->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  if (m->options.keepAliveSeconds > 0) {
    http->set_keep_alive_timeout(m->options.keepAliveSeconds);
  } else {
    http->set_keep_alive_max_count(1);
    http->set_keep_alive_timeout(1);  // also bounds the wait for a first request
  }
  m->Install(*http);

  int port = -1;
  if (m->options.port == 0) {
    port = http->bind_to_any_port(kLoopback);
  } else if (http->bind_to_port(kLoopback, m->options.port)) {
    port = m->options.port;
  }
  if (port <= 0) {
    throw std::runtime_error("cannot listen on " + std::string(kLoopback) + ":" + std::to_string(m->options.port) +
                             ": " + WhyPortCannotBeBound(m->options.port));
  }
  {
    std::lock_guard lock(m->waitMutex);
    m->stopping = false;
  }
  m->port = port;
  auto returned = std::make_shared<std::atomic<bool>>(false);
  httplib::Server* server = http.get();
  m->thread = std::thread([server, returned] {
    server->listen_after_bind();
    *returned = true;
  });
  // Stop() may only come once the accept loop runs: the library ignores a
  // stop that arrives before it.
  while (!server->is_running() && !*returned) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  m->http = std::move(http);
  if (*returned) {
    m->thread.join();
    m->http.reset();
    m->port = 0;
    throw std::runtime_error("the server on " + std::string(kLoopback) + ":" + std::to_string(port) +
                             " ended at once");
  }
  m->Diagnose("serving " + root.string() + " on http://" + m->HostAndPort() + "/");
}

void DevServer::Stop() {
  std::lock_guard life(m->lifeMutex);
  if (!m->http) return;
  {
    std::lock_guard lock(m->waitMutex);
    m->stopping = true;
  }
  m->waitCv.notify_all();
  m->http->stop();
  m->thread.join();
  m->http.reset();
  m->port = 0;
  m->Diagnose("stopped");
}

bool DevServer::IsRunning() const { return m->port.load() != 0; }

int DevServer::port() const { return m->port.load(); }

std::string DevServer::HostAndPort() const { return m->HostAndPort(); }

std::string DevServer::BaseUrl() const { return "http://" + m->HostAndPort() + "/"; }

std::string DevServer::UrlOf(std::string_view path) const { return "http://" + m->HostAndPort() + std::string(path); }

std::filesystem::path DevServer::root() const {
  std::lock_guard lock(m->settingsMutex);
  return m->root.empty() ? m->options.root : m->root;
}

int DevServer::AddFault(FaultRule rule) { return m->faults.Add(std::move(rule)); }

int DevServer::AddFault(std::string_view text) { return m->faults.Add(FaultRule::Parse(text)); }

void DevServer::RemoveFault(int id) { m->faults.Remove(id); }

void DevServer::ClearFaults() { m->faults.Clear(); }

void DevServer::ReleaseStalls() {
  {
    std::lock_guard lock(m->waitMutex);
    ++m->releaseGeneration;
  }
  m->waitCv.notify_all();
}

std::size_t DevServer::StalledCount() const {
  std::lock_guard lock(m->waitMutex);
  return m->stalled;
}

bool DevServer::WaitForStalls(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m->waitMutex);
  return m->waitCv.wait_for(lock, timeout, [&] { return m->stalled >= count; });
}

void DevServer::SetAddressService(AddressServiceSettings settings) {
  std::lock_guard lock(m->settingsMutex);
  m->address = std::move(settings);
}

std::vector<RequestRecord> DevServer::Requests() const { return m->log.Snapshot(); }

std::size_t DevServer::CountRequests(std::string_view pathPattern) const { return m->log.Count(pathPattern); }

void DevServer::ClearRequests() { m->log.Clear(); }

}  // namespace devserver
