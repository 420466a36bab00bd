/*
 * Spawns child processes and gives each one a thread that blocks in waitpid and then passes the
 * exit code to the callback. The threads gather in waiters_ under the mutex, finished ones
 * included, until WaitAll joins them.
 */
#include "host/platform/java/program_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace host {

ProgramRunner::~ProgramRunner() { WaitAll(); }

bool ProgramRunner::Start(const std::vector<std::string>& argv, std::function<void(int)> onExit,
                          std::string* error) {
  if (argv.empty() || argv.front().empty()) {
    if (error) *error = "no program is named";
    return false;
  }
  // These pointers borrow the strings of argv, which outlive the spawn call; the list must end in
  // a null pointer.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (rc != 0) {
    if (error) *error = "cannot start " + argv.front() + ": " + std::strerror(rc);
    return false;
  }

  std::lock_guard lock(mutex_);
  waiters_.emplace_back([pid, onExit = std::move(onExit)] {
    int status = 0;
    pid_t r;
    // A signal can interrupt the wait, which is then repeated. If waitpid fails otherwise, the
    // code stays -1; a child killed by signal 9 gives 137.
    do {
      r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    int code = -1;
    if (r == pid) {
      if (WIFEXITED(status))
        code = WEXITSTATUS(status);
      else if (WIFSIGNALED(status))
        code = 128 + WTERMSIG(status);
    }
    if (onExit) onExit(code);
  });
  return true;
}

void ProgramRunner::WaitAll() {
  // Joining happens outside the lock, so an onExit that calls Start cannot deadlock with this.
  // Threads added after the swap are left for a later call.
  std::vector<std::thread> waiting;
  {
    std::lock_guard lock(mutex_);
    waiting.swap(waiters_);
  }
  for (auto& t : waiting)
    if (t.joinable()) t.join();
}

}  // namespace host
