// Ctrl-C for the tools that end at once on an interrupt: SIGINT, SIGTERM and
// SIGHUP are blocked in every thread (threads made later inherit the mask)
// and taken by one watcher thread, which runs `cleanUp` (remove temporary
// files or folders), says "<program>: interrupted" on stderr and exits 130.
// Call once at the start of main, before other threads exist.
//
// A program with a frame loop passes a grace time: the watcher then first
// asks the loop to stop (InterruptRequested()), and the loop parks its thread
// at the next frame boundary (ParkForInterrupt()), so the flow writes nothing
// more while the clean-up removes what it wrote. Without an answer within the
// grace time the clean-up runs all the same.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace cli_conventions {

constexpr int kExitInterrupted = 130;

namespace detail {
inline std::atomic<bool> interruptRequested{false};
inline std::atomic<bool> parkedForInterrupt{false};
}  // namespace detail

// True once an interrupt came in for a watcher with a grace time.
inline bool InterruptRequested() { return detail::interruptRequested.load(); }

// Called by the frame loop once InterruptRequested(): never returns, the
// watcher ends the process.
[[noreturn]] inline void ParkForInterrupt() {
  detail::parkedForInterrupt.store(true);
  for (;;) ::pause();
}

inline void WatchInterrupts(std::string_view program, std::function<void()> cleanUp,
                            std::chrono::milliseconds grace = std::chrono::milliseconds(0)) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::string text = std::string(program) + ": interrupted\n";
  std::thread([set, cleanUp = std::move(cleanUp), text = std::move(text), grace] {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) return;
    if (grace.count() > 0) {
      detail::interruptRequested.store(true);
      const auto until = std::chrono::steady_clock::now() + grace;
      while (!detail::parkedForInterrupt.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (cleanUp) cleanUp();
    [[maybe_unused]] auto n = ::write(2, text.data(), text.size());
    std::_Exit(kExitInterrupted);
  }).detach();
}

}  // namespace cli_conventions
