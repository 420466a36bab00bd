// The development server answers whatever a client sends: the input is the
// raw bytes of one connection's request. The server (started once, serving
// a small tree and the address web service) must answer with an HTTP status
// line or close the connection, within its time, without a crash, and serve
// nothing from outside its tree.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "devserver/dev_server.h"

namespace {

namespace fs = std::filesystem;

// A secret beside the served tree: no answer may carry it.
constexpr const char* kOutside = "outside-the-tree-5c1e";

devserver::DevServer& Server() {
  static devserver::DevServer* server = [] {
    static const fs::path base = fs::temp_directory_path() / ("hybrid-fuzz-devserver-" + std::to_string(::getpid()));
    fs::create_directories(base / "tree/ab_ad/Version");
    std::ofstream(base / "tree/ab_ad/VersionList.txt") << "1.0.1 120\n1.0.2 340\n";
    std::ofstream(base / "tree/AtuditMode.txt") << "x|1|";
    std::ofstream(base / "tree/ab_ad/Version/1.0.2.zip", std::ios::binary) << std::string(3000, 'z');
    std::ofstream(base / "secret.txt") << kOutside;
    std::error_code ec;
    fs::create_symlink(base / "secret.txt", base / "tree/link.txt", ec);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(base, ignored);
    });
    devserver::DevServerOptions options;
    options.root = base / "tree";
    options.threads = 2;
    options.addressService.sharedConstant = "fuzz-constant";
    auto* s = new devserver::DevServer(std::move(options));
    s->Start();
    s->AddFault("/ab_ad/VersionList.txt:fail=1000000,status=503");
    return s;
  }();
  return *server;
}

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  devserver::DevServer& server = Server();
  const int fd = Connect(server.port());
  for (size_t at = 0; at < size;) {
    const ssize_t n = ::send(fd, data + at, size - at, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may close early on a bad request
    at += static_cast<size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[8192];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) == 0) {
      if (std::chrono::steady_clock::now() > deadline) std::abort();  // the server never answered nor closed
      continue;
    }
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    if (answer.size() < (1u << 20)) answer.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!answer.empty() && answer.rfind("HTTP/1.1 ", 0) != 0) std::abort();
  if (answer.find(kOutside) != std::string::npos) std::abort();
  server.ClearRequests();
  return 0;
}
