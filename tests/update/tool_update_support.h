// Running the hybrid-update program from tests: its exit code, standard
// output and standard error, with standard error on a pipe or on a
// pseudo-terminal (the progress bar is drawn only there), optionally inside
// a private user and mount namespace whose shell set-up mounts what the
// test needs (a small file system, a read-only folder). Children can be
// started, watched and signalled while the test's development server runs.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tool_update_test {

inline const std::filesystem::path kProgram = std::filesystem::path(HYBRID_BINARY_DIR) / "hybrid-update";
inline const char* const kUnshare = "/usr/bin/unshare";

struct ToolResult {
  int exitCode = -1;
  std::string out;
  std::string err;
  bool timedOut = false;
};

inline std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// A running hybrid-update; output is collected until it ends.
class ToolProcess {
 public:
  // With `shellSetUp`, runs `unshare -Urm sh -c 'SETUP && exec hybrid-update ARGS'`.
  ToolProcess(std::vector<std::string> args, bool onTerminal, const std::string& shellSetUp = std::string()) {
    int errRead = -1;
    int errWrite = -1;
    std::string slavePath;
    if (onTerminal) {
      errRead = ::posix_openpt(O_RDWR | O_NOCTTY);
      if (errRead < 0 || ::grantpt(errRead) != 0 || ::unlockpt(errRead) != 0) return;
      slavePath = ::ptsname(errRead);
    } else {
      int fds[2];
      if (::pipe(fds) != 0) return;
      errRead = fds[0];
      errWrite = fds[1];
    }
    int outFds[2];
    if (::pipe(outFds) != 0) return;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (onTerminal) {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, slavePath.c_str(), O_RDWR | O_NOCTTY, 0);
    } else {
      posix_spawn_file_actions_adddup2(&actions, errWrite, STDERR_FILENO);
      posix_spawn_file_actions_addclose(&actions, errWrite);
    }
    posix_spawn_file_actions_addclose(&actions, errRead);
    posix_spawn_file_actions_adddup2(&actions, outFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, outFds[0]);
    posix_spawn_file_actions_addclose(&actions, outFds[1]);
    std::string file = kProgram.string();
    if (shellSetUp.empty()) {
      args.insert(args.begin(), kProgram.string());
    } else {
      std::string command = shellSetUp + " && exec " + ShellQuoted(kProgram.string());
      for (const std::string& a : args) command += " " + ShellQuoted(a);
      args = {kUnshare, "-Urm", "sh", "-c", command};
      file = kUnshare;
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&m_pid, file.c_str(), &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (errWrite >= 0) ::close(errWrite);
    ::close(outFds[1]);
    m_outReader = std::thread([this, fd = outFds[0]] { Drain(fd, m_result.out); });
    m_errReader = std::thread([this, errRead] { Drain(errRead, m_result.err); });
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
  // Waits for the end (killing the program after `limit`, which marks the
  // result timed out); the exit code, 128 + signal, or -1.
  ToolResult Wait(std::chrono::milliseconds limit = std::chrono::minutes(2)) {
    if (m_pid > 0) {
      const auto until = std::chrono::steady_clock::now() + limit;
      int status = 0;
      while (true) {
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) break;
        if (done < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() >= until) {
          m_result.timedOut = true;
          ::kill(m_pid, SIGKILL);
          while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
          }
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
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

inline ToolResult RunTool(std::vector<std::string> args, bool onTerminal = false,
                          std::chrono::milliseconds limit = std::chrono::minutes(2)) {
  ToolProcess process(std::move(args), onTerminal);
  return process.Wait(limit);
}

// Whether this machine lets an unprivileged process make its own user and
// mount namespace (for tests that mount a small or read-only file system).
inline bool CanUsePrivateMounts() {
  static const bool can = [] {
    if (::access(kUnshare, X_OK) != 0) return false;
    return std::system("/usr/bin/unshare -Urm sh -c 'mount -t tmpfs -o size=64k none /tmp' >/dev/null 2>&1") == 0;
  }();
  return can;
}

// Runs the program with a private mount set up by `shellSetUp` first.
inline ToolResult RunToolMounted(const std::string& shellSetUp, std::vector<std::string> args,
                                 std::chrono::milliseconds limit = std::chrono::minutes(2)) {
  ToolProcess process(std::move(args), false, shellSetUp);
  return process.Wait(limit);
}

}  // namespace tool_update_test
