// Ctrl-C for the tools that end at once on an interrupt: SIGINT, SIGTERM and
// SIGHUP are blocked in every thread (threads made later inherit the mask)
// and taken by one watcher thread, which runs `cleanUp` (remove temporary
// files or folders), says "<program>: interrupted" on stderr and exits 130.
// Call once at the start of main, before other threads exist.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace cli_conventions {

constexpr int kExitInterrupted = 130;

inline void WatchInterrupts(std::string_view program, std::function<void()> cleanUp) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::string text = std::string(program) + ": interrupted\n";
  std::thread([set, cleanUp = std::move(cleanUp), text = std::move(text)] {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) return;
    if (cleanUp) cleanUp();
    [[maybe_unused]] auto n = ::write(2, text.data(), text.size());
    std::_Exit(kExitInterrupted);
  }).detach();
}

}  // namespace cli_conventions
