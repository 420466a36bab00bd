// ChannelVersionData: what the server version files say, and their reader.
//
// The records parsed from Update.ini and Notice.ini (private and public
// copies): the server list, the newest application package, the resource
// version, the update rules, the notices, server maintenance, the
// server-name translations, the client-log switch, the update size limit and
// the lock flag. BaseChannel_HybridPre (the channel component) holds them as
// its own fields by deriving from this class; the reader is kept apart from
// the component so that it can be exercised on its own.
//
// Grammar (the text is already decoded; lines end with "\r\n", "\n" or
// "\r"): each line is trimmed; an empty line is skipped; from the first "--"
// on a line is a comment, and a line left blank is skipped. A line that
// begins with "[" and ends with "]" is a section header named by the text
// between the first "[" and the first "]". The kind is the first of "Info",
// "Server", "MaintenanceServer", "obb", "apk", "ResVer", "Lock",
// "UpdateRule", "Translator", "UploadClientLog",
// "UpdateResFileSizeTotalLimit" that the name begins with; a header of no
// kind, or one whose version restriction does not match (VersionCheckNew),
// makes the lines up to the next header be ignored, as are lines before the
// first header. Translator and UploadClientLog have no version slot and
// always apply. Value lines are split at "-" with empty pieces dropped and
// each piece trimmed (Translator texts are not trimmed; Info lines are taken
// whole). AnalyticPublicVersion knows only Info and Server.
//
// A malformed value line (too few pieces, a number, language or rule name
// that does not parse, a repeated translation id) is logged as a warning
// ("##AnalyticVersion skipped ..." / "##AnalyticPublicVersion skipped ...")
// and skipped; the rest of the text is read on. Lines whose pieces stand
// alone apply the pieces that parse and warn about the rest: a
// MaintenanceServer line empties the list, stores its title and adds the
// readable ids whatever its first piece holds (only the all-servers flag
// needs that number), and an UpdateRule line sets each of its two rules that
// names a rule. Lock and UpdateResFileSizeTotalLimit read the first piece of
// their line. A duplicate server id is
// logged as the error "Same SeverID ::" + id and the new server is dropped
// (the first one listed stays).
//
// Version slots (m_Version) are shared by every file of one check; the
// check clears them first (ResetVersionState). Records accumulate over the
// files of a run and are not cleared between the private and public copies.
//
// The versions the restrictions are compared with come from the
// application core (APPVERSION) and the update manager (the local resource
// version, for ResVer) through channel_links.h; a derived class may answer
// them itself. Main thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hybrid/channel/config/server_data.h"
#include "hybrid/channel/version/version_records.h"
#include "hybrid/tables/strings/em_language.h"

namespace hybrid {

class ChannelVersionData {
 public:
  static constexpr std::int32_t kDefaultUpdateResFileSizeTotalLimit = 20971520;  // 20 MiB
  static constexpr std::size_t kVersionSlotCount = static_cast<std::size_t>(emVersionType::Max);

  ChannelVersionData() = default;
  virtual ~ChannelVersionData() = default;
  ChannelVersionData(const ChannelVersionData&) = delete;
  ChannelVersionData& operator=(const ChannelVersionData&) = delete;

  // Parses a whole private file text (Update.ini or Notice.ini); true.
  bool AnalyticVersion(std::string_view line);
  // Parses a whole public file text (Info and Server only); true.
  bool AnalyticPublicVersion(std::string_view line);

  // Inserts a server of a private file; a listed id is logged
  // ("Same SeverID ::" + id) and the new server dropped.
  void AddServer(ServerDataPtr server);
  // Inserts a server of a public file by m_eServerRule: emMainPublic
  // replaces a listed server of that id (the new one goes last),
  // emMainPrivate keeps a listed one and drops the new one, any other rule
  // inserts as AddServer does.
  void AddPublicServer(ServerDataPtr server);

  // Whether a section named `name` (kind prefix, optionally "-" version or
  // "-" first version "-" last version) applies; marks the slot when a
  // restricted section matches. The current version is the local resource
  // version for Res, the application version otherwise.
  bool VersionCheckNew(emVersionType emType, std::string_view name);

  // Queries.
  bool NeedUpdateApp() const;
  const std::optional<ResVersion>& RESVERSION() const { return m_resVersion; }
  const std::optional<ApkVersion>& APKData() const { return m_apkVersion; }
  const std::optional<UploadClientLogVersion>& UploadClientLogVer() const { return m_UploadClientLogVer; }
  std::int32_t UpdateResFileSizeTotalLimit() const { return m_nUpdateResFileSizeTotalLimit; }
  // The server, or null.
  ServerDataPtr GetServerData(std::int32_t id) const { return m_mapServerData.Find(id); }
  int GetServerCount() const { return m_mapServerData.Count(); }
  bool IsMaintenance(std::int32_t id) const { return m_sServerMaintenance.IsServerMaintenance(id); }
  int GetServerMaintenanceCount() const { return m_sServerMaintenance.GetServerMaintenanceCount(); }
  const std::string& GetServerMaintenceTitle() const { return m_sServerMaintenance.m_strServerMaintenanceTitle; }
  // Some server has both emNew and emOnline set.
  bool HaveNewServerByFlag() const;
  // The text of translation id in `language`; "" when the id is unknown or
  // the language is none of the eleven.
  std::string GetTranslatorText(std::int32_t id, EM_Language language) const;
  // Empties the notice list (it stays present when it was).
  void ClearServerNotice();
  // Clears all version slots.
  void ResetVersionState() { m_Version.fill(false); }

  // The versions the restrictions compare with (see the header comment).
  virtual std::optional<std::string> CurrentAppVersion() const;
  virtual std::string CurrentResVersion() const;

  std::map<std::int32_t, CTranslator> m_mTranslator;
  bool m_bIsLoadTranslator = false;
  ServerDataMap m_mapServerData;
  std::array<bool, kVersionSlotCount> m_Version{};
  std::optional<ApkVersion> m_apkVersion;
  std::optional<ResVersion> m_resVersion;
  EM_UpdateRule m_eServerRule = EM_UpdateRule::emMainPrivate;
  EM_UpdateRule m_eNoticeRule = EM_UpdateRule::emMainPrivate;
  std::optional<std::vector<ServerNotice>> m_lstServerNotice;
  bool m_bLock = false;
  ServerMaintenance m_sServerMaintenance;
  std::optional<UploadClientLogVersion> m_UploadClientLogVer;
  std::int32_t m_nUpdateResFileSizeTotalLimit = kDefaultUpdateResFileSizeTotalLimit;

 private:
  struct ParseState;
  void Analyze(std::string_view text, bool bPublic);
  void ApplyValueLine(ParseState& state, const std::string& line);
  void ApplyInfoLine(ParseState& state, std::string line);
  std::optional<std::string> ApplyServerLine(const std::string& line, bool bPublic);
  std::optional<std::string> ApplyMaintenanceLine(const std::string& line);
  std::optional<std::string> ApplyApkLine(const std::string& line);
  std::optional<std::string> ApplyResLine(const std::string& line);
  std::optional<std::string> ApplyLockLine(const std::string& line);
  std::optional<std::string> ApplyUpdateRuleLine(const std::string& line);
  std::optional<std::string> ApplyTranslatorLine(const std::string& line);
  void ApplyUploadClientLogLine(const std::string& line);
  std::optional<std::string> ApplyUpdateResFileSizeTotalLimitLine(const std::string& line);
};

}  // namespace hybrid
