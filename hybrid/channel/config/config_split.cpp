/*
 * Loads the common configuration from the best source available, keeps it in memory and writes it
 * back. LoadConfig_Common picks a stored file or the packaged resource; either text goes through
 * Analyze_Common, which feeds each value line to ApplyLine together with its section. Trouble with
 * a stored file leads to the packaged copy, which has no further fallback. Reading a language also
 * sets up the string tables, and a language that had to be chosen here is marked for
 * SaveLanguageCon to write.
 */
#include "hybrid/channel/config/config_split.h"

#include <exception>
#include <memory>
#include <stdexcept>

#include "host/assets/asset.h"
#include "host/assets/resources.h"
#include "host/core/engine.h"
#include "hybrid/channel/config/config_channel.h"
#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/log/log_file.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/text_composite_format.h"
#include "hybrid/foundation/text_number_parse.h"
#include "hybrid/screens/adaptation/screen_autorotate_mgr.h"
#include "hybrid/tables/strings/tbl_info_base_static.h"
#include "hybrid/update/paths/app_path.h"

namespace hybrid {

namespace {

constexpr int kFirstLanguage = static_cast<int>(EM_Language::Initialize);
// Max is one past the last language, so the accepted range ends just below it.
constexpr int kLastLanguage = static_cast<int>(EM_Language::Max) - 1;

// Rethrowing is the way to reach the message behind an exception_ptr; it lets the catch-all
// handlers below log a text for whatever was thrown.
std::string ErrorText(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown error";
  }
}

// The text of the packaged resource, or null when it is missing (also when
// no engine runs, as the host's resources belong to the engine).
std::optional<std::string> LoadTextResource(const std::string& path) {
  if (host::Engine::CurrentOrNull() == nullptr) return std::nullopt;
  auto asset = host::Resources::Load<host::TextAsset>(path);
  if (!asset) return std::nullopt;
  return asset->text();
}

}  // namespace

CConfigSplit::CConfigSplit()
    : m_strConfigCommSplitFileName(AppPath::ConfigPath() + std::string(kConfigCommonSplitFile)) {}

std::string CConfigSplit::m_strConfigCommFileName() const {
  return AppPath::ConfigPath() + std::string(kConfigCommonFile);
}

// Asks for the channel on each call, so the folder follows a channel linked later. With the
// shipped folder the result is "Static/Config/QZTHY/Config".
std::string CConfigSplit::m_strConfigResource() const {
  IConfigChannel* channel = ConfigChannelLink::Get();
  const std::string dir = channel ? channel->GetConfigDir() : std::string(ConfigChannelLink::kShippedConfigDir);
  return dir + "/Config";
}

// The split file is tried first, then the older file if it holds a known section, then the
// packaged resource. Later calls return at once.
void CConfigSplit::LoadConfig_Common() {
  if (m_bInitConfigCommon) return;
  if (XTFile::ExistFile(m_strConfigCommSplitFileName)) {
    LoadNotResource_Common(m_strConfigCommSplitFileName);
  } else {
    const std::string oldFile = m_strConfigCommFileName();
    if (XTFile::ExistFile(oldFile) && IsOldVersion1Common(oldFile)) {
      LoadNotResource_Common(oldFile);
    } else {
      LoadResource_Common();
    }
  }
  // Set last, so an exception that leaves a loader keeps the flag false and the next call tries
  // again.
  m_bInitConfigCommon = true;
}

void CConfigSplit::LoadNotResource_Common(const std::string& strPath) {
  XTFile::Log("▲CConfigSplit LoadNotResource_Common " + strPath);
  std::string text;
  try {
    text = XTFile::ReadFileText(strPath).value_or(std::string());
    // Stands inside the try so that a missing or empty file takes the same way out as a failed
    // read.
    TCK::CHECK(!text.empty(), "CConfigSplit LoadNotResource_Common " + strPath);
  } catch (...) {
    // A stored file that cannot be used must not keep the configuration
    // from loading on every start: the packaged copy stands in for it.
    TCK::TERRO("▲CConfigSplit LoadNotResource_Common Exception " + ErrorText(std::current_exception()));
    LoadResource_Common();
    // The packaged text has been analysed by now; going on would analyse the unusable stored text
    // over it.
    return;
  }
  Analyze_Common(text, false);
}

void CConfigSplit::LoadResource_Common() {
  const std::string path = m_strConfigResource();
  XTFile::Log("▲CConfigSplit LoadResource_Common " + path);
  const std::optional<std::string> text = LoadTextResource(path);
  TCK::CHECK(text && !text->empty(), "CConfigSplit LoadResource_Common " + path);
  Analyze_Common(*text, true);
  m_bLoadFromStatic = true;
}

