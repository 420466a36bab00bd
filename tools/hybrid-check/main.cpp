// hybrid-check: the version check of the shipped channel against a server,
// printed as JSON.
//
//   hybrid-check --update-url ADDR [--notice-url ADDR] [--app-version V]
//                [--res-version V] [--language NAME] [--data DIR]
//
// ADDR is what the application core holds as UPDATEINIURL / NOTICEURL: host
// and path without a scheme ("127.0.0.1:8080" or "cdn.example/game"); the
// notice address defaults to the update address. The shipped channel reads
// ADDR/ab_ad/qzthy/Update.ini and Notice.ini (or the files its language's
// record names). --app-version is the installed application version (default
// "0.0.0"), --res-version the local resource version (default "0.0.0"),
// --language the game language by EM_Language name (default Simplified).
// --data names a data folder whose tables (Resources/Static/Config/...)
// supply the multilingual update file record, the start-up strings (for
// opening dates) and the stored server list; without it the record of the
// chosen language has empty paths (the default file names).
//
// The check runs the shipped channel class itself (ChannelImp_HybridPre, so
// its folders and platform are what clients use) on a host engine with a
// real clock, with the desktop's simulated Java side recording the start-up
// events it reports to the SDK, in a temporary deployment made fresh under
// an unpredictable name in the temporary folder (mkdtemp) and removed
// afterwards. The JSON names the channel, the fields and
// properties of the channel's records: servers (with their translated names
// and opening dates in the chosen language), maintenance, the package record
// and whether an update is needed for the given application version, the
// resource record, rules, limits, notices, the start-up events, and the log
// lines of the problems found (skipped lines, duplicates).
//
// Exit codes: 0 done; 1 bad usage; 2 the private Update.ini could not be
// fetched (an error, a time-out, or no file record for the language);
// 3 it was fetched but named no package or no resource record.
#include <CLI/CLI.hpp>

#include <stdlib.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/core/engine.h"
#include "host/core/game_object.h"
#include "host/net/web_request_pump.h"
#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/platform/log.h"
#include "host/time/clock.h"
#include "host/platform/java/simulated_java_side.h"
#include "hybrid/channel/config/config_split.h"
#include "hybrid/channel/sdk/channel_imp_hybrid_pre.h"
#include "hybrid/channel/sdk/sdk_activity_call.h"
#include "hybrid/channel/version/base_channel_hybrid_pre.h"
#include "hybrid/channel/version/channel_links.h"
#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/log/log_file.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/text_encoding.h"
#include "hybrid/foundation/text_enum.h"
#include "hybrid/foundation/utils/time_string_split.h"
#include "hybrid/tables/strings/em_language.h"
#include "hybrid/tables/strings/tbl_info_base_static.h"
#include "hybrid/update/paths/app_path.h"

namespace {

constexpr int kOk = 0;
constexpr int kUsage = 1;
constexpr int kNotFetched = 2;
constexpr int kNotParsed = 3;

using hybrid::BaseChannel_HybridPre;
using hybrid::ChannelImp_HybridPre;
// Keys in the order they are written, records before their details.
using json = nlohmann::ordered_json;

class CheckCore final : public hybrid::IChannelAppCore {
 public:
  std::optional<std::string> APPVERSION() const override { return appVersion; }
  std::string NOTICEURL() const override { return noticeUrl; }
  std::string VERCONFIGURL() const override { return verConfigUrl; }
  std::string UPDATEINIURL() const override { return updateIniUrl; }
  void SetNOTICEURL(std::string v) override { noticeUrl = std::move(v); }
  void SetVERCONFIGURL(std::string v) override { verConfigUrl = std::move(v); }
  void SetUPDATEINIURL(std::string v) override { updateIniUrl = std::move(v); }

