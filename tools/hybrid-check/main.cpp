// hybrid-check: the version check of the shipped channel against a server,
// printed as JSON.
//
//   hybrid-check --update-url ADDR [--notice-url ADDR] [--app-version V]
//                [--res-version V] [--language NAME]
//                [--data DIR] [--persistent DIR] [--cache DIR]
//
// ADDR is what the application core holds as UPDATEINIURL / NOTICEURL: host
// and path without a scheme ("127.0.0.1:8080" or "cdn.example/game"); the
// notice address defaults to the update address. The shipped channel reads
// ADDR/ab_ad/qzthy/Update.ini and Notice.ini (or the files its language's
// record names). --app-version is the installed application version (default
// "0.0.0"), --res-version the local resource version (default "0.0.0"),
// --language the game language by EM_Language name (default Simplified).
//
// The folder options mean what they mean for the player: --data the data
// directory, whose tables (Resources/Static/Config/...) supply the
// multilingual update file record, the start-up strings (opening dates) and
// the stored server list; --persistent the persistent data folder (its
// Config/URL.txt applies, and a failed fetch stores the fallback
// configuration there, as the player does); --cache the temporary cache
// folder (the daily log Log/<year>-<month>-<day>/Log.txt). A folder not
// given is a private temporary one, removed on every exit (Ctrl-C included);
// without --data it holds the tool's own tables: the record of the chosen
// language with the default file names and the start-up date strings.
//
// The check runs the shipped channel class itself (ChannelImp_HybridPre, so
// its folders and platform are what clients use) on a host engine with a
// real clock, with the desktop's simulated Java side recording the start-up
// events it reports to the SDK, in a temporary deployment made fresh under
// an unpredictable name in the temporary folder (mkdtemp) and removed
// afterwards. The JSON names the channel, the fields and properties of the
// channel's records: servers (with their translated names and opening dates
// in the chosen language), maintenance, the package record and whether an
// update is needed for the given application version, the resource record,
// rules, limits, notices, the start-up events, and "problems": every warning
// and error the check logged (a file that is not UTF-16 little-endian text,
// unknown sections, lines before the first section, skipped lines, duplicate
// servers and records), without the source locations of failed checks.
//
// Exit codes: 0 done; 1 the check could not run; 2 bad usage; 3 the
// private Update.ini could not be fetched (an error, a time-out, or no file
// record for the language); 4 it was fetched but named no package or no
// resource record; 130 interrupted.
#include <CLI/CLI.hpp>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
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
#include "hybrid/foundation/utils/version_max.h"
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
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kNotFetched = 3;
constexpr int kNotParsed = 4;
constexpr int kInterrupted = 130;

constexpr const char* kExitCodes =
    "Exit codes: 0 done, 1 the check could not run, 2 bad usage, 3 the private Update.ini could not be "
    "fetched, 4 it was fetched but names no [apk] or no [ResVer] record, 130 interrupted.\n";

// Set by SIGINT and SIGTERM; the check stops at the next frame and the
// temporary folders are removed on the way out.
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) { g_interrupted = 1; }

void InstallInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking wait returns early
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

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

// The text of the layer's check that the language has a multilingual
// update file record.
constexpr std::string_view kNoRecordCheck = "GetMultilingualUpdateFileByLanguage";

bool PathChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '/' || c == '+' || c == '-';
}

