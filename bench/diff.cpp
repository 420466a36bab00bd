// The version diff at scale: two build trees of 100,000 files each (about
// 1 GB apiece, files of 2 to 18 KiB in 100 folders), the new one with 1% of
// the files changed (800 modified, half of them with the same length, 100
// added, 100 deleted), measured in one run:
//   anchor  diff -rq OLD NEW (GNU diff: lengths first, then bytes)
//   ours    hybrid-publish diff --old OLD --new NEW --out OUT --version V
//           (which also writes the update list and copies the changed files)
// Both run in three alternating rounds over the same warm trees; the
// fastest round of each counts. The trees are written below the folder of
// this program (or $HYBRID_BENCH_DIR) and removed at the end; about 2 GB of
// free space is needed, which is checked first. Last line: diff_ratio=R
// (our time over the anchor's; the target is at most 1.0).
#include <fcntl.h>
#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 100000;
constexpr int kFolders = 100;
constexpr int kModified = 800;
constexpr int kAdded = 100;
constexpr int kDeleted = 100;
constexpr int kRounds = 3;
constexpr std::uint64_t kNeededBytes = 2300ull * 1024 * 1024;

fs::path SelfDir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : exe.parent_path();
}

std::string Content(std::mt19937_64& random, std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t v = random();
    for (std::size_t k = 0; k < 8 && i + k < size; ++k) s[i + k] = static_cast<char>(v >> (8 * k));
  }
  return s;
}

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Name(int i) { return "d" + std::to_string(i % kFolders) + "/f" + std::to_string(i) + ".ab"; }

// Runs a program; its exit code (output to /dev/null).
int Run(const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Timed(const std::vector<std::string>& args, int& code) {
  const auto start = Clock::now();
  code = Run(args);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  const char* env = std::getenv("HYBRID_BENCH_DIR");
  const fs::path base = env && *env ? fs::path(env) : SelfDir();
  const fs::path tool = SelfDir().parent_path() / "hybrid-publish";
  if (!fs::exists(tool)) {
    std::printf("hybrid-publish not found at %s; build it first\n", tool.c_str());
    return 1;
  }
  struct statvfs info {};
  if (::statvfs(base.c_str(), &info) == 0) {
    const std::uint64_t free = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    if (free < kNeededBytes) {
      std::printf("too little free space in %s: %.1f GB free, about %.1f GB needed; set HYBRID_BENCH_DIR to a "
                  "folder with more room\n",
                  base.c_str(), static_cast<double>(free) / 1e9, static_cast<double>(kNeededBytes) / 1e9);
      return 1;
    }
  }
  const fs::path root = base / "bench-diff-trees";
  fs::remove_all(root);
  const fs::path oldTree = root / "old";
  const fs::path newTree = root / "new";
  for (int d = 0; d < kFolders; ++d) {
    fs::create_directories(oldTree / ("d" + std::to_string(d)));
    fs::create_directories(newTree / ("d" + std::to_string(d)));
  }

  std::printf("writing two trees of %d files below %s ...\n", kFiles, root.c_str());
  std::fflush(stdout);
  std::mt19937_64 random(42);
  std::uint64_t bytes = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string content = Content(random, 2048 + random() % 16384);
    bytes += content.size();
    const std::string name = Name(i);
    Write(oldTree / name, content);
    // Every 100th file changes: the first 8 of each 10 are modified (every
    // other one with its length kept), then one deleted, one added.
    if (i % 100 == 0) {
      const int k = (i / 100) % 10;
      if (k < 8) {
        std::string changed = k % 2 == 0 ? content : content + "tail";
        changed[changed.size() / 2] ^= 0x5a;
        Write(newTree / name, changed);
      } else if (k == 8) {
        // deleted in the new tree
      } else {
        Write(newTree / name, content);
        Write(newTree / ("d" + std::to_string(i % kFolders) + "/new" + std::to_string(i) + ".ab"), content);
      }
    } else {
      Write(newTree / name, content);
    }
  }
  std::printf("%.2f GB per tree, %d modified, %d added, %d deleted\n", static_cast<double>(bytes) / 1e9, kModified,
              kAdded, kDeleted);

  double anchor = 1e30;
  double ours = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    int code = 0;
    const double a = Timed({"diff", "-rq", oldTree.string(), newTree.string()}, code);
    if (code != 1) {
      std::printf("diff -rq ended with %d (1 expected: the trees differ)\n", code);
      fs::remove_all(root);
      return 1;
    }
    fs::remove_all(root / "out");
    const double o = Timed({tool.string(), "diff", "--old", oldTree.string(), "--new", newTree.string(), "--out",
                            (root / "out").string(), "--version", "9.9.9"},
                           code);
    if (code != 0) {
      std::printf("hybrid-publish diff ended with %d\n", code);
      fs::remove_all(root);
      return 1;
    }
    std::printf("round %d: diff -rq %.3f s, hybrid-publish diff %.3f s\n", round + 1, a, o);
    std::fflush(stdout);
    anchor = std::min(anchor, a);
    ours = std::min(ours, o);
  }
  std::ifstream list(root / "out/Version/9.9.9.txt");
  int lines = 0;
  for (std::string line; std::getline(list, line);) ++lines;
  fs::remove_all(root);
  if (lines != kModified + kAdded + kDeleted) {
    std::printf("the update list has %d lines, %d expected\n", lines, kModified + kAdded + kDeleted);
    return 1;
  }
  std::printf("anchor diff -rq: %.3f s; hybrid-publish diff: %.3f s\n", anchor, ours);
  std::printf("diff_ratio=%.2f\n", ours / anchor);
  return 0;
}