  std::string appVersion = "0.0.0";
  std::string noticeUrl, verConfigUrl, updateIniUrl;
};

class CheckUpdateManager final : public hybrid::IChannelUpdateManager {
 public:
  std::string LocalResVersion() const override { return resVersion; }
  void StartUpdateApp(const std::string&, const std::string&, hybrid::AppDownloadCallbacks) override {}
  std::string resVersion = "0.0.0";
};

// A temporary deployment, removed when the check is done: a new folder only
// this user can enter, under a name nobody can guess or have prepared, so
// no other file of the temporary folder is ever touched.
class TempDeployment {
 public:
  TempDeployment() : root_(MakeRoot()) {}
  ~TempDeployment() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempDeployment(const TempDeployment&) = delete;
  TempDeployment& operator=(const TempDeployment&) = delete;
  std::string Folder(const std::string& name) const {
    std::filesystem::create_directories(root_ / name);
    return (root_ / name).generic_string();
  }

 private:
  static std::filesystem::path MakeRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hybrid-check-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot make a temporary folder " + pattern + ": " + std::strerror(errno));
    }
    return pattern;
  }

  std::filesystem::path root_;
};

std::string WithoutScheme(std::string address) {
  if (address.rfind("http://", 0) == 0) address.erase(0, 7);
  return address;
}

json Text(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }

json ServerJson(BaseChannel_HybridPre& channel, std::int32_t id, const hybrid::ServerDataPtr& s) {
  // The raw name first: translating replaces it.
  const json raw = Text(s->strServerName);
  return json{
      {"nServerID", s->nServerID},
      {"AreaName", s->AreaName},
      {"strServerName", raw},
      {"ServerName", Text(s->ServerName())},
      {"ip", s->ip},
      {"port", s->port},
      {"nState", s->nState},
      {"NotifyUrl", s->NotifyUrl},
      {"strAreaName", s->strAreaName},
      {"nAreaWeight", s->nAreaWeight},
      {"nServerWeight", s->nServerWeight},
      {"m_language", hybrid::EnumToString(s->m_language)},
      {"strStartTime", s->strStartTime()},
      {"m_strStartTime", s->m_strStartTime},
      {"IsMaintenance", channel.IsMaintenance(id)},
  };
}

const char* FetchName(BaseChannel_HybridPre::EM_FetchResult r) {
  switch (r) {
    case BaseChannel_HybridPre::EM_FetchResult::NotRun: return "NotRun";
    case BaseChannel_HybridPre::EM_FetchResult::Running: return "Running";
    case BaseChannel_HybridPre::EM_FetchResult::Succeeded: return "Succeeded";
    case BaseChannel_HybridPre::EM_FetchResult::Failed: return "Failed";
    case BaseChannel_HybridPre::EM_FetchResult::TimedOut: return "TimedOut";
    case BaseChannel_HybridPre::EM_FetchResult::Skipped: return "Skipped";
  }
  return "?";
}

