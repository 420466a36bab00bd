// The command-line conventions of hybrid-devserver: --help and -h list every
// option with its default and the exit codes, --version prints the
// project's version, and a usage error is one line on standard error with
// exit code 2.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>

namespace devserver_program {

constexpr int kExitStopped = 0;      // stopped by SIGINT or SIGTERM
constexpr int kExitCannotServe = 1;  // the folder or the port cannot be served
constexpr int kExitUsage = 2;        // bad command line, settings file or fault switch

constexpr const char* kExitCodesHelp =
    "Exit codes:\n"
    "  0  stopped by SIGINT or SIGTERM\n"
    "  1  cannot serve (the folder is missing, the port is taken or not allowed)\n"
    "  2  bad usage (command line, settings file, fault switch)\n";

// One line: the program's name, the reason and where to look.
inline void UsageError(const std::string& reason) {
  std::string line = reason;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  while (!line.empty() && line.back() == ' ') line.pop_back();
  std::fprintf(stderr, "hybrid-devserver: %s (see hybrid-devserver --help)\n", line.c_str());
}

// Parses the command line: nullopt to go on, otherwise the exit code (help
// or version printed, or the usage error reported).
inline std::optional<int> Parse(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    UsageError(e.what());
    return kExitUsage;
  }
  return std::nullopt;
}

}  // namespace devserver_program