// The length of a source location starting at `at`: an optional absolute
// folder prefix, a source root (host/, hybrid/, ...), a path ending in .cpp,
// .h or .hpp, an optional comma, the line, an optional comma and the
// function name. 0 when none starts there.
std::size_t LocationAt(std::string_view text, std::size_t at) {
  static constexpr std::string_view kRoots[] = {"host/", "hybrid/", "devserver/", "tools/", "app/"};
  std::size_t end = at;
  while (end < text.size() && PathChar(text[end])) ++end;
  const std::string_view run = text.substr(at, end - at);
  // The root folder: at the start, or after an absolute prefix whose
  // segments are not empty. The deepest one wins.
  for (std::size_t root = run.size(); root-- > 0;) {
    if (root > 0 && (root < 3 || run[0] != '/' || run[root - 1] != '/' ||
                     run.substr(0, root).find("//") != std::string_view::npos))
      continue;
    std::string_view rest = run.substr(root);
    std::size_t rootLength = 0;
    for (std::string_view name : kRoots)
      if (rest.substr(0, name.size()) == name) rootLength = name.size();
    if (rootLength == 0) continue;
    // The longest path that ends in a source extension and is followed by a line.
    for (std::size_t cut = rest.size(); cut > rootLength; --cut) {
      const std::string_view path = rest.substr(0, cut);
      std::size_t ext = 0;
      for (std::string_view e : {std::string_view(".cpp"), std::string_view(".hpp"), std::string_view(".h")})
        if (path.size() >= rootLength + 1 + e.size() && path.substr(path.size() - e.size()) == e) ext = e.size();
      if (ext == 0) continue;
      std::size_t pos = at + root + cut;
      if (pos < text.size() && text[pos] == ',') ++pos;
      const std::size_t digits = pos;
      while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
      if (pos == digits) continue;
      if (pos < text.size() && text[pos] == ',') ++pos;
      while (pos < text.size() &&
             (std::isalnum(static_cast<unsigned char>(text[pos])) || text[pos] == '_' || text[pos] == '~'))
        ++pos;
      return pos - at;
    }
  }
  return 0;
}

// A log line or error text as a user sees it: the source locations that
// failed checks and engine errors carry ("[CHECK]" text, file, line and
// function) are dropped.
std::string ForUser(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = PathChar(text[at]) ? LocationAt(text, at) : 0;
    if (length > 0) {
      at += length;
    } else {
      out += text[at++];
    }
  }
  text = std::move(out);
  for (std::size_t at; (at = text.find("[CHECK]")) != std::string::npos;) text.erase(at, 7);
  while (!text.empty() && (text.back() == ',' || text.back() == ' ')) text.pop_back();
  return text;
}

void WriteTable(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  const hybrid::Bytes bytes = hybrid::EncodeText(text, hybrid::TextEncoding::Utf16LE, true);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// The tool's own tables, used without --data: the multilingual update file
// table with one record of empty paths for the language (the default file
// names), and the start-up strings that opening dates are rendered from
// (10025 the date of every language but English, 10026 the English date,
// 10027 to 10038 the English month names).
void WriteDefaultTables(const std::string& data, hybrid::EM_Language language) {
  const std::filesystem::path config = std::filesystem::path(data) / "Resources/Static/Config";
  WriteTable(config / "MultilingualUpdateFile.txt", "LanguageType\tSystemLanguageList\tNoticePath\tUpdatePath\n" +
                                                        hybrid::EnumToString(language) + "\tUnknown\t\t\n");

  std::string strings = "ID\tID_Transfer";
  std::string dates = "10025\t0";
  for (int l = static_cast<int>(hybrid::EM_Language::Simplified); l < static_cast<int>(hybrid::EM_Language::Max); ++l) {
    const auto each = static_cast<hybrid::EM_Language>(l);
    strings += "\tString_" + hybrid::EnumToString(each);
    switch (each) {
      case hybrid::EM_Language::Simplified:
      case hybrid::EM_Language::Traditional:
      case hybrid::EM_Language::Japanese: dates += "\t{0}\xE5\xB9\xB4{1}\xE6\x9C\x88{2}\xE6\x97\xA5"; break;  // 年 月 日
      case hybrid::EM_Language::Korean: dates += "\t{0}\xEB\x85\x84 {1}\xEC\x9B\x94 {2}\xEC\x9D\xBC"; break;  // 년 월 일
      default: dates += "\t{0}-{1}-{2}"; break;
    }
  }
  const std::string columns(static_cast<std::size_t>(hybrid::EM_Language::Max), '\t');
  auto englishOnly = [&](int id, const std::string& text) {
    std::string line = std::to_string(id) + "\t0";
    for (int l = 0; l < static_cast<int>(hybrid::EM_Language::Max); ++l)
      line += "\t" + (l == static_cast<int>(hybrid::EM_Language::English) ? text : std::string());
    return line + "\n";
  };
  strings += "\n" + dates + "\n" + englishOnly(10026, "{0} {1}, {2}");
  const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 0; m < 12; ++m) strings += englishOnly(10027 + m, months[m]);
  WriteTable(config / "StaticString.txt", strings);
}

