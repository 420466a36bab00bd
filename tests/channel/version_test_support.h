// A small deployment for the server version file tests: data, packaged,
// persistent and cache folders in a fresh temporary folder, an engine on a
// manual clock, the multilingual update file table, an application core and
// an update manager double linked to the channel, a test channel component,
// and a development server over the test's own update tree. Log lines are
// written synchronously so the tests can read them back.
#pragma once

#include <gtest/gtest.h>

#include <any>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "devserver/dev_server.h"
#include "host/core/engine.h"
#include "host/core/game_object.h"
#include "host/net/web_request_pump.h"
#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/time/clock.h"
#include "hybrid/channel/config/config_channel.h"
#include "hybrid/channel/config/config_split.h"
#include "hybrid/channel/version/base_channel_hybrid_pre.h"
#include "hybrid/channel/version/channel_links.h"
#include "hybrid/foundation/log/log_file.h"
#include "hybrid/foundation/settings/deployment_settings.h"
#include "hybrid/foundation/text_encoding.h"
#include "hybrid/foundation/utils/time_string_split.h"
#include "hybrid/tables/strings/tbl_info_base.h"
#include "hybrid/tables/strings/tbl_info_base_static.h"
#include "hybrid/update/paths/app_path.h"
#include "tests/foundation/daily_log_support.h"
#include "tests/host/platform_test_support.h"

namespace version_test {

using host::testing_support::LogCapture;
using host::testing_support::ReadFile;
using host::testing_support::TempDir;
using host::testing_support::WriteFile;

// UTF-16 LE bytes of UTF-8 text, with a byte-order mark unless told.
inline std::string Utf16(std::string_view text, bool withBom = true) {
  hybrid::Bytes b = hybrid::EncodeText(text, hybrid::TextEncoding::Utf16LE, withBom);
  return std::string(b.begin(), b.end());
}

class FakeCore final : public hybrid::IChannelAppCore {
 public:
  std::optional<std::string> APPVERSION() const override { return appVersion; }
  std::string NOTICEURL() const override { return noticeUrl; }
  std::string VERCONFIGURL() const override { return verConfigUrl; }
  std::string UPDATEINIURL() const override { return updateIniUrl; }
  void SetNOTICEURL(std::string v) override { noticeUrl = std::move(v); }
  void SetVERCONFIGURL(std::string v) override { verConfigUrl = std::move(v); }
  void SetUPDATEINIURL(std::string v) override { updateIniUrl = std::move(v); }

  std::optional<std::string> appVersion = "1.2.0";
  std::string noticeUrl;
  std::string verConfigUrl;
  std::string updateIniUrl;
};

class FakeUpdateManager final : public hybrid::IChannelUpdateManager {
 public:
  std::string LocalResVersion() const override { return localResVersion; }
  void StartUpdateApp(const std::string& szRemotePath, const std::string& szLocalPath,
                      hybrid::AppDownloadCallbacks callbacks) override {
    started.push_back({szRemotePath, szLocalPath});
    last = std::move(callbacks);
  }

  std::string localResVersion = "0.0.0";
  std::vector<std::pair<std::string, std::string>> started;
  hybrid::AppDownloadCallbacks last;
};

// A channel as the shipped one is laid out, with settable public addresses
// and a record of the events it was asked to report.
class VersionTestChannel final : public hybrid::BaseChannel_HybridPre {
  HOST_COMPONENT(VersionTestChannel, hybrid::BaseChannel_HybridPre)

 public:
  bool Init() override { return true; }
  std::int32_t GetPlatfrom() override { return 35005; }
  std::string GetConfigDir() override { return "Static/Config/QZTHY"; }
  std::string GetUpdateDir() override { return updateDir; }
  std::string GetCGServerDir() override { return cgServerDir; }
  std::string GetCGNoticeDir() override { return cgNoticeDir; }
  void LogPlayerDataWithType(const std::string& name) override { events.push_back(name); }
  void DebugAddLocalServer() override { ++debugAddLocalServerCalls; }

