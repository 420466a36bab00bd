// A small update deployment for the batch tests: the application's folders in
// the test's own temporary folder, an update server tree served by the
// development server on an ephemeral port (the resource base address points
// at it), an engine on a manual clock and frame drivers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devserver/dev_server.h"
#include "host/core/engine.h"
#include "host/net/web_request_pump.h"
#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/time/clock.h"
#include "hybrid/foundation/log/file_thread.h"
#include "hybrid/update/batch/al_update_batch.h"
#include "hybrid/update/paths/app_path.h"
#include "hybrid/update/paths/cres_path.h"
#include "hybrid/update/paths/xt_app_path.h"
#include "tests/host/platform_test_support.h"

namespace batch_test {

namespace fs = std::filesystem;
using host::testing_support::ReadFile;
using host::testing_support::WriteFile;

class UpdateFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    root_ = dir_.path().generic_string();
    host::AppSettings settings;
    settings.dataPath = root_ + "/data";
    settings.streamingAssetsPath = root_ + "/packaged";
    settings.persistentDataPath = root_ + "/persistent";
    settings.temporaryCachePath = root_ + "/cache";
    host::Application::Configure(settings);
    fs::create_directories(ServerRoot());
    devserver::DevServerOptions options;
    options.root = ServerRoot();
    server_ = std::make_unique<devserver::DevServer>(options);
    server_->Start();
    hybrid::CResPath::InitRemoteUrl("http://" + server_->HostAndPort());
    engine_ = std::make_unique<host::Engine>(clock_);
  }

  void TearDown() override {
    engine_.reset();
    if (server_) server_->Stop();
    hybrid::XFileThread::Inst().Flush();
    ResetAll();
  }

  static void ResetAll() {
    host::Application::ResetForTests();
    hybrid::AppPath::ResetForTests();
    hybrid::CResPath::ResetForTests();
    hybrid::XTAppPath::ResetForTests();
  }

  std::string ServerRoot() const { return root_ + "/server"; }
  // One file of one version on the server.
  void PublishFile(const std::string& version, const std::string& path, const std::string& content) {
    WriteFile(ServerRoot() + "/ab_ad/Res/" + version + "/" + path, content);
  }
  // A version's update list; each line is "path\tlength\tmode".
  void PublishList(const std::string& version, const std::string& text) {
    WriteFile(ServerRoot() + "/ab_ad/Res/Version/" + version + ".txt", text);
  }
  static std::string Line(const std::string& path, std::size_t length, int mode) {
    return path + "\t" + std::to_string(length) + "\t" + std::to_string(mode) + "\n";
  }

  std::string Local(const std::string& path) const { return hybrid::CResPath::GetLocalPath(path); }
  std::string HistoryPath() const { return hybrid::ALUpdateBatch::GetUpdateHistoryPath(); }

  // Steps frames until done() (bounded by real time); between frames waits
  // for network activity instead of spinning.
  bool StepUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      engine_->Step();
      host::WebRequestPump::Of(*engine_).WaitForActivity(0.02);
    }
    return true;
  }

  bool RunBatch(hybrid::ALUpdateBatch& batch) {
    batch.Start();
    return StepUntil([&] {
      batch.Update();
      return batch.IsFinished();
    });
  }

  std::size_t Requests(const std::string& pattern) const { return server_->CountRequests(pattern); }

  host::testing_support::TempDir dir_;
  std::string root_;
  host::ManualClock clock_;
  std::unique_ptr<devserver::DevServer> server_;
  std::unique_ptr<host::Engine> engine_;
};

}  // namespace batch_test
