// A small deployment for the SDK bridge tests: data, packaged, persistent and
// cache folders in a fresh temporary folder (a development build, so debug
// lines are written), an engine on a manual clock, the desktop's simulated
// Java side, log lines written synchronously, and the process-wide state of
// the channel, the tools access and the links reset before and after.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "host/core/engine.h"
#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/platform/java/java_runtime.h"
#include "host/platform/java/simulated_java_side.h"
#include "host/time/clock.h"
#include "hybrid/channel/config/config_channel.h"
#include "hybrid/channel/sdk/channel_imp_hybrid_pre.h"
#include "hybrid/channel/sdk/native_tools_split.h"
#include "hybrid/channel/sdk/td_linker.h"
#include "hybrid/foundation/log/log_file.h"
#include "hybrid/foundation/text_encoding.h"
#include "hybrid/update/paths/app_path.h"
#include "tests/foundation/daily_log_support.h"
#include "tests/host/java_test_support.h"
#include "tests/host/platform_test_support.h"

namespace sdk_test {

using host::testing_support::JavaMessageSink;
using host::testing_support::LogCapture;
using host::testing_support::ReadFile;
using host::testing_support::StepUntil;
using host::testing_support::TempDir;
using host::testing_support::WriteFile;

inline void ResetSdkGlobals() {
  hybrid::ChannelImp_HybridPre::ResetForTests();
  hybrid::NativeToolsSplit::ResetForTests();
  hybrid::TDLinker::Destroy();
  hybrid::ConfigChannelLink::Set({});
}

class SdkFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    host::Application::ResetForTests();
    host::JavaRuntime::ResetForTests();
    hybrid::AppPath::ResetForTests();
    host::AppSettings settings;
    settings.dataPath = dir_ / "data";
    settings.streamingAssetsPath = dir_ / "packaged";
    settings.persistentDataPath = dir_ / "persistent";
    settings.temporaryCachePath = dir_ / "cache";
    settings.identifier = "com.tarvolin.skarnet";
    settings.developmentBuild = true;
    std::filesystem::create_directories(dir_ / "data");
    std::filesystem::create_directories(dir_ / "packaged");
    host::Application::Configure(settings);
    engine_ = std::make_unique<host::Engine>(clock_);
    hybrid::XTFile::s_bIsThread = false;
    ResetSdkGlobals();
    proxyBaseline_ = host::JavaRuntime::LiveProxyCount();
  }

  void TearDown() override {
    ResetSdkGlobals();
    engine_.reset();
    side_.reset();
    hybrid::XTFile::s_bIsThread = true;
    hybrid::AppPath::ResetForTests();
    host::JavaRuntime::ResetForTests();
    host::Application::ResetForTests();
  }

  // Starts the simulated Java side (the package name of the deployment
  // unless the settings name another).
  host::SimulatedJavaSide& StartJavaSide(host::JavaSideSettings settings = {}) {
    side_.reset();
    side_ = std::make_unique<host::SimulatedJavaSide>(std::move(settings));
    return *side_;
  }

  // Everything the daily log files hold so far, as text.
  std::string LogText() const {
    return daily_log_support::DailyLogText(dir_.path() / "cache");
  }
  bool Logged(const std::string& text) const { return LogText().find(text) != std::string::npos; }

  std::string Packaged() const { return host::Application::streamingAssetsPath(); }
  std::string Persistent() const { return host::Application::persistentDataPath(); }

  TempDir dir_;
  host::ManualClock clock_;
  std::unique_ptr<host::Engine> engine_;
  std::unique_ptr<host::SimulatedJavaSide> side_;
  int proxyBaseline_ = 0;
};

}  // namespace sdk_test
