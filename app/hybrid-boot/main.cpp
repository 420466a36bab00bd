// hybrid-boot: the player. Runs the empty start scene and the whole start-up
// flow of a deployment (data, packaged, persistent and cache folders) on the
// host runtime, then the hot-update code; --demo runs it against the demo
// content on a development server inside the process.
//
//   hybrid-boot --data DIR --packaged DIR --persistent DIR --cache DIR
//               [--set Component.field=value]... [--network wifi|carrier|none]
//               [--free-kb N] [--answer ok|cancel] [--exit-at Demo|Login|Game]
//               [--timeout S] [--fixed-step S] [--events FILE] [--headless]
//               [--screenshot-dir DIR]
//               [GAME-ARGUMENTS]...
//   hybrid-boot --demo [options] [GAME-ARGUMENTS]...
//
// GAME-ARGUMENTS are the game's own command line, handed to the game code
// (the QQ game hall starts the game with port=N id=OPENID key=K pfkey=P).
//
// Exit codes: see command_line.h (and --help).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/common/cli_conventions.h"
#include "tools/common/interrupts.h"

#include "command_line.h"
#include "demo_run.h"
#include "player.h"

int main(int argc, char** argv) {
  using namespace hybrid_boot;
  CLI::App app{"hybrid-boot: the player. Runs the start-up flow of a deployment: splash, version check, "
               "application and resource updates, first-run unpack, hot-code loading and the game's states.\n"
               "Writes one JSON object a line to --events FILE (types state, title, progress, waiting, msgbox, "
               "answer, event, hotload, install, quit) and mirrors title, progress and message boxes on standard "
               "error.",
               "hybrid-boot"};
  app.set_version_flag("--version", std::string("hybrid-boot ") + HYBRID_VERSION);
  app.footer(kExitCodesHelp);
  // A later value of an option replaces an earlier one (scripts add to a
  // base command line).
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  Options o;
  app.add_option("--data", o.data, "the data folder (Resources/, Scenes/, settings.json); required without --demo")
      ->default_str("none");
  app.add_option("--packaged", o.packaged, "the packaged-files folder")->default_str("from settings.json");
  app.add_option("--persistent", o.persistent, "the persistent data folder")->default_str("from settings.json");
  app.add_option("--cache", o.cache, "the temporary cache folder")->default_str("from settings.json");
  app.add_option("--set", o.sets,
                 "override a scene-set field, e.g. CAppCore._UPDATEINIURL_=127.0.0.1:8080 (repeatable)")
      // One value a --set: what follows is the next option or a game argument.
      ->allow_extra_args(false)
      ->default_str("none");
  app.add_option("--network", o.network, "what the platform reports: wifi, carrier or none")
      ->check(CLI::IsMember({"wifi", "carrier", "none"}))
      ->default_str("wifi");
  app.add_option("--free-kb", o.freeKiB, "free storage the platform reports, in KiB")
      ->check(CLI::NonNegativeNumber)
      ->default_str("the real free space of the persistent folder");
  app.add_option("--answer", o.answer, "answer every message box with ok or cancel (without it a terminal asks)")
      ->check(CLI::IsMember({"ok", "cancel"}))
      ->default_str("ask on a terminal, else end with exit 3");
  app.add_option("--exit-at", o.exitAt, "end with exit 0 when this slot is entered: Demo, Login or Game")
      ->check(CLI::IsMember({"Demo", "Login", "Game"}))
      ->default_str("none (--demo: Game)");
  app.add_option("--timeout", o.timeout, "end with exit 4 after this many seconds of frame time (0: never)")
      ->check(CLI::NonNegativeNumber)
      ->default_str("0");
  app.add_option("--fixed-step", o.fixedStep,
                 "every frame advances time by this many seconds without waiting (0: real time)")
      ->check(CLI::NonNegativeNumber)
      ->default_str("0");
  app.add_option("--events", o.events, "write the run's events to this file (JSON lines)")->default_str("none");
  app.add_flag("--headless", o.headless, "never open a window");
  app.add_option("--screenshot-dir", o.screenshotDir,
                 "write a PNG of the screens here whenever the title or a message box changes")
      ->default_str("none");
  app.add_flag("--demo", o.demo,
               "make a deployment of the demo content in a temporary folder and run it against a development "
               "server inside this process");
  app.add_option("game-arguments", o.gameArgs,
                 "the game's own command line, handed to the game code after the program's path; the QQ game "
                 "hall starts the game with port=N id=OPENID key=KEY pfkey=PFKEY for its local WebSocket link "
                 "(put -- before arguments that start with -)")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->default_str("none");
  if (const auto code = cli_conventions::Parse(app, argc, argv, "hybrid-boot")) return *code;
  if (argc > 0) o.program = argv[0];

  for (const std::string& s : o.sets) {
    const std::size_t eq = s.find('='), dot = s.find('.');
    if (eq == std::string::npos || dot == std::string::npos || dot == 0 || dot + 1 >= eq) {
      cli_conventions::UsageError("hybrid-boot", "--set wants Component.field=value, not \"" + s + "\"");
      return kExitUsage;
    }
  }
  if (o.screenshotDir) {
    std::error_code ec;
    std::filesystem::create_directories(*o.screenshotDir, ec);
    if (!std::filesystem::is_directory(*o.screenshotDir)) {
      cli_conventions::UsageError("hybrid-boot", "--screenshot-dir " + *o.screenshotDir + " is no folder");
      return kExitUsage;
    }
  }
  // The run has flushed its log and events and removed its folders; the
  // process-wide state is destroyed on the way out.
  const auto finish = [](int code) {
    std::fflush(nullptr);
    std::exit(code);
  };
  if (o.demo) finish(RunDemo(o));
  if (!o.data) {
    cli_conventions::UsageError("hybrid-boot", "--data is required (or --demo)");
    return kExitUsage;
  }
  if (!std::filesystem::is_directory(*o.data)) {
    cli_conventions::UsageError("hybrid-boot", "--data " + *o.data + " is no folder");
    return kExitUsage;
  }
  std::string eventsPart = o.events ? *o.events + ".part" : std::string();
  cli_conventions::WatchInterrupts(
      "hybrid-boot", [eventsPart] {
        if (!eventsPart.empty()) std::remove(eventsPart.c_str());
      },
      kInterruptGrace);
  finish(RunPlayer(o));
}
