// Starts desktop programs for the simulated Java side (the URL opener, the
// package installer) from an argument vector, never through a shell, and
// waits for each on a thread of its own so no child is left unreaped.
//
// argv[0] is looked up in PATH when it holds no "/". The child's standard
// input is /dev/null; its output goes where the player's goes. The owner
// waits for every child when it is destroyed (or in WaitAll). Thread-safe.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace host {

class ProgramRunner {
 public:
  ProgramRunner() = default;
  ~ProgramRunner();
  ProgramRunner(const ProgramRunner&) = delete;
  ProgramRunner& operator=(const ProgramRunner&) = delete;

  // Starts the program; false with `error` when it cannot be started. When
  // it ends, onExit receives its exit code (128 + the signal number for a
  // program ended by a signal), on the waiting thread.
  bool Start(const std::vector<std::string>& argv, std::function<void(int exitCode)> onExit,
             std::string* error = nullptr);

  // Waits until every program started so far has ended.
  void WaitAll();

 private:
  std::mutex mutex_;
  std::vector<std::thread> waiters_;
};

}  // namespace host