// One folder of the deployment: the user's, or one inside the temporary
// deployment.
std::string FolderOr(const std::string& given, const TempDeployment& temp, const std::string& name) {
  return given.empty() ? temp.Folder(name) : given;
}

struct Folders {
  std::string data, persistent, cache;
};

int Run(const std::string& updateUrl, const std::string& noticeUrl, const std::string& appVersion,
        const std::string& resVersion, hybrid::EM_Language language, const Folders& folders) {
  TempDeployment temp;
  host::AppSettings settings;
  settings.dataPath = FolderOr(folders.data, temp, "data");
  settings.streamingAssetsPath = temp.Folder("packaged");
  settings.persistentDataPath = FolderOr(folders.persistent, temp, "persistent");
  settings.temporaryCachePath = FolderOr(folders.cache, temp, "cache");
  settings.language = host::SystemLanguage::Unknown;
  const std::string dataDir = folders.data;
  if (dataDir.empty()) WriteDefaultTables(*settings.dataPath, language);
  host::Application::Configure(settings);
  hybrid::XTFile::s_bIsThread = false;

  // Every warning and error of the layer is a problem worth showing.
  std::vector<std::string> problems;
  host::Debug::SetConsoleEnabled(false);
  const int handler = host::Debug::AddHandler([&](const std::string& m, const std::string&, host::LogType t) {
    if (t == host::LogType::Warning || t == host::LogType::Error || t == host::LogType::Exception) {
      problems.push_back(ForUser(m));
    }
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
    // The start-up strings (opening dates) come from the data folder's
    // tables or the tool's own; the stored servers (the fallback) only from
    // a data folder.
    try {
      config->InitLanguageCon(static_cast<int>(language));
      if (!dataDir.empty()) config->LoadConfig_Common();
    } catch (const std::exception& e) {
      problems.push_back(ForUser(e.what()));
    }
    config->Language(language);
    // Opening dates are rendered from the start-up strings, which connect
    // themselves to the date texts when the store is made.
    (void)hybrid::CTBLInfo_BaseStatic::Inst();

    auto holder = host::GameObject::Create("ChannelGlobal");
    auto* channel = holder->AddComponent<ChannelImp_HybridPre>();
    std::optional<std::string> callbackResult;
    const host::Coroutine routine = channel->StartCoroutine(channel->AppCheckVersion(
        [&](const std::optional<std::string>& result) {
          callbackResult = result;
          if (callbackResult) *callbackResult = ForUser(*callbackResult);
        }));
    // Both files give up after ten seconds; the margin covers the frames.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (engine.routines().IsRunning(routine) && std::chrono::steady_clock::now() < deadline && !g_interrupted) {
      engine.Step();
    }

    std::vector<std::string> events;
    for (const auto& args : javaSide.EventsOf("LogPlayerDataWithType"))
      if (!args.empty()) events.push_back(args.front());
    if (g_interrupted) {
      std::cerr << "hybrid-check: interrupted\n";
      code = kInterrupted;
    } else {
      std::cout << Report(*channel, core, language, callbackResult, events, problems).dump(2) << "\n";
      if (callbackResult && callbackResult->find(kNoRecordCheck) != std::string::npos) {
        std::cerr << "hybrid-check: the data directory has no multilingual update file record for "
                  << hybrid::EnumToString(language)
                  << " (a line of Resources/Static/Config/MultilingualUpdateFile.txt with that LanguageType)\n";
        code = kNotFetched;
      } else if (channel->UpdateIniResult() != BaseChannel_HybridPre::EM_FetchResult::Succeeded) {
        std::cerr << "hybrid-check: the private Update.ini could not be fetched"
                  << (callbackResult && !callbackResult->empty() ? ": " + *callbackResult : std::string(" in time"))
                  << " (see \"result\" and \"problems\"; is the server running and the address right?)\n";
        code = kNotFetched;
      } else if (!channel->APKData() || !channel->RESVERSION()) {
        std::cerr << "hybrid-check: Update.ini names no "
                  << (!channel->APKData() && !channel->RESVERSION() ? "[apk] and no [ResVer]"
                      : !channel->APKData()                         ? "[apk]"
                                                                    : "[ResVer]")
                  << " record for this version (see \"problems\")\n";
        code = kNotParsed;
      }
    }
    hybrid::ChannelAppCoreLink::Set({});
    hybrid::ChannelUpdateManagerLink::Set({});
    hybrid::ConfigChannelLink::Set({});
  }
  host::Debug::RemoveHandler(handler);
  return code;
}

