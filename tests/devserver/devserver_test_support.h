// Helpers of the development server tests: a temporary folder per test, a
// served tree inside it, and a small libcurl client that reports exactly
// what came over the wire (status, headers, body bytes, transfer error).
#pragma once

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devserver/dev_server.h"

namespace devserver::testing_support {

// A fresh folder named after the test and the process, removed afterwards.
class TempDir {
 public:
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name() + "_" + std::to_string(::getpid());
    for (char& c : name)
      if (c == '/') c = '_';
    path_ = std::filesystem::temp_directory_path() / ("hybrid_devserver_" + name);
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Bytes 0..n-1 of a recognisable pattern (no two neighbouring 256-byte
// blocks alike), so a wrong offset shows.
inline std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
  return s;
}

struct FetchOptions {
  std::string method = "GET";           // "GET", "HEAD" or "POST"
  std::optional<std::string> range;     // the Range header value
  std::optional<std::string> postForm;  // application/x-www-form-urlencoded body
  bool pathAsIs = false;                // send "/../" as written
  long timeoutMs = 10000;
  std::atomic<std::size_t>* received = nullptr;  // body bytes so far, for a watcher
};

struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  double seconds = 0;

  bool Has(const std::string& name) const { return headers.count(name) > 0; }
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

inline Fetched Fetch(const std::string& url, const FetchOptions& o = {}) {
  struct Sink {
    Fetched* out;
    std::atomic<std::size_t>* received;
  };
  Fetched out;
  Sink sink{&out, o.received};
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, o.timeoutMs);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  if (o.pathAsIs) curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  if (o.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (o.postForm) curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, o.postForm->c_str());
  if (o.range) curl_easy_setopt(curl, CURLOPT_RANGE, o.range->c_str());
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* user) -> size_t {
        auto* s = static_cast<Sink*>(user);
        s->out->body.append(data, size * n);
        if (s->received) *s->received = s->out->body.size();
        return size * n;
      });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(
      curl, CURLOPT_HEADERFUNCTION, +[](char* data, size_t size, size_t n, void* user) -> size_t {
        std::string line(data, size * n);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
          std::string name = line.substr(0, colon);
          for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          std::string value = line.substr(colon + 1);
          while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
          while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
          static_cast<Fetched*>(user)->headers[name] = value;
        }
        return size * n;
      });
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &out);
  const auto start = std::chrono::steady_clock::now();
  out.code = curl_easy_perform(curl);
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  curl_easy_cleanup(curl);
  return out;
}

// Waits (briefly, in real time) until `pred` holds.
template <typename Pred>
bool Eventually(Pred pred, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A server over a fresh tree in the test's temporary folder.
class ServedTree : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(Root()); }

  std::filesystem::path Root() const { return dir_.path() / "tree"; }
  void Put(const std::string& relative, const std::string& content) const { WriteFile(Root() / relative, content); }

  DevServer& Serve(DevServerOptions o = {}) {
    o.root = Root();
    if (!o.log) {
      o.log = [this](std::string_view line) {
        std::lock_guard lock(logMutex_);
        logLines_.emplace_back(line);
      };
    }
    server_.emplace(std::move(o));
    server_->Start();
    return *server_;
  }
  std::string Url(const std::string& path) const { return server_->UrlOf(path); }

  std::vector<std::string> LogLines() const {
    std::lock_guard lock(logMutex_);
    return logLines_;
  }

  TempDir dir_;
  mutable std::mutex logMutex_;
  std::vector<std::string> logLines_;  // the server's diagnostics
  std::optional<DevServer> server_;    // last: stops before the rest goes
};

}  // namespace devserver::testing_support
