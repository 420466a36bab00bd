// The version-file reader on its own: a ChannelVersionData whose current
// application and resource versions the test sets, log lines written
// synchronously into the test's own folder, and the host's warnings and
// errors collected (and kept off the console).
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/platform/log.h"
#include "hybrid/channel/version/channel_version_data.h"
#include "hybrid/foundation/log/log_file.h"
#include "hybrid/foundation/log/log_settings.h"
#include "tests/host/platform_test_support.h"

namespace version_test {

class VersionData final : public hybrid::ChannelVersionData {
 public:
  std::optional<std::string> CurrentAppVersion() const override { return appVersion; }
  std::string CurrentResVersion() const override { return resVersion; }

  std::optional<std::string> appVersion = "1.2.0";
  std::string resVersion = "0.0.0";
};

class VersionParseFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    hybrid::LogSettings::SetLogRoot(dir_ / "logs/");
    hybrid::XTFile::s_bIsThread = false;
    host::Debug::SetConsoleEnabled(false);
    token_ = host::Debug::AddHandler([this](const std::string& m, const std::string&, host::LogType t) {
      if (t == host::LogType::Warning) warnings.push_back(m);
      if (t == host::LogType::Error) errors.push_back(m);
    });
  }
  void TearDown() override {
    host::Debug::RemoveHandler(token_);
    host::Debug::SetConsoleEnabled(true);
    hybrid::XTFile::s_bIsThread = true;
    hybrid::LogSettings::SetLogRoot(std::nullopt);
  }

  // Server ids in list order.
  std::vector<int> Ids() const {
    std::vector<int> ids;
    for (const auto& [id, s] : data.m_mapServerData) ids.push_back(id);
    return ids;
  }
  bool Warned(const std::string& part) const {
    for (const auto& w : warnings)
      if (w.find(part) != std::string::npos) return true;
    return false;
  }

  host::testing_support::TempDir dir_;
  VersionData data;
  std::vector<std::string> warnings;
  std::vector<std::string> errors;

 private:
  int token_ = 0;
};

}  // namespace version_test
