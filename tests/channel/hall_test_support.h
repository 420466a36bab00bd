// The game-hall link tests' pieces: a small WebSocket server standing in for
// the QQ game hall (loopback, ephemeral port, its own thread), and a fixture
// with an engine on a manual clock, captured log lines (listener, engine log
// and the daily log file) and every global of the link reset around each
// test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/core/engine.h"
#include "host/platform/application.h"
#include "host/platform/log.h"
#include "host/time/clock.h"
#include "hybrid/channel/hall/qq_game_mgr.h"
#include "hybrid/foundation/log/log_file.h"
#include "hybrid/foundation/log/log_settings.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/settings/deployment_settings.h"
#include "hybrid/foundation/text_encoding.h"
#include "tests/foundation/daily_log_support.h"
#include "tests/host/platform_test_support.h"

namespace hall_test {

using host::testing_support::ReadFile;
using host::testing_support::TempDir;

constexpr std::chrono::seconds kWaitLimit{10};

// What the hall has seen so far.
struct HallRecord {
  std::vector<std::string> targets;  // request path of every connection
  std::vector<std::string> hosts;    // its Host header
  int accepted = 0;                  // WebSocket links accepted
  std::vector<std::string> messages; // text messages from the game, all links
  std::vector<int> closeCodes;       // close frames from the game
  int disconnects = 0;               // links that ended without a close frame
};

// How the test hall treats the links it accepts.
enum class HallReading {
  Reads,       // reads and records every message
  NeverReads,  // accepts the link and then never reads (small receive buffer)
};

// A WebSocket server on 127.0.0.1 and an ephemeral port, on a thread of its
// own. Every connection is recorded; Send, CloseWith and Drop act on the
// newest one. With `refuseWithStatus` every upgrade request is answered with
// that HTTP status instead. The server is hall_test_server.cpp: sockets,
// poll() and the handshake and frames of RFC 6455, no WebSocket library.
class HallServer {
 public:
  explicit HallServer(std::optional<int> refuseWithStatus = std::nullopt, HallReading reading = HallReading::Reads);
  ~HallServer();
  HallServer(const HallServer&) = delete;
  HallServer& operator=(const HallServer&) = delete;

  std::uint16_t port() const;

  HallRecord Snapshot();
  // Waits (real time, bounded) until `done` holds for the record.
  bool WaitFor(const std::function<bool(const HallRecord&)>& done);
  bool WaitForMessages(std::size_t count) {
    return WaitFor([count](const HallRecord& r) { return r.messages.size() >= count; });
  }
  bool WaitForLinks(int count) {
    return WaitFor([count](const HallRecord& r) { return r.accepted >= count; });
  }

  void Send(std::string text);
  // A close frame with this code and reason (after what Send queued).
  void CloseWith(std::uint16_t code, std::string reason);
  // Ends the newest link at the TCP level, without a close frame.
  void Drop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A loopback port on which nothing listens (bound and released at once).
std::uint16_t UnusedPort();

class HallFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    host::Application::ResetForTests();
    hybrid::LogSettings::SetLogRoot(dir_.path().generic_string() + "/");
    hybrid::XTFile::s_bIsThread = false;
    ASSERT_TRUE(hybrid::DeploymentSettings::Load(nlohmann::json::object()));
    hybrid::QQGameMgr::Destroy();
    hybrid::QQGameMgr::SetCommandLineArgs({});
    engine_ = std::make_unique<host::Engine>(clock_);
    hybrid::TCFC::m_dgOnLog = [this](const std::string& line) {
      std::lock_guard lock(logMutex_);
      logs_.push_back(line);
    };
    consoleToken_ = host::Debug::AddHandler([this](const std::string& message, const std::string&, host::LogType) {
      std::lock_guard lock(logMutex_);
      console_.push_back(message);
    });
  }

  void TearDown() override {
    hybrid::QQGameMgr::Destroy();
    engine_.reset();
    host::Debug::RemoveHandler(consoleToken_);
    hybrid::TCFC::m_dgOnLog = nullptr;
    hybrid::QQGameMgr::SetCommandLineArgs({});
    hybrid::DeploymentSettings::ResetForTests();
    hybrid::XTFile::s_bIsThread = true;
    hybrid::LogSettings::SetLogRoot(std::nullopt);
    host::Application::ResetForTests();
  }

  hybrid::QQGameMgr& Mgr() { return *hybrid::QQGameMgr::Inst(); }

  // The hall's usual start-up arguments for a port.
  static std::vector<std::string> HallArgs(std::uint16_t port, std::string openid = "ABC") {
    return {"/games/qzthy/hybrid-boot", "port=" + std::to_string(port), "id=" + openid, "key=K-7f3a9c-secret",
            "pfkey=PF-51d2e8-secret"};
  }

  void StartWith(std::vector<std::string> args) {
    hybrid::QQGameMgr::SetCommandLineArgs(std::move(args));
    Mgr().Start();
  }

  // One frame; `inStep_` tells callbacks that they run inside it.
  void Step() {
    inStep_ = true;
    engine_->Step();
    inStep_ = false;
  }
  // Frames until `done` holds (the link's worker runs in real time; bounded).
  bool StepUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  std::vector<std::string> Logs() {
    std::lock_guard lock(logMutex_);
    return logs_;
  }
  std::vector<std::string> Console() {
    std::lock_guard lock(logMutex_);
    return console_;
  }
  int CountLog(const std::string& line) {
    int n = 0;
    for (const auto& l : Logs()) n += (l == line);
    return n;
  }
  bool HasLog(const std::string& line) { return CountLog(line) > 0; }
  bool StepUntilLog(const std::string& line, int count = 1) {
    return StepUntil([&] { return CountLog(line) >= count; });
  }
  static std::string Info(std::string_view text) { return "[INFO]" + std::string(text); }

  // Everything the daily log files hold, as text.
  std::string LogFileText() const {
    return daily_log_support::DailyLogText(dir_.path() / "Log");
  }

  TempDir dir_;
  host::ManualClock clock_;
  std::unique_ptr<host::Engine> engine_;
  bool inStep_ = false;
  std::mutex logMutex_;
  std::vector<std::string> logs_;
  std::vector<std::string> console_;
  int consoleToken_ = 0;
};

}  // namespace hall_test
