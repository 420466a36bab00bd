#include "demo_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "devserver/dev_server.h"
#include "hybrid/foundation/text_encoding.h"
#include "hybrid/foundation/utils/version_max.h"
#include "tools/common/interrupts.h"

#include "player.h"

extern char** environ;

namespace hybrid_boot {

namespace {

namespace fs = std::filesystem;

fs::path ProgramFolder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path(".") : self.parent_path();
}

std::optional<fs::path> DemoContent() {
  if (const char* env = std::getenv("HYBRID_DEMO_DIR")) return fs::path(env);
  for (const fs::path& p : {ProgramFolder() / "demo-content", ProgramFolder().parent_path() / "share/hybrid-startup/demo"})
    if (fs::is_directory(p / "data") && fs::is_directory(p / "packaged")) return p;
  return std::nullopt;
}

// Runs a program of the project (beside this one) from an argument vector,
// never through a shell; its output goes to standard error, or to
// `stdoutFile` when given.
bool RunTool(const std::string& tool, std::vector<std::string> args, const std::string& stdoutFile = {}) {
  const std::string path = (ProgramFolder() / tool).string();
  args.insert(args.begin(), path);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFile.empty()) {
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  // The interrupt watcher blocks the stop signals in this process; the tool
  // gets them unblocked, so Ctrl-C stops it too.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "hybrid-boot: cannot run %s\n", path.c_str());
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "hybrid-boot: %s %s failed\n", tool.c_str(), args.size() > 1 ? args[1].c_str() : "");
    return false;
  }
  return true;
}






}  // namespace

int RunDemo(const Options& given) {
  const std::optional<fs::path> content = DemoContent();
  if (!content) {
    std::fprintf(stderr, "hybrid-boot: no demo content found (set HYBRID_DEMO_DIR to the demo folder)\n");
    return kExitFailed;
  }
  char pattern[] = "/tmp/hybrid-boot-demo-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    std::fprintf(stderr, "hybrid-boot: cannot make a temporary folder\n");
    return kExitFailed;
  }
  const fs::path root = pattern;
  const std::string eventsPart = given.events ? *given.events + ".part" : std::string();
  cli_conventions::WatchInterrupts(
      "hybrid-boot",
      [root, eventsPart] {
        // The frame loop is parked, but work on worker threads (a copy, a
        // transfer) may still write into the deployment while this runs:
        // remove again until the folder has stayed gone for a while.
        std::error_code ec;
        for (int pass = 0, gone = 0; pass < 200 && gone < 5; ++pass) {
          fs::remove_all(root, ec);
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          gone = fs::exists(root, ec) ? 0 : gone + 1;
        }
        if (!eventsPart.empty()) std::remove(eventsPart.c_str());
      },
      kInterruptGrace);
  struct Cleanup {
    fs::path root;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(root, ec);
    }
  } cleanup{root};

  std::error_code ec;
  fs::copy(*content / "data", root / "data", fs::copy_options::recursive, ec);
  if (ec) {
    std::fprintf(stderr, "hybrid-boot: cannot copy the demo data folder: %s\n", ec.message().c_str());
    return kExitFailed;
  }
  fs::create_directories(root / "server", ec);
  fs::create_directories(root / "persistent", ec);
  fs::create_directories(root / "cache", ec);

  devserver::DevServerOptions serverOptions;
  serverOptions.root = root / "server";
  serverOptions.log = [](std::string_view) {};
  devserver::DevServer server(std::move(serverOptions));
  server.Start();
  const std::string host = server.HostAndPort();

  // The content is made by the build (demo/README.md): the packaged files
  // of 1.0.0 and the server tree up to the newest version, signed with the
  // demo key whose public half the data folder's settings trust. The server
  // files name this run's server.
  fs::copy(*content / "packaged", root / "packaged", fs::copy_options::recursive, ec);
  if (!ec) fs::copy(*content / "server-tree", root / "server", fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec) {
    std::fprintf(stderr, "hybrid-boot: cannot copy the demo content: %s\n", ec.message().c_str());
    return kExitFailed;
  }
  std::string newest = "1.0.0";
  for (const auto& e : fs::directory_iterator(*content / "builds", ec))
    if (e.is_directory() && hybrid::ALCommonUtility::VersionMax(newest, e.path().filename().string()))
      newest = e.path().filename().string();
  if (fs::exists(*content / "serverini.txt") &&
      !RunTool("hybrid-publish", {"serverini", "--template", (*content / "serverini.txt").string(), "--out",
                                  (root / "server").string(), "--set", "HOST=" + host, "--set", "VERSION=" + newest})) {
    return kExitFailed;
  }
  if (fs::is_directory(*content / "server"))
    fs::copy(*content / "server", root / "server", fs::copy_options::recursive | fs::copy_options::overwrite_existing,
             ec);

  Options o = given;
  o.data = (root / "data").string();
  o.packaged = (root / "packaged").string();
  o.persistent = (root / "persistent").string();
  o.cache = (root / "cache").string();
  if (!o.exitAt) o.exitAt = "Game";
  // The server's address first: a --set of the user's comes later and wins.
  o.sets.insert(o.sets.begin(), {"CAppCore._UPDATEINIURL_=" + host, "CAppCore._NOTICEURL_=" + host,
                                 "CAppCore._VERCONFIGURL_=" + host});
  std::fprintf(stderr, "hybrid-boot: demo deployment in %s, server on http://%s/\n", root.c_str(), host.c_str());
  const int code = RunPlayer(o);
  server.Stop();
  return code;
}

}  // namespace hybrid_boot
