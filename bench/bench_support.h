// Helpers shared by the benchmarks that download from nginx on loopback:
// deterministic content, child processes measured with wait4 (time and
// peak resident memory), nginx in the foreground on a free port, and the
// report of a measure. Header-only; each benchmark is one program.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace bench_support {

namespace fs = std::filesystem;

using SteadyClock = std::chrono::steady_clock;

// Buffer size for generated files, 1 MiB. As a multiple of 8 it lets each full buffer use up whole
// generator numbers.
constexpr std::size_t kChunk = 1u << 20;

// Ends the run (through main, so the big file is still removed).
[[noreturn]] inline void Die(const std::string& what) { throw std::runtime_error(what); }

// The steady clock is not moved by changes to the system time, so a measured span cannot turn
// negative.
inline double Seconds(SteadyClock::time_point from) {
  return std::chrono::duration<double>(SteadyClock::now() - from).count();
}

// ---------------------------------------------------------------- content

// Deterministic random bytes (xoshiro256**), so a kept tree can be checked
// against what would be generated again.
class Bytes {
 public:
  // Spreads one seed over the four state words with splitmix64. The generator would be stuck at
  // zero if all four words were zero; the mixing maps different inputs to different outputs, so at
  // most one word can be zero, even for seed 0.
  explicit Bytes(std::uint64_t seed) {
    for (auto& s : s_) {
      seed += 0x9E3779B97F4A7C15ull;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      s = z ^ (z >> 31);
    }
  }
  void Fill(std::uint8_t* out, std::size_t n) {
    while (n >= 8) {
      const std::uint64_t v = Next();
      std::memcpy(out, &v, 8);
      out += 8;
      n -= 8;
    }
    // The tail uses up a whole number even for one byte, so the way a length is split into calls
    // matters: two calls for 4 bytes give other data than one call for 8.
    if (n > 0) {
      const std::uint64_t v = Next();
      std::memcpy(out, &v, n);
    }
  }

 private:
  // Valid for k from 1 to 63, since shifting a 64-bit value by 64 is undefined.
  static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t Next() {
    // The result and t are taken from the old state. The updates below build on each other, so
    // changing their order changes the whole sequence and no longer matches trees generated
    // earlier.
    const std::uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
  }
  std::array<std::uint64_t, 4> s_{};
};

inline void WriteAll(int fd, const std::uint8_t* data, std::size_t n, const fs::path& path) {
  // A write may take only part of the data, so the loop goes on from where it stopped. An
  // interrupted call is repeated, and a return of 0 counts as a failure so that the loop cannot
  // spin for ever.
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) Die("cannot write " + path.string() + ": " + std::strerror(errno));
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

inline void GenerateFile(const fs::path& path, std::int64_t size, std::uint64_t seed) {
  fs::create_directories(path.parent_path());
  // The content grows under a temporary name and is renamed only after the last write succeeded,
  // so an aborted run leaves no short file under the final name.
  const fs::path part = path.string() + ".part";
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Die("cannot create " + part.string() + ": " + std::strerror(errno));
  Bytes gen(seed);
  std::vector<std::uint8_t> buf(kChunk);
  for (std::int64_t left = size; left > 0;) {
    // A size of 2,500,000 is written as 1,048,576, 1,048,576 and 402,848 bytes.
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(kChunk)));
    gen.Fill(buf.data(), n);
    WriteAll(fd, buf.data(), n, part);
    left -= static_cast<std::int64_t>(n);
  }
  ::close(fd);
  fs::rename(part, path);
}

// A file that cannot be opened gives an empty string, not an error.
inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // The stream buffers its output, so a full disk may show only at the flush; testing before it
  // could miss the failure.
  if (!out.flush()) Die("cannot write " + path.string());
}

