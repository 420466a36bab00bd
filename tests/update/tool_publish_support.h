// Running hybrid-publish from tests (exit code, standard output and error)
// and small helpers over the folders it reads and writes.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/host/platform_test_support.h"

extern char** environ;

namespace tool_publish_support {

inline const std::filesystem::path kPublish = std::filesystem::path(HYBRID_BINARY_DIR) / "hybrid-publish";

struct PublishResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs hybrid-publish in `cwd` (its output goes through files of `scratch`).
inline PublishResult RunPublishTool(const std::filesystem::path& scratch, std::vector<std::string> args,
                                    const std::filesystem::path& cwd = {}) {
  const std::string outFile = (scratch / ".publish-stdout").string();
  const std::string errFile = (scratch / ".publish-stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  args.insert(args.begin(), kPublish.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  PublishResult run;
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, kPublish.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = host::testing_support::ReadFile(outFile);
  run.err = host::testing_support::ReadFile(errFile);
  std::filesystem::remove(outFile);
  std::filesystem::remove(errFile);
  return run;
}

// Relative path -> content of every regular file below root.
inline std::map<std::string, std::string> FilesBelow(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(root)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files[entry.path().lexically_relative(root).generic_string()] =
          host::testing_support::ReadFile(entry.path().string());
  return files;
}

}  // namespace tool_publish_support
