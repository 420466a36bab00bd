// The command-line conventions every program of the project shares: --help
// and -h list every option with its default and the exit codes, --version
// prints the project's version, and a usage error is one line on standard
// error ("<program>: <reason> (see <program> --help)") with exit code 2.
// Header only: this folder is no program of its own.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace cli_conventions {

constexpr int kExitUsage = 2;

// The text on one line: line ends become spaces, trailing spaces go.
inline std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

inline void UsageError(std::string_view program, const std::string& reason) {
  const std::string name(program);
  std::fprintf(stderr, "%s: %s (see %s --help)\n", name.c_str(), OneLine(reason).c_str(), name.c_str());
}

// Parses the command line: nullopt to go on, otherwise the exit code (help
// or version printed, or the usage error reported).
inline std::optional<int> Parse(CLI::App& app, int argc, char** argv, std::string_view program) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    UsageError(program, e.what());
    return kExitUsage;
  }
  return std::nullopt;
}

}  // namespace cli_conventions
