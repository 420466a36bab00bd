// Runs one of the project's programs through the shell as a separate
// process: its standard output read through a pipe, its standard error sent
// to a file and read back, and its exit code (-1 when it did not exit).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace program_run_support {

struct ProgramRun {
  int code = -1;
  std::string out;
  std::string err;
};

// `command` is a shell command line (arguments quoted by the caller).
inline ProgramRun RunProgram(const std::string& command, const std::filesystem::path& errFile) {
  const std::string cmd = command + " 2>'" + errFile.string() + "'";
  ProgramRun r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(errFile, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  r.err = s.str();
  return r;
}

}  // namespace program_run_support