json Report(ChannelImp_HybridPre& channel, const CheckCore& core, hybrid::EM_Language language,
            const std::optional<std::string>& callbackResult, const std::vector<std::string>& events,
            const std::vector<std::string>& problems) {
  json servers = json::array();
  for (const auto& [id, s] : channel.EnumServerData()) servers.push_back(ServerJson(channel, id, s));

  json translations = json::array();
  for (const auto& [id, t] : channel.m_mTranslator) {
    json texts = json::object();
    for (std::size_t i = 0; i < t.vLanguage.size(); ++i)
      texts[hybrid::EnumToString(static_cast<hybrid::EM_Language>(i))] = t.vLanguage[i];
    translations.push_back({{"nID", t.nID}, {"vLanguage", texts}});
  }

  json notices = nullptr;
  if (channel.m_lstServerNotice) {
    notices = json::array();
    for (const auto& n : *channel.m_lstServerNotice) {
      notices.push_back({{"bModalPopup", n.bModalPopup},
                         {"strTagName", n.strTagName},
                         {"strTitle", n.strTitle},
                         {"strContent", n.strContent}});
    }
  }

  json apk = nullptr;
  if (const auto& a = channel.APKData()) {
    apk = {{"Version", a->Version},   {"URL", a->URL},         {"FileName", a->FileName},
           {"FileVersion", a->FileVersion}, {"FileSize", a->FileSize}, {"FileMD5", a->FileMD5},
           {"PlatformName", a->PlatformName}};
  }
  json res = nullptr;
  if (const auto& r = channel.RESVERSION()) res = {{"SupportMaxVer", r->SupportMaxVer}, {"URL", r->URL}};
  json clientLog = nullptr;
  if (const auto& c = channel.UploadClientLogVer()) clientLog = {{"bUploadClientLog", c->bUploadClientLog}};

  json slots = json::object();
  for (std::size_t i = 0; i < channel.m_Version.size(); ++i)
    slots[hybrid::EnumToString(static_cast<hybrid::emVersionType>(i))] = channel.m_Version[i];

  return json{
      {"channel",
       {{"class", channel.GetType().name},
        {"GetPlatfrom", channel.GetPlatfrom()},
        {"GetConfigDir", channel.GetConfigDir()},
        {"GetUpdateDir", channel.GetUpdateDir()}}},
      {"UPDATEINIURL", core.updateIniUrl},
      {"NOTICEURL", core.noticeUrl},
      {"APPVERSION", core.appVersion},
      {"Language", hybrid::EnumToString(language)},
      {"result", Text(callbackResult)},
      {"UpdateIni", FetchName(channel.UpdateIniResult())},
      {"NoticeIni", FetchName(channel.NoticeIniResult())},
      {"events", events},
      {"servers", servers},
      {"HaveNewServerByFlag", channel.HaveNewServerByFlag()},
      {"m_sServerMaintenance",
       {{"m_strServerMaintenanceTitle", channel.GetServerMaintenceTitle()},
        {"m_dicServerMaintenanceList", channel.m_sServerMaintenance.m_dicServerMaintenanceList}}},
      {"m_apkVersion", apk},
      {"NeedUpdateApp", channel.NeedUpdateApp()},
      {"m_resVersion", res},
      {"m_eServerRule", hybrid::EnumToString(channel.m_eServerRule)},
      {"m_eNoticeRule", hybrid::EnumToString(channel.m_eNoticeRule)},
      {"m_bLock", channel.m_bLock},
      {"m_UploadClientLogVer", clientLog},
      {"m_nUpdateResFileSizeTotalLimit", channel.UpdateResFileSizeTotalLimit()},
      {"m_Version", slots},
      {"m_bIsLoadTranslator", channel.IsLoadTranslator()},
      {"m_mTranslator", translations},
      {"m_lstServerNotice", notices},
      {"problems", problems},
  };
}

