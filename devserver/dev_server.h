// The development and test update server: serves a folder (an update server
// tree) over HTTP on a loopback port, answers the address web service, and
// injects faults on request.
//
// - GET and HEAD of files below the root, with "Content-Length",
//   "Accept-Ranges: bytes" and single byte ranges (206 with "Content-Range",
//   416 with "Content-Range: bytes */SIZE" when unsatisfiable; see
//   byte_range.h). A Range header the HTTP library cannot read at all
//   (another unit, a reversed or number-less range) is answered 416 by the
//   library before it gets here; several ranges get the whole file. Paths that try to leave the root are refused (403), other
//   unknown paths and folders are 404. The query is ignored for the lookup
//   ("AtuditMode.txt?nocache=..." is the file "AtuditMode.txt").
// - POST kAddressServicePath: the address web service (address_service.h).
// - Fault switches per path pattern (fault.h), at run time through AddFault
//   or from the options. Stalls and delays end early on ReleaseStalls() and
//   on Stop().
// - Every request is recorded (request_log.h).
//
// Start() binds 127.0.0.1 (port 0: an ephemeral port, see port()) and serves
// from a pool of threads until Stop(); Stop() interrupts stalls, delays and
// rate pacing, waits for the serving threads and may be followed by another
// Start(). Without keep-alive (the default) each connection carries one
// request, so clients never hold idle connections that would delay Stop().
// All members are thread-safe; handlers run on the server's threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/address_service.h"
#include "devserver/dev_server_options.h"
#include "devserver/fault.h"
#include "devserver/request_log.h"

namespace devserver {

class DevServer {
 public:
  explicit DevServer(DevServerOptions options);
  ~DevServer();  // stops
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;
  DevServer(DevServer&&) = delete;
  DevServer& operator=(DevServer&&) = delete;

  // Throws std::runtime_error when the root is not a folder or the port
  // cannot be bound. Does nothing while running.
  void Start();
  void Stop();
  bool IsRunning() const;

  // The bound port while running, 0 otherwise.
  int port() const;
  // "127.0.0.1:PORT", what "{host}" stands for in the address answers.
  std::string HostAndPort() const;
  // "http://127.0.0.1:PORT/".
  std::string BaseUrl() const;
  // "http://127.0.0.1:PORT" + path (path starts with "/").
  std::string UrlOf(std::string_view path) const;
  // The served folder (canonical once started).
  std::filesystem::path root() const;

  // Fault switches; the id is for RemoveFault. AddFault(text) parses the
  // command-line form and throws std::invalid_argument when it is wrong.
  int AddFault(FaultRule rule);
  int AddFault(std::string_view text);
  void RemoveFault(int id);
  void ClearFaults();
  // Ends every stall and first-byte delay now under way (later ones still
  // happen).
  void ReleaseStalls();
  // Responses stalled right now (waiting at their stall point).
  std::size_t StalledCount() const;
  // Waits until at least `count` responses are stalled; false on time-out.
  bool WaitForStalls(std::size_t count, std::chrono::milliseconds timeout) const;

  void SetAddressService(AddressServiceSettings settings);

  std::vector<RequestRecord> Requests() const;
  // Requests whose path matches the pattern (path_pattern.h).
  std::size_t CountRequests(std::string_view pathPattern) const;
  void ClearRequests();

 private:
  struct Impl;
  std::unique_ptr<Impl> m;
};

}  // namespace devserver