// Compares `got` with `want`: the sizes, and the bytes of `samples` blocks
// spread over the file plus its last block (0 samples: every byte).
inline std::optional<std::string> CompareFiles(const fs::path& want, const fs::path& got, int samples) {
  std::error_code ec;
  const auto wantSize = fs::file_size(want, ec);
  if (ec) return "cannot read the size of " + want.string();
  const auto gotSize = fs::file_size(got, ec);
  if (ec) return got.string() + " is missing";
  // Equal sizes are settled first, so the block offsets below, computed from the wanted size, hold
  // for both files.
  if (gotSize != wantSize)
    return got.string() + " holds " + std::to_string(gotSize) + " bytes, not " + std::to_string(wantSize);
  std::ifstream a(want, std::ios::binary), b(got, std::ios::binary);
  std::vector<char> x(64 * 1024), y(64 * 1024);
  // Compares n bytes at the same offset of both files. n must not exceed the 64 KiB buffers; a
  // short read sets the stream's fail state and counts as a difference.
  auto same = [&](std::uint64_t at, std::size_t n) {
    a.seekg(static_cast<std::streamoff>(at));
    b.seekg(static_cast<std::streamoff>(at));
    a.read(x.data(), static_cast<std::streamsize>(n));
    b.read(y.data(), static_cast<std::streamsize>(n));
    return a && b && std::memcmp(x.data(), y.data(), n) == 0;
  };
  if (samples == 0) {
    for (std::uint64_t at = 0; at < wantSize; at += x.size()) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(x.size(), wantSize - at));
      if (!same(at, n)) return got.string() + " differs near byte " + std::to_string(at);
    }
    return std::nullopt;
  }
  for (int i = 0; i <= samples; ++i) {
    // Integer division can stop short of the end, so the last round is set to the final 64 KiB.
    // With 1,000,000 bytes and 5 samples the step is 186,892; five steps would reach 934,460, but
    // the last block starts at 934,464. A file no larger than one block is compared from offset 0
    // each time.
    std::uint64_t at = wantSize <= x.size() ? 0 : (wantSize - x.size()) / samples * i;
    if (i == samples) at = wantSize > x.size() ? wantSize - x.size() : 0;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(x.size(), wantSize - at));
    if (!same(at, n)) return got.string() + " differs near byte " + std::to_string(at);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- children

struct Outcome {
  bool ok = false;
  double seconds = 0;
  // In units of 1024 bytes, as Linux reports ru_maxrss.
  long maxRssKb = 0;
  std::string failure;
};

// Runs `body` in a forked child with its output going to `log`; measures the
// time from fork to reaping and the child's peak resident memory.
inline Outcome RunChild(const fs::path& log, const std::function<int()>& body) {
  // Text still in the buffers would be copied by fork and printed twice, as the child flushes its
  // own copy too.
  std::fflush(stdout);
  std::fflush(stderr);
  const auto start = SteadyClock::now();
  const pid_t pid = ::fork();
  if (pid < 0) Die(std::string("fork: ") + std::strerror(errno));
  // The parent-death signal stays set across an exec, so a measured tool does not outlive a
  // benchmark that dies. If the log cannot be opened, the child keeps the inherited output.
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::close(fd);
    }
    int code = 127;
    // An exception leaving the child would unwind its copy of the parent's stack and run
    // destructors there, for example one that stops the nginx process the parent still uses.
    try {
      code = body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      code = 126;
    }
    // _exit skips the stdio flush, so buffered output would be lost without these calls.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
  }
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of the child it reaps, so an earlier, larger child does not affect the
  // peak. A signal that interrupts the wait only repeats it.
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) Die(std::string("wait4: ") + std::strerror(errno));
  }
  Outcome out;
  out.seconds = Seconds(start);
  out.maxRssKb = usage.ru_maxrss;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    out.ok = true;
  } else if (WIFEXITED(status)) {
    out.failure = "exit code " + std::to_string(WEXITSTATUS(status)) + " (output in " + log.string() + ")";
  } else {
    out.failure = "killed by signal " + std::to_string(WTERMSIG(status)) + " (output in " + log.string() + ")";
  }
  return out;
}

// Replaces the current process and returns only when that failed, so call it in a forked child.
// argv needs at least the program name; the pointers refer to its strings, and the list must end
// with a null pointer.
inline int Exec(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
  return 127;
}

// Joins the arguments with spaces and adds no quotation marks: "a" and "b c" give a b c.
inline std::string Quoted(const std::vector<std::string>& argv) {
  std::string s;
  for (const auto& a : argv) s += (s.empty() ? "" : " ") + a;
  return s;
}

// ---------------------------------------------------------------- nginx