// The names --language takes.
std::string LanguageNames() {
  std::string names;
  for (int l = static_cast<int>(hybrid::EM_Language::Simplified); l < static_cast<int>(hybrid::EM_Language::Max); ++l) {
    if (!names.empty()) names += ", ";
    names += hybrid::EnumToString(static_cast<hybrid::EM_Language>(l));
  }
  return names;
}

int Usage(const std::string& reason) {
  std::cerr << "hybrid-check: " << reason << " (see hybrid-check --help)\n";
  return kUsage;
}

std::string Absolute(const std::string& folder) {
  return folder.empty() ? folder : std::filesystem::absolute(folder).lexically_normal().generic_string();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"The version check of the shipped channel against a server, printed as JSON on stdout."};
  app.footer(kExitCodes);
  app.set_version_flag("--version", std::string("hybrid-check ") + HYBRID_VERSION);
  std::string updateUrl, noticeUrl, appVersion = "0.0.0", resVersion = "0.0.0", languageName = "Simplified";
  Folders folders;
  app.add_option("--update-url", updateUrl,
                 "update address without scheme, as the core's UPDATEINIURL (host[:port][/path]; required)")
      ->required();
  app.add_option("--notice-url", noticeUrl, "notice address without scheme (default: the update address)");
  app.add_option("--app-version", appVersion, "installed application version (default: 0.0.0)");
  app.add_option("--res-version", resVersion, "local resource version (default: 0.0.0)");
  app.add_option("--language", languageName, "game language: " + LanguageNames() + " (default: Simplified)");
  app.add_option("--data", folders.data,
                 "data directory with the multilingual, string and configuration tables (default: the tool's own "
                 "tables in a temporary folder)")
      ->check(CLI::ExistingDirectory);
  app.add_option("--persistent", folders.persistent,
                 "persistent data folder: its Config/URL.txt applies (default: a temporary folder)")
      ->check(CLI::ExistingDirectory);
  app.add_option("--cache", folders.cache,
                 "temporary cache folder: holds the daily log Log/<date>/Log.txt (default: a temporary folder)")
      ->check(CLI::ExistingDirectory);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    return Usage(e.what());
  }
  if (WithoutScheme(updateUrl).empty()) return Usage("--update-url: the address is empty");
  for (const auto& [name, text] : {std::pair{"--update-url", &updateUrl}, std::pair{"--notice-url", &noticeUrl}}) {
    if (WithoutScheme(*text).find("://") != std::string::npos) {
      return Usage(std::string(name) + ": \"" + *text +
                   "\": give the address as host[:port][/path]; the client always asks over http://");
    }
  }
  for (const auto& [name, text] : {std::pair{"--app-version", &appVersion}, std::pair{"--res-version", &resVersion}}) {
    if (!hybrid::ParseVersionText(*text).version) {
      return Usage(std::string(name) + ": not a version: \"" + *text + "\" (two to four numbers separated by \".\")");
    }
  }
  const auto language = hybrid::TryParseEnum<hybrid::EM_Language>(languageName);
  if (!language || *language == hybrid::EM_Language::Initialize || *language == hybrid::EM_Language::Max ||
      !hybrid::IsEnumDefined(*language)) {
    return Usage("--language: not a language: \"" + languageName + "\" (one of " + LanguageNames() + ")");
  }
  updateUrl = WithoutScheme(updateUrl);
  noticeUrl = noticeUrl.empty() ? updateUrl : WithoutScheme(noticeUrl);
  folders.data = Absolute(folders.data);
  folders.persistent = Absolute(folders.persistent);
  folders.cache = Absolute(folders.cache);
  InstallInterruptHandlers();
  try {
    return Run(updateUrl, noticeUrl, appVersion, resVersion, *language, folders);
  } catch (const std::exception& e) {
    std::cerr << "hybrid-check: the check could not run: " << e.what() << "\n";
    return kFailed;
  }
}
