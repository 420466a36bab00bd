// A small deployment for the path tests: the four base folders in a fresh
// temporary folder, the platform chosen by the test, and every cache of the
// path classes dropped before and after the test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "hybrid/foundation/log/file_thread.h"
#include "hybrid/update/paths/app_path.h"
#include "hybrid/update/paths/cres_path.h"
#include "hybrid/update/paths/xt_app_path.h"
#include "tests/host/platform_test_support.h"

namespace paths_test {

class PathsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    root_ = dir_.path().generic_string();
  }
  void TearDown() override {
    hybrid::XFileThread::Inst().Flush();  // nothing is written into dir_ after it goes
    ResetAll();
  }

  static void ResetAll() {
    host::Application::ResetForTests();
    hybrid::AppPath::ResetForTests();
    hybrid::CResPath::ResetForTests();
    hybrid::XTAppPath::ResetForTests();
  }

  // Configures the host with <root>/data, /packaged, /persistent and /cache.
  void Deploy(host::RuntimePlatform platform) {
    host::AppSettings settings;
    settings.dataPath = data();
    settings.streamingAssetsPath = packaged();
    settings.persistentDataPath = persistent();
    settings.temporaryCachePath = cache();
    settings.platform = platform;
    host::Application::Configure(settings);
  }

  std::string data() const { return root_ + "/data"; }
  std::string packaged() const { return root_ + "/packaged"; }
  std::string persistent() const { return root_ + "/persistent"; }
  std::string cache() const { return root_ + "/cache"; }

  host::testing_support::TempDir dir_;
  std::string root_;
};

}  // namespace paths_test
