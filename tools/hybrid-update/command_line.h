// The command-line conventions of hybrid-update: --help and -h list every
// option with its default and the exit codes, --version prints the
// project's version, and a usage error is one line on standard error with
// exit code 2. Data (the result lines) goes to standard output, everything
// else (progress, retries, errors) to standard error.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>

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

inline std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

inline void UsageError(const std::string& reason) {
  std::fprintf(stderr, "hybrid-update: %s (see hybrid-update --help)\n", OneLine(reason).c_str());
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

}  // namespace hybrid_update
