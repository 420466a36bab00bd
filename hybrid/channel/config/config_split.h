// CConfigSplit: the common configuration, the few settings that must survive
// between runs before any server has been reached: the last known server
// list, whether the user accepted the user agreement, the interface language
// and a deep-link flag and value.
//
// Loading (LoadConfig_Common, once per process) reads the first of:
//   1. AppPath::ConfigPath() + "Config_CommonSplit.txt", when it exists;
//   2. AppPath::ConfigPath() + "Config_Common.txt" (older versions), when it
//      exists and is an old-format file (it holds a "Server", "Agreement" or
//      "Language" section);
//   3. the packaged text resource <channel config dir> + "/Config".
// The analysis (Analyze_Common) applies every line (config_common_format.h),
// chooses a language when none was chosen in this run, resets the screen
// orientation to landscape unless it is landscape or portrait, and reads
// the packaged resource on top when a file gave no server. A malformed file
// (a bad number, a server line with fewer than seven fields, a duplicate
// server id, a language outside the known ones) is logged and the packaged
// resource is read instead; settings applied before the bad line stay. An
// empty or unreadable file is logged and the packaged resource is read
// instead. A missing or empty packaged resource raises a CheckError to the
// caller and leaves the configuration not loaded.
//
// Saving (SaveConfig_Common) replaces Config_CommonSplit.txt atomically with
// the UTF-16 LE text of config_common_format.h, first taking the channel's
// server list when asked; failures are logged, never raised. A server whose
// fields the format cannot hold is left out with an error line.
//
// The language goes to the static string tables (CTBLInfo_BaseStatic), which
// take only their first initialisation in a run. The application core
// connects itself through s_dgCoreSettings; the channel through
// ConfigChannelLink (config_channel.h).
//
// A plain lazy singleton (Inst(); Destroy() forgets it). Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "hybrid/channel/config/config_common_format.h"
#include "hybrid/channel/config/server_data.h"
#include "hybrid/foundation/singletons/inst_accessors.h"
#include "hybrid/tables/strings/em_language.h"

namespace hybrid {

class CConfigSplit : public LazyInst<CConfigSplit> {
 public:
  // The language settings of the live application core.
  struct CoreSettings {
    EM_Language LANGUAGE = EM_Language::Simplified;
    int FONTSIZEOFFSET = 0;
  };
  // The live core's settings, or nullopt while there is no core. Set by the
  // application core when it is created.
  using DGCoreSettings = std::function<std::optional<CoreSettings>()>;
  static inline DGCoreSettings s_dgCoreSettings;

  static constexpr std::string_view _FlagSever = ConfigCommonSection::Server;
  static constexpr std::string_view _Agreement = ConfigCommonSection::Agreement;
  static constexpr std::string_view _Language = ConfigCommonSection::Language;
  static constexpr std::string_view _IsDeepLink = ConfigCommonSection::IsDeepLink;
  static constexpr std::string_view _DeepLinkValue = ConfigCommonSection::DeepLinkValue;

  static constexpr std::string_view kConfigCommonSplitFile = "Config_CommonSplit.txt";
  static constexpr std::string_view kConfigCommonFile = "Config_Common.txt";

  CConfigSplit();
  CConfigSplit(const CConfigSplit&) = delete;
  CConfigSplit& operator=(const CConfigSplit&) = delete;

  static void Destroy() { ResetInst(); }

  void LoadConfig_Common();
  // With bFtpSucc the stored servers are first replaced by the channel's.
  void SaveConfig_Common(bool bFtpSucc);
  // The stored servers, (id, server) in list order.
  ServerDataList EnumServerData() const { return m_mapServerData.Entries(); }
  const ServerDataMap& ServerMap() const { return m_mapServerData; }

  // Stores the language and initialises the static string tables with it;
  // -1 becomes Simplified without a core, the core's LANGUAGE with one
  // (both mark the language to be saved); a language still -1 with a core is
  // a CheckError.
  void InitLanguageCon(int language);
  // SaveConfig_Common(false) when the language was filled in by default.
  void SaveLanguageCon();

  // -1 for "nil", 4 for "drawInvasion", otherwise 0.
  int GetDeepLinkValue() const;
  // -1 for "nil", 4 for "drawInvasion", otherwise -2.
  int GetSDKDeepLinkValue() const;

  // The steps of the load, as the log lines name them.
  // Analyses a whole configuration text; false when it was malformed.
  bool Analyze_Common(std::string_view txt, bool bResource);
  // Reads and analyses a configuration file (falls back to the resource when
  // it is empty or unreadable).
  void LoadNotResource_Common(const std::string& strPath);
  // Reads and analyses the packaged resource; a missing or empty resource is
  // a CheckError.
  void LoadResource_Common();
  // Whether Config_Common.txt at strPath is an old-format file; any error
  // is logged and answers false.
  bool IsOldVersion1Common(const std::string& strPath);

  // Derived paths.
  std::string m_strConfigCommFileName() const;
  std::string m_strConfigResource() const;

  // Properties.
  bool IsReadAgreement() const { return m_bAgreement; }
  void IsReadAgreement(bool value) { m_bAgreement = value; }
  bool LanguageInit() const { return m_bLanguageInit; }
  EM_Language Language() const { return m_emLanguage; }
  void Language(EM_Language value) { m_emLanguage = value; }
  bool IsDeepLink() const { return m_bIsDeepLink; }
  void IsDeepLink(bool value) { m_bIsDeepLink = value; }
  std::int32_t DeepLinkValue() const { return m_nDeepLinkValue; }
  void DeepLinkValue(std::int32_t value) { m_nDeepLinkValue = value; }
  const std::string& szDeepLinkValue() const { return m_szDeepLinkValue; }
  void szDeepLinkValue(std::string value) { m_szDeepLinkValue = std::move(value); }
  bool IsFromStatic() const { return m_bLoadFromStatic; }

  bool m_bInitConfigCommon = false;
  std::string m_strConfigCommSplitFileName;
  bool m_bLoadFromStatic = false;
  ServerDataMap m_mapServerData;
  bool m_bAgreement = false;
  bool m_bLanguageInit = false;
  EM_Language m_emLanguage = EM_Language::Initialize;
  bool m_bIsDeepLink = false;
  std::int32_t m_nDeepLinkValue = 0;
  std::string m_szDeepLinkValue = "default";
  bool bNeedSaveLanguageCon = false;

 private:
  void ApplyLine(std::string_view section, const std::string& line);
  std::string BuildSaveText();
};

}  // namespace hybrid