// One known header is enough. A file that cannot be read or is empty counts as not usable, which
// sends LoadConfig_Common to the packaged resource.
bool CConfigSplit::IsOldVersion1Common(const std::string& strPath) {
  try {
    XTFile::Log("▲IsOldVersion1Common " + strPath);
    const std::string text = XTFile::ReadFileText(strPath).value_or(std::string());
    TCK::CHECK(!text.empty(), "IsOldVersion1Common " + strPath);
    for (const ConfigCommonLine& line : ReadConfigCommonLines(text)) {
      if (line.bSection && (line.text == _FlagSever || line.text == _Agreement || line.text == _Language)) return true;
    }
    return false;
  } catch (...) {
    TCK::TERRO("▲CConfigSplit CommonIsOldVersion1 Exception " + ErrorText(std::current_exception()));
    return false;
  }
}

// bResource stops the fallback from recursing: the packaged text is analysed with true and so
// never loads itself again. The result tells whether this text was read without an exception;
// false is returned even when the packaged copy then loaded.
bool CConfigSplit::Analyze_Common(std::string_view txt, bool bResource) {
  try {
    m_mapServerData.Clear();
    std::string section;
    for (const ConfigCommonLine& line : ReadConfigCommonLines(txt)) {
      if (line.bSection) {
        section = line.text;
      } else {
        ApplyLine(section, line.text);
      }
    }

    // Reached with the flag unset when no language was read so far. Passing -1 means "not chosen"
    // and leaves the choice to InitLanguageCon.
    if (!m_bLanguageInit) {
      const bool hasCore = s_dgCoreSettings && s_dgCoreSettings().has_value();
      InitLanguageCon(hasCore ? static_cast<int>(CTBLInfo_BaseStatic::Inst()->GetDefaultLanuage()) : -1);
    }

    CScreenAutorotateMgr* orientation = CScreenAutorotateMgr::Inst();
    if (!orientation->IsInitializeOrientation()) {
      orientation->InitializeOrientation(CScreenAutorotateMgr::EM_ScreenOrientation::Landscape);
    }

    // A stored file without servers gets the packaged list. Settings already taken from the stored
    // file stay, unless the packaged text sets them as well.
    if (m_mapServerData.Empty() && !bResource) LoadResource_Common();
    return true;
  } catch (...) {
    TCK::TERRO("▲CConfigSplit Analyze_Common Exception " + ErrorText(std::current_exception()));
    if (!bResource) LoadResource_Common();
    return false;
  }
}

// A malformed number or a short server line throws, which ends the whole analysis in
// Analyze_Common. Lines of unknown sections are ignored.
void CConfigSplit::ApplyLine(std::string_view section, const std::string& line) {
  if (section == _FlagSever) {
    ConfigServerFields fields = ParseConfigServerLine(line);
    auto server = std::make_shared<ServerData>();
    server->nServerID = fields.nServerID;
    server->AreaName = std::move(fields.AreaName);
    server->strServerName = std::move(fields.strServerName);
    server->ip = std::move(fields.ip);
    server->port = fields.port;
    server->nState = fields.nState;
    server->NotifyUrl = std::move(fields.NotifyUrl);
    // Copied out first, because the pointer is moved away in the next call.
    const std::int32_t id = server->nServerID;
    m_mapServerData.Add(id, std::move(server));
  } else if (section == _Agreement) {
    // Any nonzero number counts as true, so "2" reads like "1".
    m_bAgreement = ParseInt32(line) != 0;
  } else if (section == _Language) {
    const std::int32_t language = ParseInt32(line);
    // Only the known languages (and -1, "not chosen") make sense to the
    // string tables; anything else is a damaged file.
    if (language < kFirstLanguage || language > kLastLanguage) {
      throw std::out_of_range("Language value out of range: " + line);
    }
    InitLanguageCon(language);
  } else if (section == _IsDeepLink) {
    m_bIsDeepLink = ParseInt32(line) != 0;
  } else if (section == _DeepLinkValue) {
    m_nDeepLinkValue = ParseInt32(line);
  }
}

