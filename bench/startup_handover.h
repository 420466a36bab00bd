// The frames and time from the start to the hand-over (the demo slot
// entered) of the demo deployment with its content already local: the demo's
// builds packaged and released by hybrid-publish, served by hybrid-devserver
// on a free loopback port; hybrid-boot runs once to bring the content local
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
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_support.h"
#include "host/platform/code_runtime.h"
#include "hybrid/foundation/text_encoding.h"
#include "hybrid/startup/hotcode/hybrid_init_split.h"
#include "hybrid/tables/file_middle/byte_scramble.h"
#include "hybrid/tables/file_middle/cfile_middle.h"

extern char** environ;

namespace bench_handover {

namespace fs = std::filesystem;

struct Handover {
  int frames = 0;
  double seconds = 0;
};

inline void Stage(const fs::path& build, const std::string& name, hybrid::Bytes bytes) {
  hybrid::ShiftBytes(bytes);
  fs::create_directories(build / "ABH");
  std::ofstream(build / "ABH" / (hybrid::CFileMiddle::getMD5Str(name) + ".proto"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline hybrid::Bytes Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return hybrid::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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

inline Handover MeasureHandover(const fs::path& work, const fs::path& sourceDir) {
  const fs::path dir = work / "handover";
  bench_support::RemoveAll(dir);
  fs::create_directories(dir);
  const fs::path bin = bench_support::SelfDir().parent_path();
  fs::copy(sourceDir / "demo/data", dir / "data", fs::copy_options::recursive);
  fs::copy(sourceDir / "demo/builds", dir / "builds", fs::copy_options::recursive);
  for (const char* v : {"1.0.0", "1.0.1", "1.0.2"}) {
    const std::string game = std::string(v) == "1.0.2" ? "demo_Game_1.0.2.so" : "demo_Game_1.0.0.so";
    Stage(dir / "builds" / v, "GamePre.dll.bytes", Bytes(bin / "demo/hotcode/demo_GamePre.so"));
    Stage(dir / "builds" / v, "Game.dll.bytes", Bytes(bin / "demo/hotcode" / game));
    for (const std::string& name : hybrid::HybridInitSplit::kDefaultMetadata()) {
      const host::CodeBytes image = host::CodeRuntime::MakeMetadataImage(hybrid::HybridInitSplit::ModuleNameOf(name));
      Stage(dir / "builds" / v, name, hybrid::Bytes(image.begin(), image.end()));
    }
  }
  const std::string publish = (bin / "hybrid-publish").string();
  const std::string key = (dir / "signing.key").string();
  Run(dir / "keygen.json", {publish, "keygen", "--out", key});
  const std::string keygen = bench_support::ReadText(dir / "keygen.json");
  nlohmann::json settings = nlohmann::json::parse(bench_support::ReadText(dir / "data/settings.json"));
  settings["deployment"]["hotCode"]["publicKey"] =
      nlohmann::json::parse(keygen.substr(keygen.find('{')))["public_key"].get<std::string>();
  bench_support::WriteText(dir / "data/settings.json", settings.dump(2));
  Run(dir / "package.log", {publish, "package", "--build", (dir / "builds/1.0.0").string(), "--version", "1.0.0",
                            "--out", (dir / "packaged").string(), "--key", key});
  Run(dir / "release.log", {publish, "release", "--builds", (dir / "builds").string(), "--out",
                            (dir / "server").string(), "--zip", "--key", key});

  const int port = bench_support::FreeLoopbackPort();
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const auto utf16 = [](const std::string& text) {
    const hybrid::Bytes b = hybrid::EncodeText(text, hybrid::TextEncoding::Utf16LE, true);
    return std::string(b.begin(), b.end());
  };
  fs::create_directories(dir / "server/ab_ad/qzthy");
  bench_support::WriteText(dir / "server/ab_ad/qzthy/Update.ini",
                   utf16("[Server]\n1-Demo-Demo-127.0.0.1-7000-8-http://n\n[ResVer]\n1.0.2-http://" + host + "\n"));
  bench_support::WriteText(dir / "server/ab_ad/qzthy/Notice.ini", utf16("[Info]\n{ModalPopup}\nEvent\nHello\nText.\n"));
  bench_support::WriteText(dir / "server/ab_ad/AtuditMode.txt", "1|Custom");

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
