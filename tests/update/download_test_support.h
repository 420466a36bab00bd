// Helpers of the download tests: an engine on a manual clock, the
// development server over a tree in the test's own temporary folder, frame
// drivers for the scheduler and for a single unit, and a raw HTTP server
// that ignores "Range" (answers every GET with 200 and the whole body).
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devserver/dev_server.h"
#include "host/core/engine.h"
#include "host/net/web_request_pump.h"
#include "hybrid/foundation/log/file_thread.h"
#include "hybrid/foundation/log/log_settings.h"
#include "hybrid/update/download/al_download.h"
#include "hybrid/update/download/download_unit.h"
#include "tests/host/platform_test_support.h"

namespace download_test {

namespace fs = std::filesystem;

// Bytes that show a lost, repeated or shifted block.
inline std::string Pattern(std::size_t n, std::uint64_t from = 0) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t k = from + i;
    s[i] = static_cast<char>((k * 131 + (k >> 12) * 7 + 1) & 0xff);
  }
  return s;
}

inline std::string Garbage(std::size_t n) { return std::string(n, '\x5a'); }

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string Text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Names in `folder` ending in ".part" (temporary download files).
inline std::vector<std::string> PartFiles(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  if (!fs::exists(folder, ec)) return names;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.path().extension() == ".part") names.push_back(e.path().filename().string());
  return names;
}

// A plain HTTP server on loopback that answers each GET with the reply its
// script gives for the request's Range header and index (0 for the first
// request); it records each request's Range ("" when none was sent).
class ScriptedHttpServer {
 public:
  using Script = std::function<std::string(const std::string& range, std::size_t index)>;

  explicit ScriptedHttpServer(Script script) : m_script(std::move(script)) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 16) != 0)
      throw std::runtime_error("cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~ScriptedHttpServer() {
    m_stop = true;
    ::shutdown(m_listen, SHUT_RDWR);
    ::close(m_listen);
    m_thread.join();
  }
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
  std::vector<std::string> Ranges() const {
    std::lock_guard lock(m_mutex);
    return m_ranges;
  }

  // A whole reply with the status line, the headers given and the body.
  static std::string Reply(const std::string& status, const std::string& headers, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers +
           "Connection: close\r\n\r\n" + body;
  }
  // The correct answer to "bytes=<from>-" for `body`.
  static std::string RangeReply(const std::string& range, const std::string& body) {
    const std::size_t from = range.empty() ? 0 : std::stoull(range.substr(range.find('=') + 1));
    if (range.empty()) return Reply("200 OK", "", body);
    return Reply("206 Partial Content",
                 "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" +
                     std::to_string(body.size()) + "\r\n",
                 body.substr(from));
  }

 private:
  void Serve() {
    while (!m_stop) {
      const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (m_stop) return;
        continue;
      }
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      std::string range;
      std::istringstream lines(head);
      for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string key = "range:";
        if (line.size() > key.size()) {
          std::string name = line.substr(0, key.size());
          for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
          if (name == key) range = line.substr(line.find_first_not_of(' ', key.size()));
        }
      }
      std::size_t index;
      {
        std::lock_guard lock(m_mutex);
        index = m_ranges.size();
        m_ranges.push_back(range);
      }
      const std::string reply = m_script(range, index);
      for (std::size_t at = 0; at < reply.size();) {
        const ssize_t n = ::send(c, reply.data() + at, reply.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      ::shutdown(c, SHUT_WR);
      while (::recv(c, buf, sizeof buf, 0) > 0) {
      }
      ::close(c);
    }
  }

  Script m_script;
  int m_listen = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  mutable std::mutex m_mutex;
  std::vector<std::string> m_ranges;
  std::thread m_thread;
};

// A server that answers every request with 200, "Content-Length" and the
// whole body, whatever "Range" says.
class RangeIgnoringServer : public ScriptedHttpServer {
 public:
  explicit RangeIgnoringServer(std::string body)
      : ScriptedHttpServer([body = std::move(body)](const std::string&, std::size_t) {
          return Reply("200 OK", "", body);
        }) {}
};

// An engine on a manual clock (1/30 s a frame), the development server over
// <temp>/tree, and the local files under <temp>/local.
class DownloadFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    hybrid::LogSettings::SetLogRoot(dir_.path().generic_string() + "/");
    fs::create_directories(Tree());
    fs::create_directories(Local());
  }
  void TearDown() override {
    if (server_) server_->Stop();
    hybrid::XFileThread::Inst().Flush();
    hybrid::LogSettings::SetLogRoot(std::nullopt);
  }

  fs::path Tree() const { return dir_.path() / "tree"; }
  fs::path Local() const { return dir_.path() / "local"; }
  std::string LocalPath(const std::string& relative) const { return (Local() / relative).generic_string(); }
  void Put(const std::string& relative, const std::string& content) const { WriteAll(Tree() / relative, content); }

  devserver::DevServer& Serve() {
    devserver::DevServerOptions o;
    o.root = Tree();
    o.log = [](std::string_view) {};
    server_.emplace(std::move(o));
    server_->Start();
    return *server_;
  }
  devserver::DevServer& server() { return *server_; }
  std::string Url(const std::string& path) const { return server_->UrlOf(path); }
  // The Range headers of the requests for `path`, in order.
  std::vector<std::string> RangesOf(const std::string& path) const {
    std::vector<std::string> out;
    for (const auto& r : server_->Requests())
      if (r.path == path) out.push_back(r.range.value_or(""));
    return out;
  }

  double Now() const { return engine.time().realtimeSinceStartup; }

  // One frame as the owner sees it: the engine's frame (its network phase
  // delivers what arrived), then the owner's per-frame Update of the
  // scheduler; then a short real wait for the network.
  void Frame(hybrid::ALDownload& dl, double realWait = 0.002) {
    engine.Step();
    dl.Update();
    host::WebRequestPump::Of(engine).WaitForActivity(realWait);
  }
  bool FramesUntil(hybrid::ALDownload& dl, const std::function<bool()>& done, int maxFrames = 3000,
                   double realWait = 0.002) {
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      Frame(dl, realWait);
    }
    return done();
  }

  // Drives one unit the way the scheduler does: started now, then in every
  // frame ended once completed, else updated.
  bool Drive(hybrid::IDownloadUnit& unit, int maxFrames = 3000) {
    unit.Start();
    for (int i = 0; i < maxFrames; ++i) {
      engine.Step();
      if (unit.IsCompleted()) {
        unit.End();
        return true;
      }
      unit.Update();
      host::WebRequestPump::Of(engine).WaitForActivity(0.002);
    }
    return false;
  }

  host::testing_support::TempDir dir_;
  host::ManualClock clock{1.0 / 30.0};
  host::Engine engine{clock};
  std::optional<devserver::DevServer> server_;
};

}  // namespace download_test