// Settles the language and passes it to the string tables. Without core settings, "not chosen"
// becomes Simplified and the font offset is 0; with them, their language and offset are used. A
// language that came from the file is kept in both cases and does not ask for a save.
void CConfigSplit::InitLanguageCon(int language) {
  m_emLanguage = static_cast<EM_Language>(language);
  m_bLanguageInit = true;
  const std::optional<CoreSettings> core = s_dgCoreSettings ? s_dgCoreSettings() : std::nullopt;
  if (!core) {
    if (m_emLanguage == EM_Language::Initialize) {
      m_emLanguage = EM_Language::Simplified;
      bNeedSaveLanguageCon = true;
    }
    CTBLInfo_BaseStatic::Inst()->InitLanguage(m_emLanguage, 0);
    return;
  }
  if (m_emLanguage == EM_Language::Initialize) {
    m_emLanguage = core->LANGUAGE;
    bNeedSaveLanguageCon = true;
  }
  // The core settings may themselves hold Initialize, which must not reach the string tables.
  TCK::CHECK(m_emLanguage != EM_Language::Initialize, "CConfigSplit InitLanguageCon Language == Initialize");
  CTBLInfo_BaseStatic::Inst()->InitLanguage(m_emLanguage, core->FONTSIZEOFFSET);
}

void CConfigSplit::SaveLanguageCon() {
  if (bNeedSaveLanguageCon) SaveConfig_Common(false);
}

// With true, the server list is first replaced by the channel's; with false, the list in memory is
// written as it is. Write errors are logged and not passed on, so the caller does not learn of
// them.
void CConfigSplit::SaveConfig_Common(bool bFtpSucc) {
  if (bFtpSucc) {
    if (IConfigChannel* channel = ConfigChannelLink::Get()) {
      // Cleared only once a channel is known to exist; without one the old servers are still there
      // to be written.
      m_mapServerData.Clear();
      for (auto& [id, server] : channel->EnumServerData()) {
        if (server) m_mapServerData.Set(id, server);
      }
    } else {
      TCK::TERRO("▲CConfigSplit SaveConfig_Common no channel: the stored servers are kept");
    }
  }

  const std::string configPath = AppPath::ConfigPath();
  try {
    if (!XTFile::ExistDirectory(configPath)) {
      XTFile::CreateDirectory(configPath);
      XTFile::Log("#SaveConfig_Common AppPath.ConfigPath# Non-Exist");
    }
    XTFile::WriteFileTxt(m_strConfigCommSplitFileName, BuildSaveText());
  } catch (...) {
    const std::string error = ErrorText(std::current_exception());
    // Stays false if the check itself throws, so a second failure changes the log line but does
    // not escape the handler.
    bool exists = false;
    try {
      exists = XTFile::ExistDirectory(configPath);
    } catch (...) {
    }
    XTFile::Log(StringFormat(exists ? "[ERROR] AppPath.ConfigPath = {0} Exist" : "[ERROR] AppPath.ConfigPath = {0} NonExist",
                             configPath));
    TCK::TERRO(error);
  }
}

// Servers that the format cannot hold are logged and left out of the text, but stay in
// m_mapServerData.
std::string CConfigSplit::BuildSaveText() {
  ConfigCommonContent content;
  for (const auto& [id, server] : m_mapServerData) {
    ConfigServerFields fields;
    // The map key is written as the id, not the server's own nServerID.
    fields.nServerID = id;
    fields.AreaName = server->AreaName;
    // A missing name is written as the word "null", so the line keeps its seven fields.
    fields.strServerName = server->ServerName().value_or("null");
    fields.ip = server->ip;
    fields.port = server->port;
    fields.nState = server->nState;
    fields.NotifyUrl = server->NotifyUrl;
    if (!IsStorableConfigServer(fields)) {
      // Written as it is, this line would end the server list on the next
      // start (and with it the settings after it).
      TCK::TERRO(StringFormat("▲CConfigSplit SaveConfig_Common leaves out server {0}: a field is empty or holds \"-\"",
                              id));
      continue;
    }
    content.servers.push_back(std::move(fields));
  }
  content.nLanguage = static_cast<int>(m_emLanguage);
  content.bAgreement = m_bAgreement;
  content.bIsDeepLink = m_bIsDeepLink;
  content.nDeepLinkValue = m_nDeepLinkValue;
  return BuildConfigCommonText(content);
}

// Translates the text in m_szDeepLinkValue, not the stored number m_nDeepLinkValue. An unknown or
// empty text gives 0.
int CConfigSplit::GetDeepLinkValue() const {
  if (m_szDeepLinkValue == "nil") return -1;
  if (m_szDeepLinkValue == "drawInvasion") return 4;
  return 0;
}

// Differs from GetDeepLinkValue in the last case alone: an unknown text gives -2, which callers
// can tell from "nil" with -1.
int CConfigSplit::GetSDKDeepLinkValue() const {
  if (m_szDeepLinkValue == "nil") return -1;
  if (m_szDeepLinkValue == "drawInvasion") return 4;
  return -2;
}

}  // namespace hybrid
