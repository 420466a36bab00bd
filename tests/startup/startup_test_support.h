// A small deployment for the start-up tests: data, packaged, persistent and
// cache folders in a fresh temporary folder, an engine on a manual clock,
// the desktop's simulated Java side, log lines written synchronously, a
// splash scene object with the application core, and a record of what the
// screens were asked to show. The process-wide state of the layer is reset
// before and after.
#pragma once

#include <gtest/gtest.h>

#include <any>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devserver/dev_server.h"
#include "host/core/engine.h"
#include "host/core/game_object.h"
#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/platform/log.h"
#include "host/platform/java/java_runtime.h"
#include "host/platform/java/simulated_java_side.h"
#include "host/time/clock.h"
#include "hybrid/channel/config/config_channel.h"
#include "hybrid/channel/config/config_hybrid_pre.h"
#include "hybrid/channel/config/config_split.h"
#include "hybrid/channel/sdk/channel_imp_hybrid_pre.h"
#include "hybrid/channel/sdk/native_tools_split.h"
#include "hybrid/channel/version/channel_links.h"
#include "hybrid/foundation/log/log_file.h"
#include "hybrid/foundation/settings/deployment_settings.h"
#include "hybrid/startup/app_core.h"
#include "hybrid/startup/startup_links.h"
#include "hybrid/tables/file_middle/path_transforms.h"
#include "hybrid/tables/file_middle/tcfe.h"
#include "hybrid/tables/strings/tbl_info_base.h"
#include "hybrid/tables/strings/tbl_info_base_static.h"
#include "hybrid/update/paths/app_path.h"
#include "hybrid/update/paths/cres_path.h"
#include "tests/foundation/daily_log_support.h"
#include "tests/host/platform_test_support.h"

namespace startup_test {

using host::testing_support::ReadFile;
using host::testing_support::TempDir;
using host::testing_support::WriteFile;

// A state that records what the core asks of it.
class RecordingState : public hybrid::IInitState {
 public:
  // The journal is borrowed and must outlive the state. Several states can write to the same
  // journal, and the name prefix then shows the order of calls across them.
  explicit RecordingState(std::vector<std::string>* journal, std::string name) : journal_(journal), name_(std::move(name)) {}
  void EnterState() override {
    IInitState::EnterState();
    ++enters;
    journal_->push_back(name_ + ".Enter");
  }
  void Update() override {
    ++updates;
    journal_->push_back(name_ + ".Update");
    // The throw comes after the count and the journal entry, so a failing update still shows up as
    // a call: after one such update, updates is 1 and the journal ends in the name plus ".Update".
    if (throwInUpdate) throw std::runtime_error("state failure " + name_);
  }
  const char* StateClassName() const override { return "RecordingState"; }

  int enters = 0;
  int updates = 0;
  bool throwInUpdate = false;

 private:
  std::vector<std::string>* journal_;
  std::string name_;
};

struct ShownBox {
  hybrid::StartupMessageBox box;
};

// Runs in both SetUp and TearDown. The links and hooks here are process-wide, and the fixture
// installs lambdas that capture itself, so one left behind would point into a destroyed fixture
// during the next test.
inline void ResetStartupGlobals() {
  hybrid::StartupLinks::ResetForTests();
  hybrid::ChannelImp_HybridPre::ResetForTests();
  hybrid::NativeToolsSplit::ResetForTests();
  hybrid::ConfigChannelLink::Set({});
  hybrid::ChannelAppCoreLink::Set({});
  hybrid::ChannelUpdateManagerLink::Set({});
  hybrid::CConfigSplit::Destroy();
  hybrid::CConfigSplit::s_dgCoreSettings = nullptr;
  hybrid::CTBLInfo_BaseStatic::Destroy();
  hybrid::CTBLInfo_BaseStatic::s_dgCoreLanguage = nullptr;
  hybrid::CTBLInfo_Base::Destroy();
  hybrid::Config_HybridPre::Destroy();
  hybrid::CAppCore::s_dgStateEntered = nullptr;
  // Custom is the starting mode of each test. Tests that expect an unusable audit answer to leave
  // the mode alone compare against this value.
  hybrid::TCFC::SetAtuditMode(hybrid::TCFC::EM_AuditMode::Custom);
  hybrid::TCFE::m_bSoftNotReachable = false;
  hybrid::CResPath::ResetForTests();
  hybrid::DeploymentSettings::ResetForTests();
}

class StartupFixture : public ::testing::Test {
 protected:
  // The order matters. The host state is reset before the new folders are configured, and
  // ResetStartupGlobals runs before the observer and the state hook are installed, because it
  // clears s_dgStateEntered and would wipe a hook set earlier.
  void SetUp() override {
    host::Application::ResetForTests();
    host::JavaRuntime::ResetForTests();
    hybrid::AppPath::ResetForTests();
    host::AppSettings settings;
    settings.dataPath = dir_ / "data";
    settings.streamingAssetsPath = dir_ / "packaged";
    settings.persistentDataPath = dir_ / "persistent";
    settings.temporaryCachePath = dir_ / "cache";
    settings.identifier = "org.hybrid.demo";
    settings.language = host::SystemLanguage::Unknown;
    // The server folder is not part of the application settings. It is the root that Serve hands
    // to the development server, and it is made here so that it exists even when a test puts no
    // file there.
    for (const char* d : {"data", "packaged", "persistent", "cache", "server"})
      std::filesystem::create_directories(dir_.path() / d);
    host::Application::Configure(settings);
    engine_ = std::make_unique<host::Engine>(clock_);
    // With the log written on the calling thread, Logged can search the file right after a step
    // without waiting for a writer. TearDown sets the flag back to true.
    hybrid::XTFile::s_bIsThread = false;
    host::Debug::SetConsoleEnabled(false);
    ResetStartupGlobals();
    side_ = std::make_unique<host::SimulatedJavaSide>(host::JavaSideSettings{});
    hybrid::StartupScreenObserver observer;
    observer.onTitle = [this](const std::string& t) { titles_.push_back(t); };
    observer.onProgress = [this](const std::optional<std::string>&, float v) { progress_.push_back(v); };
    observer.onWaiting = [this](bool on) { waiting_.push_back(on); };
    // Boxes are only recorded, never answered. A start-up that waits on a box stays there until
    // the test calls a callback of the recorded copy, such as boxes_[0].onOK.
    observer.onMessageBox = [this](const hybrid::StartupMessageBox& b) { boxes_.push_back(b); };
    hybrid::StartupLinks::SetObserver(observer);
    hybrid::CAppCore::s_dgStateEntered = [this](hybrid::EM_GameState s, const char* cls) {
      // Each entry joins the state name and the class name with a colon, so one string comparison
      // checks both which state was entered and which class served it.
      entered_.push_back(std::string(hybrid::GameStateName(s)) + ":" + cls);
    };
  }

