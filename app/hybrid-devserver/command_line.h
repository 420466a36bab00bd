// The command-line conventions of hybrid-devserver: --help and -h list every
// option with its default and the exit codes, --version prints the
// project's version, and a usage error is one line on standard error with
// exit code 2.
#pragma once

#include <CLI/CLI.hpp>

#include "tools/common/cli_conventions.h"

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

inline void UsageError(const std::string& reason) { cli_conventions::UsageError("hybrid-devserver", reason); }

// Parses the command line: nullopt to go on, otherwise the exit code (help
// or version printed, or the usage error reported).
inline std::optional<int> Parse(CLI::App& app, int argc, char** argv) {
  return cli_conventions::Parse(app, argc, argv, "hybrid-devserver");
}

}  // namespace devserver_program