  std::string updateDir = "ab_ad/qzthy/";
  std::string cgServerDir;
  std::string cgNoticeDir;
  std::vector<std::string> events;
  int debugAddLocalServerCalls = 0;
};

inline void ResetGlobals() {
  hybrid::CConfigSplit::Destroy();
  hybrid::CTBLInfo_BaseStatic::Destroy();
  hybrid::CTBLInfo_Base::Destroy();
  hybrid::ConfigChannelLink::Set({});
  hybrid::ChannelAppCoreLink::Set({});
  hybrid::ChannelUpdateManagerLink::Set({});
  hybrid::CConfigSplit::s_dgCoreSettings = nullptr;
  hybrid::CTBLInfo_BaseStatic::s_dgCoreLanguage = nullptr;
  hybrid::TimeStringSplit::SetStringSource({});
}

// The default multilingual update file table: Simplified and English with
// the default file names, Japanese with its own files.
inline constexpr const char* kMultilingualTable =
    "LanguageType\tSystemLanguageList\tNoticePath\tUpdatePath\n"
    "Simplified\tChineseSimplified\t\t\n"
    "English\tEnglish\t\t\n"
    "Japanese\tJapanese\tNotice_jp.ini\tUpdate_jp.ini\n";

class VersionFixture : public ::testing::Test {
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
    WriteDataResource("Static/Config/MultilingualUpdateFile.txt", kMultilingualTable);
    host::Application::Configure(settings);
    std::filesystem::create_directories(dir_.path() / "server");
    engine_ = std::make_unique<host::Engine>(clock_);
    hybrid::XTFile::s_bIsThread = false;
    ResetGlobals();
    hybrid::ChannelAppCoreLink::Set([this]() -> hybrid::IChannelAppCore* { return &core_; });
    hybrid::ChannelUpdateManagerLink::Set([this]() -> hybrid::IChannelUpdateManager* { return &manager_; });
    Config().Language(hybrid::EM_Language::Simplified);
    channelObject_ = host::GameObject::Create("ChannelGlobal");
    channel_ = channelObject_->AddComponent<VersionTestChannel>();
  }

  void TearDown() override {
    if (server_) server_->Stop();
    channel_ = nullptr;
    channelObject_.reset();
    engine_.reset();
    ResetGlobals();
    hybrid::XTFile::s_bIsThread = true;
    hybrid::AppPath::ResetForTests();
    host::Application::ResetForTests();
  }

  void WriteDataResource(const std::string& path, std::string_view text) {
    WriteFile(dir_ / ("data/Resources/" + path), Utf16(text));
  }
  // A file of the update tree, below the server's root.
  void PutServerFile(const std::string& path, const std::string& bytes) {
    WriteFile(dir_ / ("server/" + path), bytes);
  }
  // The private files of the test channel.
  void PutUpdateIni(std::string_view text) { PutServerFile("ab_ad/qzthy/Update.ini", Utf16(text)); }
  void PutNoticeIni(std::string_view text) { PutServerFile("ab_ad/qzthy/Notice.ini", Utf16(text)); }

  // Starts the development server and points the core's addresses at it.
  devserver::DevServer& Serve() {
    if (!server_) {
      devserver::DevServerOptions o;
      o.root = dir_.path() / "server";
      o.log = [](std::string_view) {};
      server_.emplace(std::move(o));
      server_->Start();
    }
    core_.updateIniUrl = server_->HostAndPort();
    core_.noticeUrl = server_->HostAndPort();
    return *server_;
  }

  hybrid::CConfigSplit& Config() { return *hybrid::CConfigSplit::Inst(); }

  // Starts the check on the channel; the callback's results are kept.
  void StartCheck() {
    routine_ = channel_->StartCoroutine(channel_->AppCheckVersion(
        [this](const std::optional<std::string>& e) { results_.push_back(e); }));
  }
  bool CheckRunning() const { return engine_->routines().IsRunning(routine_); }

  // Steps frames until `done` (the transfer runs in real time on the
  // network worker, so frames wait briefly for its news).
  template <class Pred>
  bool StepUntil(Pred done, int maxFrames = 3000) {
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      engine_->Step();
      host::WebRequestPump::Of(*engine_).WaitForActivity(0.02);
    }
    return done();
  }
  // Runs a whole check to its end (notices included).
  void RunCheck() {
    StartCheck();
    ASSERT_TRUE(StepUntil([this] { return !CheckRunning(); }));
  }

  std::vector<int> ServerIds() const {
    std::vector<int> ids;
    for (const auto& [id, s] : channel_->EnumServerData()) ids.push_back(id);
    return ids;
  }

  std::string LogText() const {
    return daily_log_support::DailyLogText(dir_.path() / "cache");
  }
  bool LogHas(const std::string& text) const { return LogText().find(text) != std::string::npos; }

  TempDir dir_;
  host::ManualClock clock_;
  std::unique_ptr<host::Engine> engine_;
  FakeCore core_;
  FakeUpdateManager manager_;
  std::shared_ptr<host::GameObject> channelObject_;
  VersionTestChannel* channel_ = nullptr;
  host::Coroutine routine_;
  std::vector<std::optional<std::string>> results_;
  std::optional<devserver::DevServer> server_;
};

}  // namespace version_test
