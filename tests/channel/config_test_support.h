// A small deployment for the common configuration tests: data, packaged,
// persistent and cache folders in a fresh temporary folder, an engine for the
// built-in resources, the configuration's singletons and links reset before
// and after each test, log lines written synchronously, and a channel double.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/core/engine.h"
#include "host/time/clock.h"
#include "hybrid/channel/config/config_channel.h"
#include "hybrid/channel/config/config_hybrid_pre.h"
#include "hybrid/channel/config/config_split.h"
#include "hybrid/foundation/log/log_file.h"
#include "hybrid/foundation/log/log_settings.h"
#include "hybrid/foundation/text_encoding.h"
#include "hybrid/foundation/utils/time_string_split.h"
#include "hybrid/screens/adaptation/screen_autorotate_mgr.h"
#include "hybrid/tables/strings/tbl_info_base.h"
#include "hybrid/tables/strings/tbl_info_base_static.h"
#include "hybrid/update/paths/app_path.h"
#include "tests/foundation/daily_log_support.h"
#include "tests/host/platform_test_support.h"

namespace config_test {

using host::testing_support::LogCapture;
using host::testing_support::ReadFile;
using host::testing_support::TempDir;
using host::testing_support::WriteFile;

// UTF-16 LE bytes with a byte-order mark of UTF-8 text.
inline std::string Utf16File(std::string_view text) {
  hybrid::Bytes b = hybrid::EncodeText(text, hybrid::TextEncoding::Utf16LE, true);
  return std::string(b.begin(), b.end());
}

// A start-up string table with every language column; `texts` gives text id
// 1 in some languages (the others are empty).
inline std::string StaticStringTable(const std::map<hybrid::EM_Language, std::string>& texts) {
  std::string title = "ID\tID_Transfer";
  std::string row = "1\t0";
  for (int i = 0; i < static_cast<int>(hybrid::EM_Language::Max); ++i) {
    const auto language = static_cast<hybrid::EM_Language>(i);
    title += "\tString_" + hybrid::EnumToString(language);
    auto it = texts.find(language);
    row += "\t" + (it == texts.end() ? std::string() : it->second);
  }
  return title + "\n" + row + "\n";
}

// The configuration as seen by a channel: servers, translations and the
// configuration folder, all set by the test.
class FakeChannel final : public hybrid::IConfigChannel {
 public:
  std::string GetConfigDir() override { return configDir; }
  hybrid::ServerDataList EnumServerData() override { return servers; }
  bool IsLoadTranslator() override { return loadTranslator; }
  std::string GetLanguageTranslator(std::int32_t id) override {
    auto it = translations.find(id);
    return it == translations.end() ? std::string() : it->second;
  }

  std::string configDir = "Static/Config/QZTHY";
  hybrid::ServerDataList servers;
  bool loadTranslator = false;
  std::map<std::int32_t, std::string> translations;
};

inline hybrid::ServerDataPtr MakeServer(std::int32_t id, std::string area, std::optional<std::string> name,
                                        std::string ip, std::int32_t port, std::int32_t state, std::string notify) {
  auto s = std::make_shared<hybrid::ServerData>();
  s->nServerID = id;
  s->AreaName = std::move(area);
  s->strServerName = std::move(name);
  s->ip = std::move(ip);
  s->port = port;
  s->nState = state;
  s->NotifyUrl = std::move(notify);
  return s;
}

inline void ResetConfigGlobals() {
  hybrid::CConfigSplit::Destroy();
  hybrid::Config_HybridPre::Destroy();
  hybrid::CScreenAutorotateMgr::Destroy();
  hybrid::CTBLInfo_BaseStatic::Destroy();
  hybrid::CTBLInfo_Base::Destroy();
  hybrid::ConfigChannelLink::Set({});
  hybrid::CConfigSplit::s_dgCoreSettings = nullptr;
  hybrid::CTBLInfo_BaseStatic::s_dgCoreLanguage = nullptr;
  hybrid::TimeStringSplit::SetStringSource({});
}

class ConfigFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    host::Application::ResetForTests();
    hybrid::AppPath::ResetForTests();
    host::AppSettings settings;
    settings.dataPath = dir_ / "data";
    settings.streamingAssetsPath = dir_ / "packaged";
    settings.persistentDataPath = dir_ / "persistent";
    settings.temporaryCachePath = dir_ / "cache";
    settings.language = host::SystemLanguage::Unknown;
    // The string tables every language choice loads.
    WriteDataResource("Static/Config/MultilingualUpdateFile.txt",
                      "LanguageType\tSystemLanguageList\tNoticePath\tUpdatePath\n"
                      "Simplified\tChineseSimplified\tNotice.ini\tUpdate.ini\n");
    WriteDataResource("Static/Config/StaticString.txt", StaticStringTable({}));
    host::Application::Configure(settings);
    engine_ = std::make_unique<host::Engine>(clock_);
    hybrid::XTFile::s_bIsThread = false;
    ResetConfigGlobals();
  }

  void TearDown() override {
    ResetConfigGlobals();
    engine_.reset();
    hybrid::XTFile::s_bIsThread = true;
    hybrid::AppPath::ResetForTests();
    host::Application::ResetForTests();
  }

  std::string ConfigDir() const { return hybrid::AppPath::ConfigPath(); }
  std::string SplitFile() const { return ConfigDir() + "Config_CommonSplit.txt"; }
  std::string OldFile() const { return ConfigDir() + "Config_Common.txt"; }
  // The packaged configuration of the shipped channel, as a UTF-16 text file.
  void WriteResource(std::string_view text, std::string_view dir = "Static/Config/QZTHY") {
    WriteFile(dir_ / ("data/Resources/" + std::string(dir) + "/Config.txt"), Utf16File(text));
  }
  void WriteResourceRaw(const std::string& bytes) {
    WriteFile(dir_ / "data/Resources/Static/Config/QZTHY/Config.txt", bytes);
  }
  void WriteDataResource(const std::string& path, std::string_view text) {
    WriteFile(dir_ / ("data/Resources/" + path), Utf16File(text));
  }

  // Everything the daily log files hold so far, as text.
  std::string LogText() const {
    return daily_log_support::DailyLogText(dir_.path() / "cache");
  }

  hybrid::CConfigSplit& Config() { return *hybrid::CConfigSplit::Inst(); }

  // Server ids of the stored list, in order.
  std::vector<int> ServerIds() {
    std::vector<int> ids;
    for (const auto& [id, s] : Config().EnumServerData()) ids.push_back(id);
    return ids;
  }

  TempDir dir_;
  host::ManualClock clock_;
  std::unique_ptr<host::Engine> engine_;
};

}  // namespace config_test