inline int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Die(std::string("socket: ") + std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose, and getsockname reads the choice back. The socket is closed
  // before returning so that nginx can bind the port; another process may take it in between,
  // which is why Nginx makes several attempts.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    Die(std::string("cannot find a free port: ") + std::strerror(errno));
  ::close(fd);
  return ntohs(addr.sin_port);
}

inline bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  // On loopback a port without a listener refuses at once, so this serves as a quick readiness
  // probe.
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// nginx in the foreground, one process, serving `www` on a loopback port;
// stopped (and reaped) when this goes. With `serverBlock` (the text of a
// production "server { ... }" file such as deploy/nginx/hybrid-update.conf)
// that block is served, its "listen" lines and "root" replaced.
class Nginx {
 public:
  Nginx(const fs::path& prefix, const fs::path& www, std::string serverBlock = {})
      : serverBlock_(std::move(serverBlock)) {
    fs::create_directories(prefix / "temp");
    // Each attempt takes a new port and rewrites the configuration for it; port_ stays 0 until a
    // server has accepted a connection.
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
      const int port = FreeLoopbackPort();
      const fs::path conf = prefix / "nginx.conf";
      WriteText(conf, Config(prefix, www, port, serverBlock_));
      const std::vector<std::string> argv = {"nginx",       "-p", prefix.string() + "/",          "-c",
                                             conf.string(), "-e", (prefix / "error.log").string()};
      std::fflush(stdout);
      const pid_t pid = ::fork();
      if (pid < 0) Die(std::string("fork: ") + std::strerror(errno));
      if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int fd = ::open((prefix / "stderr.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
          ::dup2(fd, 1);
          ::dup2(fd, 2);
        }
        ::_exit(Exec(argv));
      }
      // Polls up to 500 times, 10 ms apart, so about 5 seconds. The child is checked before the
      // port: once nginx has exited, another program listening there must not be taken for it.
      for (int i = 0; i < 500; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) break;  // could not start (port taken?)
        if (Accepts(port)) {
          pid_ = pid;
          port_ = port;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      // Either the child was already reaped above, so kill finds no process, or it ran without
      // accepting. In the second case it is killed and reaped, so no stray server remains before
      // the next attempt.
      if (port_ == 0 && ::kill(pid, 0) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
    // A throwing constructor means the destructor will not run; that leaves nothing behind, as the
    // attempts have reaped their children.
    if (port_ == 0)
      Die("nginx did not start; see " + (prefix / "error.log").string() + " and " + (prefix / "stderr.log").string());
  }
  // Waiting after the signal ensures that the process has ended before the caller removes its
  // folders.
  ~Nginx() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // A copy would signal and reap the same process a second time.
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  int port() const { return port_; }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  static std::string Config(const fs::path& prefix, const fs::path& www, int port, const std::string& block) {
    const std::string temp = (prefix / "temp").string();
    std::string c;
    // With neither a daemon nor a master process, the forked pid is the server itself, so signals
    // and waitpid act on it directly.
    c += "daemon off;\nmaster_process off;\nworker_processes 1;\n";
    c += "pid " + (prefix / "nginx.pid").string() + ";\n";
    c += "error_log " + (prefix / "error.log").string() + " warn;\n";
    c += "events { worker_connections 1024; }\n";
    c += "http {\n";
    c += "  access_log off;\n  sendfile on;\n  tcp_nopush on;\n  keepalive_requests 100000;\n";
    c += "  default_type application/octet-stream;\n  types { text/plain txt; }\n";
    // The temporary folders are moved below the prefix because nginx's built-in locations may not
    // be writable for the user running the benchmark.
    for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
      c += std::string("  ") + kind + "_temp_path " + temp + "/" + kind + ";\n";
    if (!block.empty()) {
      std::istringstream lines(block);
      bool listened = false;
      for (std::string line; std::getline(lines, line);) {
        const std::size_t first = line.find_first_not_of(" \t");
        const std::string trimmed = first == std::string::npos ? std::string() : line.substr(first);
        // The first listen line becomes the loopback address and later ones are dropped, since
        // nginx rejects the same address twice in one server. So "listen 80;" followed by "listen
        // [::]:80;" leaves a single line.
        if (trimmed.rfind("listen ", 0) == 0) {
          if (!listened) c += "    listen 127.0.0.1:" + std::to_string(port) + ";\n";
          listened = true;
        } else if (trimmed.rfind("root ", 0) == 0) {
          // Applies to each line starting with root, including those inside location blocks.
          c += "    root " + www.string() + ";\n";
        } else {
          c += "  " + line + "\n";
        }
      }
      // Closes only the http block, because the given text brings the braces of its own server
      // block.
      return c + "}\n";
    }
    c += "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n";
    c += "    root " + www.string() + ";\n    location / { }\n  }\n}\n";
    return c;
  }

  std::string serverBlock_;
  // Set together with port_ once the server accepts; 0 means there is nothing to stop.
  pid_t pid_ = 0;
  int port_ = 0;
};

struct Measure {
  std::string name;
  // Holds successful runs only; the first failure goes to the field below and makes ok() false,
  // even when earlier runs succeeded.
  std::vector<Outcome> runs;
  std::string failure;

  bool ok() const { return failure.empty() && !runs.empty(); }
  // Needs at least one run, as front() on an empty vector is undefined; check ok() first, as
  // Report does. The fastest run is the one least disturbed by other work on the machine.
  double best() const {
    double b = runs.front().seconds;
    for (const auto& r : runs) b = std::min(b, r.seconds);
    return b;
  }
  // The highest peak of all runs, converted from KiB: 51,200 gives 50.0.
  double rssMb() const {
    long k = 0;
    for (const auto& r : runs) k = std::max(k, r.maxRssKb);
    return static_cast<double>(k) / 1024.0;
  }
  void Add(const Outcome& o, const std::optional<std::string>& check) {
    // After the first failure further outcomes are ignored, so the original cause is what gets
    // reported. A failed run takes precedence over a failed content check.
    if (!failure.empty()) return;
    if (!o.ok)
      failure = o.failure;
    else if (check)
      failure = *check;
    else
      runs.push_back(o);
  }
};

// `bytes` is the amount moved by one run. The rate counts in millions, so 1e9 bytes in 0.5 s show
// as 2000.0 MB/s, whereas the memory figure is in units of 1024 * 1024.
inline void Report(const Measure& m, double bytes) {
  if (!m.ok()) {
    std::printf("  %-34s FAILED: %s\n", m.name.c_str(), m.failure.c_str());
    return;
  }
  std::string all;
  for (const auto& r : m.runs) {
    char b[32];
    std::snprintf(b, sizeof b, "%s%.3f", all.empty() ? "" : " ", r.seconds);
    all += b;
  }
  std::printf("  %-34s %8.3f s %8.1f MB/s  peak %7.1f MB   (runs: %s)\n", m.name.c_str(), m.best(),
              bytes / m.best() / 1e6, m.rssMb(), all.c_str());
}

// Where the tool put the small files below `data`: the folder that holds
// the first file's relative path.
inline std::optional<fs::path> FindTreeRoot(const fs::path& data, const std::string& firstRelative) {
  std::error_code ec;
  const fs::path rel(firstRelative);
  // An error while listing ends the search with nullopt. The increment sets ec anew, so an error
  // from the checks in the body does not stop the walk.
  for (auto it = fs::recursive_directory_iterator(data, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->path().filename() != rel.filename()) continue;
    fs::path root = it->path();
    // Climbs one folder for each part of the relative path: a/b.txt found as /d/x/a/b.txt gives
    // /d/x. The equivalence test then rejects namesakes: /d/y/b.txt climbs to /d, where a/b.txt is
    // not that file.
    for (auto part = rel.begin(); part != rel.end(); ++part) root = root.parent_path();
    if (fs::equivalent(root / rel, it->path(), ec)) return root;
  }
  return std::nullopt;
}

// Errors are dropped and a missing path is fine, so cleaning up cannot throw over an earlier
// failure.
inline void RemoveAll(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

inline fs::path SelfDir() {
  std::error_code ec;
  // The link names the running program itself, whatever the working directory or the way it was
  // started.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) Die("cannot find the bench program's folder");
  return exe.parent_path();
}

inline std::string Ratio(double r) {
  // A division by zero gives infinity or NaN; both are printed as nan.
  if (!std::isfinite(r)) return "nan";
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", r);
  return b;
}


}  // namespace bench_support
