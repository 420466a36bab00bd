// The command line of hybrid-boot and its exit codes.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace hybrid_boot {

constexpr int kExitOk = 0;           // the --exit-at slot was entered (or --demo reached the game state)
constexpr int kExitFailed = 1;       // a failure that ends the flow
constexpr int kExitUsage = 2;        // bad usage
constexpr int kExitQuitByBox = 3;    // a message box that quits (or one nobody can answer)
constexpr int kExitTimeout = 4;      // --timeout passed
constexpr int kExitInstall = 5;      // the package was handed to the installer
constexpr int kExitInterrupted = 130;

// How long an interrupt waits for the frame loop to stop before cleaning up.
constexpr std::chrono::milliseconds kInterruptGrace{2000};

constexpr const char* kExitCodesHelp =
    "Exit codes:\n"
    "  0    the --exit-at slot was entered (--demo: the game state), or the window was closed\n"
    "  1    a failure that ends the flow (unusable data folder, no start scene)\n"
    "  2    bad usage\n"
    "  3    a message box quit the application, or a box came up that nobody can answer\n"
    "       (no terminal and no --answer; its text goes to standard error)\n"
    "  4    --timeout passed\n"
    "  5    the downloaded application package was handed to the installer\n"
    "  130  interrupted (Ctrl-C)\n";

struct Options {
  std::optional<std::string> data;
  std::optional<std::string> packaged;
  std::optional<std::string> persistent;
  std::optional<std::string> cache;
  std::vector<std::string> sets;  // Component.field=value
  std::string network = "wifi";
  std::optional<long long> freeKiB;
  std::optional<std::string> answer;  // ok | cancel
  std::optional<std::string> exitAt;  // Demo | Login | Game
  double timeout = 0;                 // seconds of frame time; 0: none
  double fixedStep = 0;               // seconds a frame; 0: real time
  std::optional<std::string> events;
  bool headless = false;
  std::optional<std::string> screenshotDir;
  bool demo = false;
  // The game's command line: the program's path and the arguments that are
  // not the player's options (the QQ game hall's port=, id=, key=, pfkey=).
  std::string program = "hybrid-boot";
  std::vector<std::string> gameArgs;
};

}  // namespace hybrid_boot
