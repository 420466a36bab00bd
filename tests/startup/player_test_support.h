// Black-box runs of hybrid-boot: a deployment in a fresh temporary folder
// (the demo's data folder, small resource builds, a server tree made by
// hybrid-publish and the development server on an ephemeral port), the
// player run as a program with --fixed-step, its events file read back.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "devserver/dev_server.h"
#include "host/platform/code_runtime.h"
#include "hybrid/foundation/text_encoding.h"
#include "hybrid/startup/hotcode/hybrid_init_split.h"
#include "hybrid/tables/file_middle/byte_scramble.h"
#include "hybrid/tables/file_middle/cfile_middle.h"
#include "tests/host/platform_test_support.h"

namespace player_test {

using host::testing_support::ReadFile;
using host::testing_support::TempDir;
using host::testing_support::WriteFile;

struct PlayerRun {
  int code = -1;
  std::string output;  // standard error and output of the player
  std::vector<nlohmann::json> events;

  std::vector<nlohmann::json> OfType(const std::string& type) const {
    std::vector<nlohmann::json> out;
    for (const auto& e : events)
      if (e.value("type", "") == type) out.push_back(e);
    return out;
  }
  std::vector<std::string> Titles() const {
    std::vector<std::string> out;
    for (const auto& e : OfType("title")) out.push_back(e["text"].get<std::string>());
    return out;
  }
  bool HasTitle(const std::string& t) const {
    for (const auto& s : Titles())
      if (s == t) return true;
    return false;
  }
  std::vector<std::string> States() const {
    std::vector<std::string> out;
    for (const auto& e : OfType("state")) out.push_back(e["class"].get<std::string>());
    return out;
  }
};

inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline std::string Utf16Text(std::string_view text) {
  hybrid::Bytes b = hybrid::EncodeText(text, hybrid::TextEncoding::Utf16LE, true);
  return std::string(b.begin(), b.end());
}

class PlayerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy(Content() / "data", Dir("data"), std::filesystem::copy_options::recursive);
    for (const char* d : {"packaged", "persistent", "cache", "server"}) std::filesystem::create_directories(Dir(d));
    devserver::DevServerOptions o;
    o.root = Dir("server");
    o.log = [](std::string_view) {};
    o.addressService.sharedConstant = "20170912";
    server_.emplace(std::move(o));
    server_->Start();
    PutServer("ab_ad/AtuditMode.txt", "1|Custom");
  }
  void TearDown() override {
    if (server_) server_->Stop();
  }

  std::string Dir(const std::string& sub) const { return (dir_.path() / sub).string(); }
  // The demo content the build makes (demo/README.md).
  static std::filesystem::path Content() { return std::filesystem::path(HYBRID_BINARY_DIR) / "demo-content"; }
  // The full builds the deployment was made from.
  std::filesystem::path Builds() const { return builds_; }
  std::string Host() const { return server_->HostAndPort(); }
  void PutServer(const std::string& path, const std::string& bytes) { WriteFile(dir_ / ("server/" + path), bytes); }
  // The channel's private Update.ini (UTF-16 LE), "${HOST}" replaced.
  void PutUpdateIni(std::string text) {
    for (std::size_t at; (at = text.find("${HOST}")) != std::string::npos;) text.replace(at, 7, Host());
    // The demo's string table sends English players to the "_en" files.
    for (const char* name : {"Update.ini", "Update_en.ini"}) PutServer(std::string("ab_ad/qzthy/") + name, Utf16Text(text));
    for (const char* name : {"Notice.ini", "Notice_en.ini"})
      PutServer(std::string("ab_ad/qzthy/") + name, Utf16Text("[Info]\n{ModalPopup}\nEvent\nHello\nText.\n"));
  }

  static std::string Program(const std::string& name) { return std::string(HYBRID_BINARY_DIR) + "/" + name; }

  // Runs a tool of the build; true on exit 0.
  static bool Tool(const std::string& args, std::string* output = nullptr) {
    FILE* p = ::popen((args + " 2>&1").c_str(), "r");
    if (p == nullptr) return false;
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = ::pclose(p);
    if (output) *output = out;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // The player on this deployment; `args` come after the folders and the
  // core's addresses (pointed at the server).
  PlayerRun Run(const std::vector<std::string>& args, bool published = false) {
    std::string cmd = Program("hybrid-boot") + " --data " + Quote(Dir("data")) + " --packaged " +
                      Quote(Dir("packaged")) + " --persistent " + Quote(Dir("persistent")) + " --cache " +
                      Quote(Dir("cache")) + " --events " + Quote(Dir("events.jsonl")) +
                      " --headless --fixed-step 0.05 --timeout 600" + " --set CAppCore._UPDATEINIURL_=" + Host() +
                      " --set CAppCore._NOTICEURL_=" + Host() +
                      " --set CAppCore._PUBLISH_=" + (published ? "true" : "false");
    for (const std::string& a : args) cmd += " " + Quote(a);
    cmd += " < /dev/null 2>&1";
    PlayerRun run;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return run;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) run.output.append(buf, n);
    const int status = ::pclose(p);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(Dir("events.jsonl"));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) run.events.push_back(nlohmann::json::parse(line));
    }
    return run;
  }

  // A hot-code file of a build as packages and updates carry it: the
  // scrambled name, scrambled bytes.
  static void StageHotCode(const std::filesystem::path& build, const std::string& name, hybrid::Bytes bytes) {
    hybrid::ShiftBytes(bytes);
    std::filesystem::create_directories(build / "ABH");
    WriteFile((build / "ABH" / (hybrid::CFileMiddle::getMD5Str(name) + ".proto")).string(),
              std::string(bytes.begin(), bytes.end()));
  }

  // The demo's three builds with their code modules and metadata images,
  // signed with a key of this test: packaged 1.0.0 (hybrid-publish
  // package), the server tree up to 1.0.2 (hybrid-publish release --zip)
  // and an Update.ini naming it with `extraIni` appended.
  // The demo content's packaged files of 1.0.0 and server tree up to 1.0.2,
  // signed with the demo key the data folder trusts, and an Update.ini
  // naming this test's server with `extraIni` appended. With `tamper` the
  // builds are copied, changed and packaged and released again
  // (hybrid-publish), signed with the demo key unless `sign` is false.
  void MakeDemoDeployment(const std::string& extraIni = "",
                          std::function<void(const std::filesystem::path& builds)> tamper = {}, bool sign = true) {
    namespace fs = std::filesystem;
    const auto options = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
    if (!tamper && sign) {
      builds_ = Content() / "builds";
      fs::copy(Content() / "packaged", Dir("packaged"), options);
      fs::copy(Content() / "server-tree", Dir("server"), options);
    } else {
      builds_ = dir_.path() / "builds";
      fs::copy(Content() / "builds", builds_, fs::copy_options::recursive);
      if (tamper) tamper(builds_);
      const std::string key = sign ? " --key " + Quote((Content() / "keys/demo.key").string()) : "";
      std::string out;
      ASSERT_TRUE(Tool(Program("hybrid-publish") + " package --build " + Quote((builds_ / "1.0.0").string()) +
                           " --version 1.0.0 --out " + Quote(Dir("packaged")) + key,
                       &out))
          << out;
      ASSERT_TRUE(Tool(Program("hybrid-publish") + " release --builds " + Quote(builds_.string()) + " --out " +
                           Quote(Dir("server")) + " --zip" + key,
                       &out))
          << out;
    }
    PutUpdateIni("[Server]\n1-A-Demo-127.0.0.1-7000-8-http://n\n[ResVer]\n1.0.2-http://${HOST}\n" + extraIni);
  }

  static hybrid::Bytes AsBytesOf(const std::string& s) { return hybrid::Bytes(s.begin(), s.end()); }

  // Every regular file below `root`, by relative path, with its bytes.
  static std::map<std::string, std::string> Tree(const std::filesystem::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
      if (e.is_regular_file()) out[std::filesystem::relative(e.path(), root).generic_string()] = ReadFile(e.path().string());
    return out;
  }

  // The differences of two trees by path, without the detached signatures
  // (those depend on the key that signed the copy); empty when equal.
  static std::vector<std::string> TreeDifferences(const std::map<std::string, std::string>& a,
                                                  const std::map<std::string, std::string>& b) {
    std::vector<std::string> out;
    auto skip = [](const std::string& p) { return p.ends_with(".sig"); };
    for (const auto& [path, bytes] : a) {
      if (skip(path)) continue;
      auto it = b.find(path);
      if (it == b.end()) out.push_back("only in the first: " + path);
      else if (it->second != bytes) out.push_back("differs: " + path);
    }
    for (const auto& [path, bytes] : b)
      if (!skip(path) && !a.count(path)) out.push_back("only in the second: " + path);
    return out;
  }

  TempDir dir_;
  std::optional<devserver::DevServer> server_;
  std::filesystem::path builds_;
};

}  // namespace player_test
