#include "demo_run.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "devserver/dev_server.h"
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
#ifdef HYBRID_SOURCE_DIR_FOR_DEMO
  if (fs::is_directory(fs::path(HYBRID_SOURCE_DIR_FOR_DEMO) / "demo/data")) return fs::path(HYBRID_SOURCE_DIR_FOR_DEMO) / "demo";
#endif
  const fs::path installed = ProgramFolder().parent_path() / "share/hybrid-startup/demo";
  if (fs::is_directory(installed / "data")) return installed;
  return std::nullopt;
}

// Runs a program of the project (beside this one) from an argument vector,
// never through a shell; its output goes to standard error.
bool RunTool(const std::string& tool, std::vector<std::string> args) {
  const std::string path = (ProgramFolder() / tool).string();
  args.insert(args.begin(), path);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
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

std::vector<std::string> Versions(const fs::path& builds) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(builds, ec))
    if (e.is_directory()) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
    auto parts = [](const std::string& v) {
      std::vector<int> p;
      std::size_t i = 0;
      while (i <= v.size()) {
        const std::size_t dot = v.find('.', i);
        p.push_back(std::atoi(v.substr(i, dot - i).c_str()));
        if (dot == std::string::npos) break;
        i = dot + 1;
      }
      return p;
    };
    return parts(a) < parts(b);
  });
  return out;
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
  cli_conventions::WatchInterrupts("hybrid-boot", [root, eventsPart] {
    std::error_code ec;
    fs::remove_all(root, ec);
    if (!eventsPart.empty()) std::remove(eventsPart.c_str());
  });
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

  const fs::path builds = *content / "builds";
  const std::vector<std::string> versions = Versions(builds);
  if (versions.empty()) {
    std::fprintf(stderr, "hybrid-boot: the demo content has no builds\n");
    return kExitFailed;
  }
  std::vector<std::string> key;
  if (fs::exists(*content / "signing.key")) key = {"--key", (*content / "signing.key").string()};
  std::vector<std::string> package = {"package", "--build", (builds / versions.front()).string(), "--version",
                                      versions.front(), "--out", (root / "packaged").string()};
  package.insert(package.end(), key.begin(), key.end());
  std::vector<std::string> release = {"release", "--builds", builds.string(), "--out", (root / "server").string(),
                                      "--zip"};
  release.insert(release.end(), key.begin(), key.end());
  if (!RunTool("hybrid-publish", package) || !RunTool("hybrid-publish", release)) return kExitFailed;
  if (fs::exists(*content / "serverini.txt") &&
      !RunTool("hybrid-publish", {"serverini", "--template", (*content / "serverini.txt").string(), "--out",
                                  (root / "server").string(), "--set", "HOST=" + host, "--set",
                                  "VERSION=" + versions.back()})) {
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