  // Goes from the outside in: the server stops first, then the core object is released while the
  // engine, the links and the Java side still exist, and only then are the globals reset.
  // Resetting them earlier would take the links away from a core that is still alive.
  void TearDown() override {
    if (server_) server_->Stop();
    coreObject_.reset();
    engine_.reset();
    ResetStartupGlobals();
    side_.reset();
    hybrid::XTFile::s_bIsThread = true;
    host::Debug::SetConsoleEnabled(true);
    hybrid::AppPath::ResetForTests();
    host::JavaRuntime::ResetForTests();
    host::Application::ResetForTests();
  }

  // The splash scene's core; `configure` sets its scene fields before it
  // wakes.
  hybrid::CAppCore& MakeCore(std::function<void(hybrid::CAppCore&)> configure = {}) {
    coreObject_ = host::GameObject::Create("AppCore");
    // The object is switched off before the component is added, so the core does not wake inside
    // AddComponent. It wakes at SetActive(true), after configure has written the fields. Without
    // this, the core would start with default addresses.
    coreObject_->SetActive(false);
    core_ = coreObject_->AddComponent<hybrid::CAppCore>();
    if (configure) configure(*core_);
    coreObject_->SetActive(true);
    return *core_;
  }

  // Starts the server on the first call only. Later calls return the running server and ignore
  // their configure argument, so options must be given in the first call of a test.
  devserver::DevServer& Serve(std::function<void(devserver::DevServerOptions&)> configure = {}) {
    if (!server_) {
      devserver::DevServerOptions o;
      o.root = dir_.path() / "server";
      o.log = [](std::string_view) {};
      // Runs after the root and the log are filled in, so a test can override those defaults too.
      if (configure) configure(o);
      server_.emplace(std::move(o));
      server_->Start();
    }
    return *server_;
  }

  // The path is relative to the server root: "ab_ad/AtuditMode.txt" is written to
  // server/ab_ad/AtuditMode.txt in the temporary folder and requested as /ab_ad/AtuditMode.txt.
  void PutServerFile(const std::string& path, const std::string& bytes) { WriteFile(dir_ / ("server/" + path), bytes); }

  // Steps frames until `done` (transfers run in real time on the network
  // worker, so frames wait briefly for news).
  template <class Pred>
  bool StepUntil(Pred done, int maxFrames = 2000) {
    // The condition is tested before each step, so one that already holds costs no frame. With a
    // server, each frame also sleeps at least 1 ms, so the default 2000 frames give a transfer at
    // least two seconds of real time.
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      engine_->Step();
      if (server_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Looks once more because the last step may have met the condition. With maxFrames 1, the loop
    // checks, steps once and leaves, and only this line sees the result of that step.
    return done();
  }

  std::string LogText() const { return daily_log_support::DailyLogText(dir_.path() / "cache"); }
  bool Logged(const std::string& text) const { return LogText().find(text) != std::string::npos; }

  // Declared first and so destroyed last, after the members that may still use files in the
  // folder.
  TempDir dir_;
  host::ManualClock clock_;
  std::unique_ptr<host::Engine> engine_;
  std::unique_ptr<host::SimulatedJavaSide> side_;
  std::optional<devserver::DevServer> server_;
  std::shared_ptr<host::GameObject> coreObject_;
  // Does not own the core. It is valid only while coreObject_ holds the object, so it must not be
  // used before MakeCore or after TearDown.
  hybrid::CAppCore* core_ = nullptr;
  std::vector<std::string> titles_;
  std::vector<float> progress_;
  std::vector<bool> waiting_;
  std::vector<hybrid::StartupMessageBox> boxes_;
  std::vector<std::string> entered_;
};

}  // namespace startup_test
