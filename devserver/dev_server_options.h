// Everything a development server is started with, from code (tests) or
// from a JSON settings file (the program).
//
// Settings file (every key optional; paths relative to the file's folder):
//   {
//     "root": "tree",                 folder served
//     "port": 0,                      0: an ephemeral port
//     "requestLog": "requests.log",   one line per finished request
//     "keepAliveSeconds": 0,          0: one request per connection; more:
//                                     idle connections stay open that long
//                                     (and Stop() waits for them as long)
//     "threads": 16,                  connections served at once (a stalled
//                                     answer holds one; more wait their turn)
//     "addressService": {
//       "sharedConstant": "........", the web service's signature constant
//       "updateBase": "{host}",       answered update base ("{host}" =
//       "noticeBase": "{host}",         127.0.0.1:PORT of this server)
//       "packages": ["com.example"]   only these packages (empty: all)
//     },
//     "faults": ["*.zip:stall=4096,stall_for=0.3"]   see fault.h
//   }
// Pure functions, any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/address_service.h"
#include "devserver/fault.h"
#include "devserver/request_log.h"

namespace devserver {

struct DevServerOptions {
  std::filesystem::path root;
  int port = 0;
  std::optional<std::filesystem::path> requestLogFile;
  int keepAliveSeconds = 0;
  int threads = 16;
  AddressServiceSettings addressService;
  std::vector<FaultRule> faults;

  // Diagnostics of the server (refused paths, refused address requests,
  // start and stop); never carries the shared constant. Any thread.
  std::function<void(std::string_view)> log;
  // Called with every finished request. Any thread.
  std::function<void(const RequestRecord&)> onRequestFinished;
};

// Reads a settings file over `defaults`; throws std::runtime_error with the
// file name and the reason when it cannot be read or a value is wrong.
DevServerOptions LoadDevServerSettings(const std::filesystem::path& file, DevServerOptions defaults = {});

}  // namespace devserver
