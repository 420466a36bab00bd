// The game-hall link tests' pieces: the stand-in hall (hall_test_server.h),
// and a fixture with an engine on a manual clock, captured log lines
// (listener, engine log and the daily log file) and every global of the link
// reset around each test.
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
#include "tests/channel/hall_test_server.h"
#include "tests/foundation/daily_log_support.h"
#include "tests/host/platform_test_support.h"

namespace hall_test {

using host::testing_support::ReadFile;
using host::testing_support::TempDir;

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
