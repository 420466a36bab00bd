// A deployment of the demo content the build makes (demo/README.md) for
// running hybrid-boot from tests, kept on disk (unlike hybrid-boot --demo,
// whose deployment goes with the run): its data folder, packaged files and
// server tree copied into the test's folder, the server version files
// written again for a development server started here, and the player's
// command line.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "devserver/dev_server.h"
#include "hybrid/foundation/text_encoding.h"
#include "hybrid/foundation/utils/version_max.h"
#include "hybrid/tables/file_middle/cfile_middle.h"
#include "reliability_support.h"

namespace boot_support {

namespace fs = std::filesystem;

inline const fs::path kPlayer = fs::path(HYBRID_BINARY_DIR) / "hybrid-boot";
inline const fs::path kPublish = fs::path(HYBRID_BINARY_DIR) / "hybrid-publish";
inline const fs::path kContent = fs::path(HYBRID_BINARY_DIR) / "demo-content";

// Why a deployment cannot be made here, if it cannot.
inline std::optional<std::string> MissingParts() {
  for (const fs::path& p : {kPlayer, kPublish, kContent / "data", kContent / "builds", kContent / "packaged",
                            kContent / "server-tree", kContent / "serverini.txt", kContent / "keys/demo.key"})
    if (!fs::exists(p)) return p.string() + " is not there";
  return std::nullopt;
}

// A running program with its output in a log file; killed and reaped when
// this goes.
class Process {
 public:
  Process(std::vector<std::string> args, const fs::path& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Process() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      Wait(std::chrono::seconds(10));
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  void Signal(int signal) {
    if (m_pid > 0) ::kill(m_pid, signal);
  }
  // The exit code, 128 + the signal, or -1 after `limit` (then killed).
  int Wait(std::chrono::milliseconds limit = std::chrono::minutes(5)) {
    if (m_pid <= 0) return -1;
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    bool late = false;
    while (::waitpid(m_pid, &status, WNOHANG) != m_pid) {
      if (std::chrono::steady_clock::now() >= until) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        late = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    m_pid = -1;
    if (late) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  }

 private:
  pid_t m_pid = -1;
};

inline bool Run(const std::vector<std::string>& args, const fs::path& log) {
  std::string command;
  for (const std::string& a : args) command += (command.empty() ? "" : " ") + tool_update_test::ShellQuoted(a);
  command += " > " + tool_update_test::ShellQuoted(log.string()) + " 2>&1";
  return std::system(command.c_str()) == 0;
}

struct Deployment {
  fs::path root;
  std::vector<std::string> versions;  // of the builds, oldest first
  std::string sharedConstant;         // the address web service's
  std::string signingKey;             // the private key file's text
  std::optional<devserver::DevServer> server;

  fs::path Data() const { return root / "data"; }
  fs::path Packaged() const { return root / "packaged"; }
  fs::path Persistent() const { return root / "persistent"; }
  fs::path Cache() const { return root / "cache"; }
  fs::path Tree() const { return root / "server"; }
  fs::path Build(const std::string& version) const { return kContent / "builds" / version; }

  // Makes it below `folder`; an empty text, or what failed.
  std::string Make(const fs::path& folder) {
    root = folder;
    std::error_code ec;
    fs::create_directories(root, ec);
    for (const auto& [from, to] : {std::pair{kContent / "data", Data()}, std::pair{kContent / "packaged", Packaged()},
                                   std::pair{kContent / "server-tree", Tree()}}) {
      fs::copy(from, to, fs::copy_options::recursive, ec);
      if (ec) return "cannot copy " + from.string() + ": " + ec.message();
    }
    for (const auto& e : fs::directory_iterator(kContent / "builds")) versions.push_back(e.path().filename().string());
    std::sort(versions.begin(), versions.end(), [](const std::string& a, const std::string& b) {
      return hybrid::ALCommonUtility::VersionMax(a, b);
    });
    if (versions.size() < 2) return "the demo content has fewer than two builds";
    fs::create_directories(Persistent());
    fs::create_directories(Cache());
    signingKey = reliability::ReadAll(kContent / "keys/demo.key");
    const nlohmann::json settings = nlohmann::json::parse(reliability::ReadAll(Data() / "settings.json"), nullptr, false);
    if (!settings.is_object()) return "the data folder's settings.json does not read";
    sharedConstant = settings.value("/deployment/webServiceKey"_json_pointer, std::string());

    devserver::DevServerOptions options;
    options.root = Tree();
    options.log = [](std::string_view) {};
    server.emplace(options);
    server->Start();
    // The server version files name this server.
    if (!Run({kPublish.string(), "serverini", "--template", (kContent / "serverini.txt").string(), "--out",
              Tree().string(), "--set", "HOST=" + server->HostAndPort(), "--set", "VERSION=" + versions.back()},
             root / "serverini.log"))
      return "serverini failed: " + reliability::ReadAll(root / "serverini.log");
    return {};
  }

  // The player's command line: to the game state on a fixed step, headless,
  // every box answered with ok (the caller bounds the run in real time).
  std::vector<std::string> PlayerArgs(const fs::path& events) const {
    const std::string host = server->HostAndPort();
    return {kPlayer.string(),
            "--data", Data().string(), "--packaged", Packaged().string(), "--persistent", Persistent().string(),
            "--cache", Cache().string(), "--set", "CAppCore._UPDATEINIURL_=" + host, "--set",
            "CAppCore._NOTICEURL_=" + host, "--set", "CAppCore._VERCONFIGURL_=" + host, "--exit-at", "Game",
            "--fixed-step", "0.05", "--answer", "ok", "--headless", "--free-kb", "10000000",
            "--events", events.string()};
  }

  // The newest build as the local resource tree holds it.
  reliability::Files NewestTree() const { return reliability::ListTree(Build(versions.back())); }

};

// What the local resource tree holds besides the build's files and may
// hold after a converged run: its version file and the detached signatures
// of the hot-code files, which the release adds beside them.
inline bool IsBookkeeping(const std::string& path) {
  return path == "LocalVersion.txt" || (path.rfind("ABH/", 0) == 0 && path.ends_with(".sig"));
}

// The local resource tree equal to the build of `version` byte for byte,
// LocalVersion.txt naming it, the common configuration and the preference
// store readable, nothing partial anywhere in the persistent folder. Empty
// when so, else what differs.
inline std::string CheckLocalTree(const Deployment& d, const std::string& version) {
  std::string problems;
  const fs::path tree = d.Persistent() / "ab_ad";
  reliability::Files actual = reliability::ListTree(tree);
  std::string named = "none";
  try {
    named = hybrid::CFileMiddle::ParseLocalVer((tree / "LocalVersion.txt").string());
  } catch (const std::exception& e) {
    named = std::string("unreadable (") + e.what() + ")";
  }
  if (named != version) problems += "LocalVersion.txt names " + named + ", not " + version + "\n";
  for (auto it = actual.begin(); it != actual.end();)
    it = IsBookkeeping(it->first) ? actual.erase(it) : std::next(it);
  problems += reliability::TreeDifferences(reliability::ListTree(d.Build(version)), actual);
  const fs::path config = d.Persistent() / "Config/Config_CommonSplit.txt";
  if (fs::exists(config)) {
    const std::string text = reliability::ReadAll(config);
    if (text.size() < 2 || text[0] != '\xFF' || text[1] != '\xFE' || text.size() % 2 != 0)
      problems += "Config/Config_CommonSplit.txt is not UTF-16 text with its mark\n";
  }
  const fs::path prefs = d.Persistent() / "prefs.json";
  if (fs::exists(prefs) && nlohmann::json::parse(reliability::ReadAll(prefs), nullptr, false).is_discarded())
    problems += "prefs.json does not read\n";
  for (const auto& [path, bytes] : reliability::ListTree(d.Persistent()))
    if (path.find(".part") != std::string::npos || path.ends_with(".zip") || path.ends_with(".tmp"))
      problems += "left behind: " + path + "\n";
  return problems;
}

}  // namespace boot_support