// The multilingual update file table with one record of empty paths for
// the language: the default file names.
void WriteDefaultTables(const std::string& data, hybrid::EM_Language language) {
  const std::filesystem::path file = std::filesystem::path(data) / "Resources/Static/Config/MultilingualUpdateFile.txt";
  std::filesystem::create_directories(file.parent_path());
  const std::string text = "LanguageType\tSystemLanguageList\tNoticePath\tUpdatePath\n" +
                           hybrid::EnumToString(language) + "\tUnknown\t\t\n";
  const hybrid::Bytes bytes = hybrid::EncodeText(text, hybrid::TextEncoding::Utf16LE, true);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

int Run(const std::string& updateUrl, const std::string& noticeUrl, const std::string& appVersion,
        const std::string& resVersion, hybrid::EM_Language language, const std::string& dataDir) {
  TempDeployment temp;
  host::AppSettings settings;
  settings.dataPath = dataDir.empty() ? temp.Folder("data") : dataDir;
  settings.streamingAssetsPath = temp.Folder("packaged");
  settings.persistentDataPath = temp.Folder("persistent");
  settings.temporaryCachePath = temp.Folder("cache");
  settings.language = host::SystemLanguage::Unknown;
  if (dataDir.empty()) WriteDefaultTables(*settings.dataPath, language);
  host::Application::Configure(settings);
  hybrid::XTFile::s_bIsThread = false;

  // Every warning and error of the layer is a problem worth showing.
  std::vector<std::string> problems;
  host::Debug::SetConsoleEnabled(false);
  const int handler = host::Debug::AddHandler([&](const std::string& m, const std::string&, host::LogType t) {
    if (t == host::LogType::Warning || t == host::LogType::Error || t == host::LogType::Exception) problems.push_back(m);
  });

  host::RealClock clock;
  int code = kOk;
  {
    host::Engine engine(clock);
    engine.SetTargetFrameRate(30);
    host::WebRequestPump::Of(engine).InstallIdleWaiter();
    // The channel reports its start-up events to the SDK; the simulated Java
    // side answers for the SDK and records them.
    host::JavaSideSettings javaSettings;
    javaSettings.playerClass = hybrid::SdkActivity::PlayerClass();
    host::SimulatedJavaSide javaSide(javaSettings);

    CheckCore core;
    core.updateIniUrl = updateUrl;
    core.noticeUrl = noticeUrl;
    core.appVersion = appVersion;
    CheckUpdateManager manager;
    manager.resVersion = resVersion;
    hybrid::ChannelAppCoreLink::Set([&core]() -> hybrid::IChannelAppCore* { return &core; });
    hybrid::ChannelUpdateManagerLink::Set([&manager]() -> hybrid::IChannelUpdateManager* { return &manager; });

    hybrid::CConfigSplit* config = hybrid::CConfigSplit::Inst();
    if (!dataDir.empty()) {
      // The start-up strings (opening dates) and the stored servers (the
      // fallback) come from the data folder's tables.
      try {
        config->InitLanguageCon(static_cast<int>(language));
        config->LoadConfig_Common();
      } catch (const std::exception& e) {
        problems.push_back(e.what());
      }
    }
    config->Language(language);
    // Opening dates are rendered from the start-up strings, which connect
    // themselves to the date texts when the store is made.
    (void)hybrid::CTBLInfo_BaseStatic::Inst();

    auto holder = host::GameObject::Create("ChannelGlobal");
    auto* channel = holder->AddComponent<ChannelImp_HybridPre>();
    std::optional<std::string> callbackResult;
    const host::Coroutine routine = channel->StartCoroutine(channel->AppCheckVersion(
        [&](const std::optional<std::string>& result) { callbackResult = result; }));
    // Both files give up after ten seconds; the margin covers the frames.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (engine.routines().IsRunning(routine) && std::chrono::steady_clock::now() < deadline) engine.Step();

    std::vector<std::string> events;
    for (const auto& args : javaSide.EventsOf("LogPlayerDataWithType"))
      if (!args.empty()) events.push_back(args.front());
    std::cout << Report(*channel, core, language, callbackResult, events, problems).dump(2) << "\n";
    if (channel->UpdateIniResult() != BaseChannel_HybridPre::EM_FetchResult::Succeeded) {
      code = kNotFetched;
    } else if (!channel->APKData() || !channel->RESVERSION()) {
      code = kNotParsed;
    }
    hybrid::ChannelAppCoreLink::Set({});
    hybrid::ChannelUpdateManagerLink::Set({});
    hybrid::ConfigChannelLink::Set({});
  }
  host::Debug::RemoveHandler(handler);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"The version check of the shipped channel against a server, as JSON"};
  std::string updateUrl, noticeUrl, appVersion = "0.0.0", resVersion = "0.0.0", languageName = "Simplified", data;
  app.add_option("--update-url", updateUrl, "update address without scheme (the core's UPDATEINIURL)")->required();
  app.add_option("--notice-url", noticeUrl, "notice address without scheme (default: the update address)");
  app.add_option("--app-version", appVersion, "installed application version");
  app.add_option("--res-version", resVersion, "local resource version");
  app.add_option("--language", languageName, "game language (EM_Language name)");
  app.add_option("--data", data, "data folder with the multilingual, string and configuration tables")
      ->check(CLI::ExistingDirectory);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int r = app.exit(e);
    return r == 0 ? 0 : kUsage;
  }
  const auto language = hybrid::TryParseEnum<hybrid::EM_Language>(languageName);
  if (!language || *language == hybrid::EM_Language::Initialize || *language == hybrid::EM_Language::Max ||
      !hybrid::IsEnumDefined(*language)) {
    std::cerr << "--language: not a language: " << languageName << "\n";
    return kUsage;
  }
  updateUrl = WithoutScheme(updateUrl);
  noticeUrl = noticeUrl.empty() ? updateUrl : WithoutScheme(noticeUrl);
  try {
    return Run(updateUrl, noticeUrl, appVersion, resVersion, *language,
               data.empty() ? std::string() : std::filesystem::absolute(data).generic_string());
  } catch (const std::exception& e) {
    std::cerr << "hybrid-check: " << e.what() << "\n";
    return kNotFetched;
  }
}
