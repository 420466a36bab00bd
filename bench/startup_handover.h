// The frames and time from the start to the hand-over (the demo slot
// entered) of the demo deployment with its content already local: the demo
// content the build makes (packaged and released by hybrid-publish), served
// by hybrid-devserver on a free loopback port; hybrid-boot runs once to bring the content local
// (first-run unpack, the updates to 1.0.2) and is measured on the second
// run, which finds nothing to fetch. The player runs on the real clock at
// its 30 frames a second, headless, and reports the frame count and time of
// each slot in its events file.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_support.h"
#include "hybrid/foundation/text_encoding.h"

extern char** environ;

namespace bench_handover {

namespace fs = std::filesystem;

struct Handover {
  int frames = 0;
  double seconds = 0;
};

inline void Run(const fs::path& log, std::vector<std::string> argv) {
  const bench_support::Outcome o = bench_support::RunChild(log, [argv] { return bench_support::Exec(argv); });
  if (!o.ok) bench_support::Die(bench_support::Quoted(argv) + ": " + o.failure);
}

// The entry of slot 2 in a run's events file.
inline Handover ReadHandover(const fs::path& events) {
  std::ifstream in(events);
  for (std::string line; std::getline(in, line);) {
    const nlohmann::json e = nlohmann::json::parse(line, nullptr, false);
    if (e.is_object() && e.value("type", "") == "state" && e.value("slot", -1) == 2)
      return {e.value("frame", 0), e.value("time", 0.0)};
  }
  bench_support::Die("the player never handed over (" + events.string() + ")");
}

inline Handover MeasureHandover(const fs::path& work) {
  const fs::path dir = work / "handover";
  bench_support::RemoveAll(dir);
  fs::create_directories(dir);
  const fs::path bin = bench_support::SelfDir().parent_path();
  // The demo content the build makes (demo/README.md): the data folder, the
  // packaged files of 1.0.0 and the server tree up to 1.0.2, signed with the
  // key the data folder trusts.
  const fs::path content = bin / "demo-content";
  fs::copy(content / "data", dir / "data", fs::copy_options::recursive);
  fs::copy(content / "packaged", dir / "packaged", fs::copy_options::recursive);
  fs::copy(content / "server-tree", dir / "server", fs::copy_options::recursive);
  const int port = bench_support::FreeLoopbackPort();
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const auto utf16 = [](const std::string& text) {
    const hybrid::Bytes b = hybrid::EncodeText(text, hybrid::TextEncoding::Utf16LE, true);
    return std::string(b.begin(), b.end());
  };
  // The server version files name this run's server (the English player
  // reads the "_en" pair).
  fs::create_directories(dir / "server/ab_ad/qzthy");
  for (const char* name : {"Update.ini", "Update_en.ini"})
    bench_support::WriteText(dir / "server/ab_ad/qzthy" / name,
                             utf16("[Server]\n1-Demo-Demo-127.0.0.1-7000-8-http://n\n[ResVer]\n1.0.2-http://" + host + "\n"));
  for (const char* name : {"Notice.ini", "Notice_en.ini"})
    bench_support::WriteText(dir / "server/ab_ad/qzthy" / name, utf16("[Info]\n{ModalPopup}\nEvent\nHello\nText.\n"));

  const std::string devserver = (bin / "hybrid-devserver").string();
  std::vector<std::string> serverArgs = {devserver, "--root", (dir / "server").string(), "--port",
                                         std::to_string(port), "--quiet"};
  std::vector<char*> argv;
  for (auto& a : serverArgs) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t server = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string serverLog = (dir / "devserver.log").string();
  posix_spawn_file_actions_addopen(&actions, 1, serverLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const int spawned = posix_spawn(&server, devserver.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) bench_support::Die("cannot start " + devserver);
  for (int i = 0; i < 500 && !bench_support::Accepts(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  const std::vector<std::string> player = {(bin / "hybrid-boot").string(),
                                           "--data", (dir / "data").string(),
                                           "--packaged", (dir / "packaged").string(),
                                           "--persistent", (dir / "persistent").string(),
                                           "--cache", (dir / "cache").string(),
                                           "--headless", "--exit-at", "Demo", "--timeout", "120",
                                           "--set", "CAppCore._UPDATEINIURL_=" + host,
                                           "--set", "CAppCore._NOTICEURL_=" + host,
                                           "--set", "CAppCore._PUBLISH_=true"};
  Handover measured;
  try {
    std::vector<std::string> first = player;
    first.insert(first.end(), {"--events", (dir / "first.jsonl").string()});
    Run(dir / "first.log", first);
    std::vector<std::string> second = player;
    second.insert(second.end(), {"--events", (dir / "second.jsonl").string()});
    Run(dir / "second.log", second);
    measured = ReadHandover(dir / "second.jsonl");
  } catch (...) {
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    throw;
  }
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  return measured;
}

}  // namespace bench_handover
