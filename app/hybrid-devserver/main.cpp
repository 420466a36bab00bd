// hybrid-devserver: serves an update server tree over HTTP on a loopback
// port for development and tests, with the address web service and fault
// injection switches.
//
//   hybrid-devserver --root DIR [--port 0] [--settings FILE]
//                    [--fault 'pattern:key=value,...']... [--request-log FILE]
//                    [--keep-alive SECONDS] [--quiet]
//
// Prints "listening on http://127.0.0.1:PORT/" once it serves, then one line
// per finished request (unless --quiet), and serves until SIGINT or SIGTERM.
// Values on the command line override those of the settings file; faults of
// both are used. The address service's shared constant comes only from the
// settings file (a command line is visible to every user of the machine).
//
// Exit codes: 0 stopped by SIGINT or SIGTERM, 1 cannot serve (missing
// folder, port taken or not allowed), 2 bad usage (command line, settings
// file, fault switch; one line on standard error).
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "devserver/dev_server.h"
#include "devserver/dev_server_options.h"

#include "command_line.h"

namespace {

std::mutex g_outputMutex;

void PrintLine(std::FILE* to, const std::string& line) {
  std::lock_guard lock(g_outputMutex);
  std::fputs(line.c_str(), to);
  std::fputc('\n', to);
  std::fflush(to);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace devserver_program;
  CLI::App app{"hybrid-devserver: a development and test update server. Serves a folder over HTTP on 127.0.0.1 "
               "with HEAD, byte ranges, the address web service and fault injection; not for production.\n"
               "Prints \"listening on http://127.0.0.1:PORT/\" on standard output once it serves, then one line "
               "per finished request; diagnostics go to standard error.",
               "hybrid-devserver"};
  app.set_version_flag("--version", std::string("hybrid-devserver ") + HYBRID_VERSION);
  app.footer(kExitCodesHelp);
  std::optional<std::string> root;
  std::optional<int> port;
  std::optional<std::string> settingsFile;
  std::vector<std::string> faults;
  std::optional<std::string> requestLog;
  std::optional<int> keepAlive;
  bool quiet = false;
  app.add_option("--root", root, "folder to serve (the update server tree); required here or as \"root\" in the "
                                 "settings file");
  app.add_option("--port", port, "port on 127.0.0.1; 0 picks a free one")
      ->check(CLI::Range(0, 65535))
      ->default_str("0");
  app.add_option("--settings", settingsFile,
                 "JSON settings file (root, port, requestLog, keepAliveSeconds, threads, addressService, faults); "
                 "the command line overrides it")
      ->check(CLI::ExistingFile)
      ->default_str("none");
  app.add_option("--fault", faults,
                 "fault switch 'pattern:key=value,...' with keys stall, stall_for, reset, chunked, rate, fail, "
                 "status, delay, times (repeatable)")
      ->default_str("none");
  app.add_option("--request-log", requestLog, "append one line per finished request to this file")
      ->default_str("none");
  app.add_option("--keep-alive", keepAlive, "keep idle connections open this many seconds (0: one request each)")
      ->check(CLI::Range(0, 3600))
      ->default_str("0");
  app.add_flag("--quiet", quiet, "do not print the requests");
  if (const auto code = Parse(app, argc, argv)) return *code;

  devserver::DevServerOptions options;
  try {
    if (settingsFile) options = devserver::LoadDevServerSettings(*settingsFile);
    if (root) options.root = *root;
    if (port) options.port = *port;
    if (requestLog) options.requestLogFile = *requestLog;
    if (keepAlive) options.keepAliveSeconds = *keepAlive;
    for (const std::string& f : faults) options.faults.push_back(devserver::FaultRule::Parse(f));
  } catch (const std::exception& e) {
    UsageError(e.what());
    return kExitUsage;
  }
  if (options.root.empty()) {
    UsageError("--root is required (or \"root\" in the settings file)");
    return kExitUsage;
  }
  options.log = [](std::string_view line) { PrintLine(stderr, "hybrid-devserver: " + std::string(line)); };
  if (!quiet) {
    options.onRequestFinished = [](const devserver::RequestRecord& r) {
      std::string line = r.method + " " + devserver::LogField(r.target);
      if (r.range) line += " [" + devserver::LogField(*r.range) + "]";
      line += " -> " + std::to_string(r.status) + ", " + std::to_string(r.bytesSent) + " bytes";
      PrintLine(stdout, line);
    };
  }

  // A reader that stops reading the request lines must not end the server.
  std::signal(SIGPIPE, SIG_IGN);

  // The signals are taken by sigwait below; blocked before the server starts
  // its threads, so none of them is interrupted by one.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::optional<devserver::DevServer> server;
  try {
    server.emplace(std::move(options));
    server->Start();
  } catch (const std::exception& e) {
    PrintLine(stderr, std::string("hybrid-devserver: ") + e.what());
    return kExitCannotServe;
  }
  PrintLine(stdout, "listening on " + server->BaseUrl());

  int signal = 0;
  sigwait(&stopSignals, &signal);
  server->Stop();
  return kExitStopped;
}
