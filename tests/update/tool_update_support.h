// Running the hybrid-update program from tests: its exit code, standard
// output and standard error, with standard output on a pipe or on a
// pseudo-terminal (the progress bar is drawn only there). Children can be
// started, watched and signalled while the test's development server runs.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tool_update_test {

inline const std::filesystem::path kProgram = std::filesystem::path(HYBRID_BINARY_DIR) / "hybrid-update";

struct ToolResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// A running hybrid-update; output is collected until it ends.
class ToolProcess {
 public:
  ToolProcess(std::vector<std::string> args, bool onTerminal) {
    int outRead = -1;
    int outWrite = -1;
    std::string slavePath;
    if (onTerminal) {
      outRead = ::posix_openpt(O_RDWR | O_NOCTTY);
      if (outRead < 0 || ::grantpt(outRead) != 0 || ::unlockpt(outRead) != 0) return;
      slavePath = ::ptsname(outRead);
    } else {
      int fds[2];
      if (::pipe(fds) != 0) return;
      outRead = fds[0];
      outWrite = fds[1];
    }
    int errFds[2];
    if (::pipe(errFds) != 0) return;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (onTerminal) {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, slavePath.c_str(), O_RDWR | O_NOCTTY, 0);
    } else {
      posix_spawn_file_actions_adddup2(&actions, outWrite, STDOUT_FILENO);
      posix_spawn_file_actions_addclose(&actions, outWrite);
    }
    posix_spawn_file_actions_addclose(&actions, outRead);
    posix_spawn_file_actions_adddup2(&actions, errFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, errFds[0]);
    posix_spawn_file_actions_addclose(&actions, errFds[1]);
    args.insert(args.begin(), kProgram.string());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&m_pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (outWrite >= 0) ::close(outWrite);
    ::close(errFds[1]);
    m_outReader = std::thread([this, outRead] { Drain(outRead, m_result.out); });
    m_errReader = std::thread([this, fd = errFds[0]] { Drain(fd, m_result.err); });
  }
  ~ToolProcess() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      Wait();
    }
    JoinReaders();
  }
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  bool started() const { return m_pid > 0; }
  void Signal(int signal) {
    if (m_pid > 0) ::kill(m_pid, signal);
  }
  // Waits for the end; the exit code, 128 + signal, or -1.
  ToolResult Wait() {
    if (m_pid > 0) {
      int status = 0;
      while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
      }
      m_result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
      m_pid = -1;
    }
    JoinReaders();
    return m_result;
  }

 private:
  // Reads until the other end is gone (EOF on a pipe, EIO on a terminal).
  static void Drain(int fd, std::string& into) {
    char buf[4096];
    while (true) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        into.append(buf, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    ::close(fd);
  }
  void JoinReaders() {
    if (m_outReader.joinable()) m_outReader.join();
    if (m_errReader.joinable()) m_errReader.join();
  }

  pid_t m_pid = -1;
  ToolResult m_result;
  std::thread m_outReader;
  std::thread m_errReader;
};

inline ToolResult RunTool(std::vector<std::string> args, bool onTerminal = false) {
  ToolProcess process(std::move(args), onTerminal);
  return process.Wait();
}

}  // namespace tool_update_test
