// The command-line conventions of hybrid-update: --help and -h list every
// option with its default and the exit codes, --version prints the
// project's version, and a usage error is one line on standard error with
// exit code 2. Data (the result lines) goes to standard output, everything
// else (progress, retries, errors) to standard error.
#pragma once

#include <CLI/CLI.hpp>

#include "tools/common/cli_conventions.h"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace hybrid_update {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

constexpr const char* kExitCodesHelp =
    "Exit codes:\n"
    "  0    done (also: nothing to update)\n"
    "  1    the download or update failed (the message says why; a rerun resumes)\n"
    "  2    bad usage (command line, settings file, versions that do not fit)\n"
    "  130  interrupted by SIGINT or SIGTERM (finished work is kept for the next run)\n";

inline std::string OneLine(std::string text) { return cli_conventions::OneLine(std::move(text)); }

inline void UsageError(const std::string& reason) { cli_conventions::UsageError("hybrid-update", reason); }

// Parses the command line: nullopt to go on, otherwise the exit code (help
// or version printed, or the usage error reported).
inline std::optional<int> Parse(CLI::App& app, int argc, char** argv) {
  return cli_conventions::Parse(app, argc, argv, "hybrid-update");
}

}  // namespace hybrid_update
