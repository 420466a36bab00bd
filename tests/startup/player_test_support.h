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
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "devserver/dev_server.h"
#include "hybrid/foundation/text_encoding.h"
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
    std::filesystem::copy(std::filesystem::path(HYBRID_SOURCE_DIR) / "demo/data", Dir("data"),
                          std::filesystem::copy_options::recursive);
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
  std::string Host() const { return server_->HostAndPort(); }
  void PutServer(const std::string& path, const std::string& bytes) { WriteFile(dir_ / ("server/" + path), bytes); }
  // The channel's private Update.ini (UTF-16 LE), "${HOST}" replaced.
  void PutUpdateIni(std::string text) {
    for (std::size_t at; (at = text.find("${HOST}")) != std::string::npos;) text.replace(at, 7, Host());
    PutServer("ab_ad/qzthy/Update.ini", Utf16Text(text));
    PutServer("ab_ad/qzthy/Notice.ini", Utf16Text("[Info]\n{ModalPopup}\nEvent\nHello\nText.\n"));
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
                      " --headless --fixed-step 0.05 --timeout 120" + " --set CAppCore._UPDATEINIURL_=" + Host() +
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

  TempDir dir_;
  std::optional<devserver::DevServer> server_;
};

}  // namespace player_test
