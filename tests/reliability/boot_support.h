// A deployment of the demo content for running hybrid-boot from tests, made
// the way the release engineer makes one and kept on disk (unlike
// hybrid-boot --demo, whose deployment goes with the run): the data folder,
// the builds with the demo's code modules staged, a signing key, the
// package of the oldest build, the server tree of all builds (archives
// too), the server version files pointing at a development server started
// here, and the player's command line.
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
#include "hybrid/tables/file_middle/byte_scramble.h"
#include "hybrid/tables/file_middle/cfile_middle.h"
#include "reliability_support.h"

namespace boot_support {

namespace fs = std::filesystem;

inline const fs::path kPlayer = fs::path(HYBRID_BINARY_DIR) / "hybrid-boot";
inline const fs::path kPublish = fs::path(HYBRID_BINARY_DIR) / "hybrid-publish";
inline const fs::path kModules = fs::path(HYBRID_BINARY_DIR) / "demo/hotcode";
inline const fs::path kDemo = fs::path(HYBRID_SOURCE_DIR) / "demo";

// Why a deployment cannot be made here, if it cannot.
inline std::optional<std::string> MissingParts() {
  for (const fs::path& p : {kPlayer, kPublish, kModules / "demo_GamePre.so", kDemo / "data", kDemo / "builds"})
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
  fs::path Build(const std::string& version) const { return root / "builds" / version; }

  // Makes it below `folder`; an empty text, or what failed.
  std::string Make(const fs::path& folder) {
    root = folder;
    std::error_code ec;
    fs::create_directories(root, ec);
    fs::copy(kDemo / "data", Data(), fs::copy_options::recursive, ec);
    if (ec) return "cannot copy the data folder: " + ec.message();
    fs::copy(kDemo / "builds", root / "builds", fs::copy_options::recursive, ec);
    if (ec) return "cannot copy the builds: " + ec.message();
    for (const auto& e : fs::directory_iterator(root / "builds")) versions.push_back(e.path().filename().string());
    std::sort(versions.begin(), versions.end(), [](const std::string& a, const std::string& b) {
      return hybrid::ALCommonUtility::VersionMax(a, b);
    });
    for (const std::string& v : versions) {
      fs::path game = kModules / ("demo_Game_" + v + ".so");
      if (!fs::exists(game)) game = kModules / ("demo_Game_" + versions.front() + ".so");
      if (!Stage(kModules / "demo_GamePre.so", Build(v), "GamePre.dll.bytes") ||
          !Stage(game, Build(v), "Game.dll.bytes"))
        return "cannot stage the code modules";
    }
    fs::create_directories(Tree());
    fs::create_directories(Persistent());
    fs::create_directories(Cache());
    devserver::DevServerOptions options;
    options.root = Tree();
    options.log = [](std::string_view) {};
    server.emplace(options);
    server->Start();

    const std::string key = (root / "signing.key").string();
    if (!Run({kPublish.string(), "keygen", "--out", key}, root / "keygen.json")) return "keygen failed";
    signingKey = reliability::ReadAll(key);
    const nlohmann::json keygen = nlohmann::json::parse(reliability::ReadAll(root / "keygen.json"), nullptr, false);
    nlohmann::json settings = nlohmann::json::parse(reliability::ReadAll(Data() / "settings.json"), nullptr, false);
    if (!settings.is_object() || !keygen.is_object() || !keygen.contains("public_key")) return "no settings or key";
    settings["deployment"]["hotCode"]["publicKey"] = keygen["public_key"];
    sharedConstant = settings["deployment"].value("webServiceKey", std::string());
    std::ofstream(Data() / "settings.json") << settings.dump(2) << "\n";

    if (!Run({kPublish.string(), "package", "--build", Build(versions.front()).string(), "--version", versions.front(),
              "--out", Packaged().string(), "--key", key},
             root / "package.log"))
      return "package failed: " + reliability::ReadAll(root / "package.log");
    if (!Run({kPublish.string(), "release", "--builds", (root / "builds").string(), "--out", Tree().string(), "--zip",
              "--key", key},
             root / "release.log"))
      return "release failed: " + reliability::ReadAll(root / "release.log");
    // The server version files; a package record of the installed version
    // (so no application update) where the demo's template has none.
    std::string iniTemplate = reliability::ReadAll(kDemo / "serverini.txt");
    const std::size_t resVer = iniTemplate.find("[ResVer]");
    if (iniTemplate.find("[apk]") == std::string::npos && resVer != std::string::npos)
      iniTemplate.insert(resVer, "[apk]\n" + versions.front() + "-null-demo.apk-" + versions.front() + "-1M-0-Desktop\n");
    reliability::WriteAll(root / "serverini.txt", iniTemplate);
    if (!Run({kPublish.string(), "serverini", "--template", (root / "serverini.txt").string(), "--out",
              Tree().string(), "--set", "HOST=" + server->HostAndPort(), "--set", "VERSION=" + versions.back()},
             root / "serverini.log"))
      return "serverini failed: " + reliability::ReadAll(root / "serverini.log");
    if (fs::is_directory(kDemo / "server"))
      fs::copy(kDemo / "server", Tree(), fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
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

 private:
  static bool Stage(const fs::path& so, const fs::path& build, const std::string& fileName) {
    std::ifstream in(so, std::ios::binary);
    hybrid::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    hybrid::ShiftBytes(bytes);
    fs::create_directories(build / "ABH");
    std::ofstream out(build / "ABH" / (hybrid::CFileMiddle::getMD5Str(fileName) + ".proto"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out.good();
  }
};

}  // namespace boot_support
