#include "demo_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "devserver/dev_server.h"
#include "host/platform/code_runtime.h"
#include "hybrid/foundation/text_encoding.h"
#include "hybrid/startup/hotcode/hybrid_init_split.h"
#include "hybrid/tables/file_middle/byte_scramble.h"
#include "hybrid/startup/hotcode/hybrid_init_split.h"
#include "hybrid/tables/file_middle/cfile_middle.h"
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

// The compiled demo modules: beside the program (a build folder) or in the
// installed share folder.
std::optional<fs::path> ModuleFolder() {
  for (const fs::path& p : {ProgramFolder() / "demo/hotcode", ProgramFolder().parent_path() / "share/hybrid-startup/hotcode"})
    if (fs::exists(p / "demo_GamePre.so")) return p;
  return std::nullopt;
}

// Puts a module into a build's hot-code folder the way the package and the
// updates carry it: under the scrambled name, scrambled.
bool StageBytes(hybrid::Bytes bytes, const fs::path& build, const std::string& fileName) {
  hybrid::ShiftBytes(bytes);
  std::error_code ec;
  fs::create_directories(build / "ABH", ec);
  std::ofstream out(build / "ABH" / (hybrid::CFileMiddle::getMD5Str(fileName) + ".proto"), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

bool StageModule(const fs::path& so, const fs::path& build, const std::string& fileName) {
  std::ifstream in(so, std::ios::binary);
  hybrid::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return false;
  return StageBytes(std::move(bytes), build, fileName);
}

// The supplementary metadata images of the player's ahead-of-time modules,
// in the order the loader asks for them.
bool StageMetadata(const fs::path& build) {
  for (const std::string& name : hybrid::HybridInitSplit::kDefaultMetadata()) {
    const host::CodeBytes image = host::CodeRuntime::MakeMetadataImage(hybrid::HybridInitSplit::ModuleNameOf(name));
    if (!StageBytes(hybrid::Bytes(image.begin(), image.end()), build, name)) return false;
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

  // The builds with the hot-update modules each ships: the first-pass module
  // in all, the main module of 1.0.0 up to the newest build, which has its
  // own (the update visibly changes the code that runs).
  const fs::path builds = root / "builds";
  fs::copy(*content / "builds", builds, fs::copy_options::recursive, ec);
  const std::vector<std::string> versions = Versions(builds);
  if (ec || versions.empty()) {
    std::fprintf(stderr, "hybrid-boot: the demo content has no builds\n");
    return kExitFailed;
  }
  const std::optional<fs::path> modules = ModuleFolder();
  if (!modules) {
    std::fprintf(stderr, "hybrid-boot: the demo's code modules are not built (demo_GamePre.so)\n");
    return kExitFailed;
  }
  for (const std::string& v : versions) {
    fs::path game = *modules / ("demo_Game_" + v + ".so");
    if (!fs::exists(game)) game = *modules / ("demo_Game_" + versions.front() + ".so");
    if (!StageModule(*modules / "demo_GamePre.so", builds / v, "GamePre.dll.bytes") ||
        !StageModule(game, builds / v, "Game.dll.bytes") || !StageMetadata(builds / v)) {
      std::fprintf(stderr, "hybrid-boot: cannot stage the demo's code modules\n");
      return kExitFailed;
    }
  }
  // The metadata images of the player's own modules travel with the code.
  for (const std::string& v : versions) hybrid::HybridInitSplit::StageMetadataImages((builds / v / "ABH").string());
  // A signing key of this run; the player trusts its public key only.
  const std::string keyFile = (root / "signing.key").string();
  if (!RunTool("hybrid-publish", {"keygen", "--out", keyFile}, (root / "keygen.json").string())) return kExitFailed;
  std::string publicKey;
  {
    std::ifstream in(root / "keygen.json");
    const nlohmann::json k = nlohmann::json::parse(in, nullptr, false);
    if (k.is_object() && k.contains("public_key")) publicKey = k["public_key"].get<std::string>();
  }
  {
    std::ifstream in(root / "data/settings.json");
    nlohmann::json settings = nlohmann::json::parse(in, nullptr, false);
    if (!settings.is_object()) settings = nlohmann::json::object();
    settings["deployment"]["hotCode"]["publicKey"] = publicKey;
    std::ofstream(root / "data/settings.json") << settings.dump(2) << "\n";
  }
  const std::vector<std::string> key = {"--key", keyFile};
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
