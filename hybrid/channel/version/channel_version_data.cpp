/*
 * Turns the text of a version or notice file into servers, notices, versions, rules and
 * translations. Analyze walks the lines: a header picks a kind and is checked against the
 * installed version, and the lines below it go to the Apply method of that kind. Apply methods
 * that can fail return the reason, which ApplyValueLine logs, so one bad line does not end the
 * parse. ParseState lasts for one text, while the slots in m_Version and the two rules outlast it
 * and steer later texts. The private text therefore has to be parsed before the public one.
 */
#include "hybrid/channel/version/channel_version_data.h"

#include <map>
#include <memory>
#include <utility>

#include "hybrid/channel/config/config_common_format.h"
#include "hybrid/channel/version/channel_links.h"
#include "hybrid/foundation/utils/version_max.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/text_case.h"
#include "hybrid/foundation/text_composite_format.h"
#include "hybrid/foundation/text_number_parse.h"
#include "hybrid/foundation/log/tcfc_helpers.h"
#include "hybrid/foundation/text_split.h"
#include "hybrid/foundation/text_trim.h"

namespace hybrid {

namespace {

// None also stands for a section that is being skipped: Analyze ignores value lines while it is
// set.
enum class SectionKind {
  None,
  Info,
  Server,
  MaintenanceServer,
  Obb,
  Apk,
  ResVer,
  Lock,
  UpdateRule,
  Translator,
  UploadClientLog,
  UpdateResFileSizeTotalLimit,
};

// Ties a header prefix to its kind and to the slot in which VersionCheckNew remembers that a
// version-restricted section has matched.
struct KindPrefix {
  std::string_view prefix;
  SectionKind kind;
  emVersionType slot;  // Null: the kind has no slot and always applies
};

// In the order the kinds are tested.
constexpr KindPrefix kKinds[] = {
    {"Info", SectionKind::Info, emVersionType::Info},
    {"Server", SectionKind::Server, emVersionType::Server},
    {"MaintenanceServer", SectionKind::MaintenanceServer, emVersionType::ServerMaintenance},
    {"obb", SectionKind::Obb, emVersionType::Obb},
    {"apk", SectionKind::Apk, emVersionType::Apk},
    {"ResVer", SectionKind::ResVer, emVersionType::Res},
    {"Lock", SectionKind::Lock, emVersionType::Lock},
    {"UpdateRule", SectionKind::UpdateRule, emVersionType::UpdateRule},
    {"Translator", SectionKind::Translator, emVersionType::Null},
    {"UploadClientLog", SectionKind::UploadClientLog, emVersionType::Null},
    {"UpdateResFileSizeTotalLimit", SectionKind::UpdateResFileSizeTotalLimit,
     emVersionType::UpdateResFileSizeTotalLimit},
};

// Only the start of the name is compared, and case counts: "Server-1.0.0-1.2.0" is a Server
// section. The first match wins, so if one prefix ever began another, the longer one would have to
// stand first in the table.
const KindPrefix* KindOf(std::string_view name) {
  for (const KindPrefix& k : kKinds)
    if (name.substr(0, k.prefix.size()) == k.prefix) return &k;
  return nullptr;
}

constexpr std::string_view kModalPopupMarker = "[ModalPopup]";

// Value pieces: split at "-", empty pieces dropped, each trimmed.
std::vector<std::string> TrimmedPieces(std::string_view line) {
  // Dropped empty pieces move the later ones up: "7-Area--Name" gives three pieces, with "Name"
  // third. A piece can never contain "-", so a negative number cannot be written. A piece of
  // blanks is trimmed to "" but still counts.
  std::vector<std::string> pieces = Split(line, U'-', SplitOptions::RemoveEmptyEntries);
  for (std::string& p : pieces) p = Trim(p);
  return pieces;
}

std::string TooFewPieces(std::size_t got, std::size_t needed) {
  return StringFormat("{0} pieces, {1} needed", static_cast<std::int64_t>(got), static_cast<std::int64_t>(needed));
}

// An int32 piece, or the reason it is none.
std::optional<std::string> ReadInt32(const std::string& piece, std::string_view what, std::int32_t& out) {
  std::int32_t value = 0;
  // The output is written only on success, so the caller's default survives a bad piece. Overflow
  // is told apart for the warning: "3000000000" is a number, but outside Int32.
  switch (ParseIntegerStatus(piece, value)) {
    case ParseStatus::Ok:
      out = value;
      return std::nullopt;
    case ParseStatus::Overflow:
      return std::string(what) + " \"" + piece + "\" is outside Int32";
    case ParseStatus::Format:
    default:
      return std::string(what) + " \"" + piece + "\" is not a number";
  }
}

// A rule by name or number; only the three rules count.
std::optional<EM_UpdateRule> ReadRule(const std::string& piece) {
  auto rule = TryParseEnum<EM_UpdateRule>(piece);
  // A number can parse without belonging to a rule, so the parsed value is also checked against
  // the defined ones.
  if (!rule || !IsEnumDefined(*rule)) return std::nullopt;
  return rule;
}

// A server language by name or number; a text that names none of the
// languages gives Simplified.
EM_Language ReadServerLanguage(const std::string& piece) {
  auto language = TryParseEnum<EM_Language>(piece);
  // Max is a defined value of the enum, so it has to be turned away separately.
  if (!language || !IsEnumDefined(*language) || *language == EM_Language::Max) return EM_Language::Simplified;
  return *language;
}

// A line quoted in a warning, cut after 80 bytes at a character boundary: a
// file in the wrong encoding reads as one long line.
std::string Shortened(const std::string& line) {
  constexpr std::size_t kMax = 80;
  if (line.size() <= kMax) return line;
  // Bytes of the form 10xxxxxx continue a UTF-8 character. If a three-byte character starts at
  // byte 79, byte 80 is such a byte, the cut moves back to 79, and the character is left out
  // whole.
  std::size_t cut = kMax;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
  return line.substr(0, cut) + "...";
}

void ReplaceAll(std::string& text, char from, char to) {
  for (char& c : text)
    if (c == from) c = to;
}

// Joins the problems of one line's pieces that were skipped.
void NoteProblem(std::optional<std::string>& problems, std::optional<std::string> problem) {
  if (!problem) return;
  // Two problems become one text, "first; second", so a line gives a single warning.
  problems = problems ? *problems + "; " + *problem : std::move(*problem);
}

}  // namespace

// Made anew for each text, so a parse starts outside any section, and a record in Notice.ini that
// repeats one from Update.ini is not reported as a duplicate.
struct ChannelVersionData::ParseState {
  bool bPublic = false;
  SectionKind kind = SectionKind::None;
  std::string section;
  // No value line of the current section has been read yet.
  bool bFirstLine = true;
  // Under the public notice rule, the private notices were dropped.
  bool bPrivateNoticesDropped = false;
  // Kinds of a single record already given by this text, with the section
  // that gave them: a later one replaces it, which is worth a word.
  std::map<SectionKind, std::string> singleRecords;
};

// The result is true whatever the text holds; problems reach only the log.
bool ChannelVersionData::AnalyticVersion(std::string_view line) {
  Analyze(line, false);
  return true;
}

bool ChannelVersionData::AnalyticPublicVersion(std::string_view line) {
  Analyze(line, true);
  return true;
}

void ChannelVersionData::Analyze(std::string_view text, bool bPublic) {
  ParseState state;
  state.bPublic = bPublic;
  const char* const who = bPublic ? "##AnalyticPublicVersion" : "##AnalyticVersion";
  bool bAnySection = false;
  for (ConfigCommonLine& line : ReadConfigCommonLines(text)) {
    if (line.bSection) {
      bAnySection = true;
      state.section = std::move(line.text);
      state.bFirstLine = true;
      // The kind is cleared before the tests below, so a section that fails one of them has its
      // lines ignored instead of read as the previous section's.
      state.kind = SectionKind::None;
      const KindPrefix* kind = KindOf(state.section);
      if (kind == nullptr) {
        // Its lines are ignored as the grammar says; a misspelt header
        // would otherwise lose a whole section without a word.
        TCFC::TWARNING(StringFormat("{0} skipped section [{1}]: not a known section", who, state.section));
        continue;
      }
      // A public copy may bring only notices and servers, so it cannot change the rules or the
      // package. The test stands before VersionCheckNew so that a refused section marks no slot.
      if (bPublic && kind->kind != SectionKind::Info && kind->kind != SectionKind::Server) continue;
      if (kind->slot != emVersionType::Null && !VersionCheckNew(kind->slot, state.section)) continue;
      state.kind = kind->kind;
      continue;
    }
    if (!bAnySection) {
      TCFC::TWARNING(StringFormat("{0} skipped line \"{1}\": before the first section", who, Shortened(line.text)));
      continue;
    }
    if (state.kind == SectionKind::None) continue;
    ApplyValueLine(state, line.text);
    state.bFirstLine = false;
  }
}

void ChannelVersionData::ApplyValueLine(ParseState& state, const std::string& line) {
  std::optional<std::string> problem;
  switch (state.kind) {
    case SectionKind::Info:
      ApplyInfoLine(state, line);
      return;
    case SectionKind::Server:
      problem = ApplyServerLine(line, state.bPublic);
      break;
    case SectionKind::MaintenanceServer:
      problem = ApplyMaintenanceLine(line);
      break;
    case SectionKind::Apk:
      problem = ApplyApkLine(line);
      break;
    case SectionKind::ResVer:
      problem = ApplyResLine(line);
      break;
    case SectionKind::Lock:
      problem = ApplyLockLine(line);
      break;
    case SectionKind::UpdateRule:
      problem = ApplyUpdateRuleLine(line);
      break;
    case SectionKind::Translator:
      problem = ApplyTranslatorLine(line);
      break;
    case SectionKind::UploadClientLog:
      ApplyUploadClientLogLine(line);
      return;
    case SectionKind::UpdateResFileSizeTotalLimit:
      problem = ApplyUpdateResFileSizeTotalLimitLine(line);
      break;
    // Obb sections are known, so their header gives no warning, but their lines are not used.
    case SectionKind::Obb:
    case SectionKind::None:
      return;
  }
  const char* const who = state.bPublic ? "##AnalyticPublicVersion" : "##AnalyticVersion";
  // A line with a problem returns before the count below, even if parts of it were applied, as the
  // maintenance and rule lines allow.
  if (problem) {
    TCFC::TWARNING(StringFormat("{0} skipped line \"{1}\" of [{2}]: {3}", who, line, state.section, *problem));
    return;
  }
  // Kinds that hold one record: a second one in the same text replaces the
  // first (as the grammar says), which is reported. Servers, notices and
  // translations accumulate and are not counted here.
  switch (state.kind) {
    case SectionKind::MaintenanceServer:
    case SectionKind::Apk:
    case SectionKind::ResVer:
    case SectionKind::Lock:
    case SectionKind::UpdateRule:
    case SectionKind::UpdateResFileSizeTotalLimit: {
      // emplace leaves an existing entry alone and returns it, so the warning can still name the
      // earlier section before the name is overwritten.
      auto [it, first] = state.singleRecords.emplace(state.kind, state.section);
      if (!first) {
        TCFC::TWARNING(StringFormat("{0} duplicate record: line \"{1}\" of [{2}] replaces the one of [{3}]", who,
                                    line, state.section, it->second));
        it->second = state.section;
      }
      break;
    }
    default:
      break;
  }
}

void ChannelVersionData::ApplyInfoLine(ParseState& state, std::string line) {
  // The first value line opens the notice, not the header, so an Info section without lines adds
  // none.
  if (state.bFirstLine) {
    if (state.bPublic && m_eNoticeRule == EM_UpdateRule::emMainPublic && !state.bPrivateNoticesDropped &&
        m_lstServerNotice) {
      // The public notices replace the private ones; a notice is only ever
      // dropped whole, before the first line of the next one.
      std::erase_if(*m_lstServerNotice, [](const ServerNotice& n) { return !n.bFromPublic; });
    }
    if (state.bPublic && m_eNoticeRule == EM_UpdateRule::emMainPublic) state.bPrivateNoticesDropped = true;
    if (!m_lstServerNotice) m_lstServerNotice.emplace();
    m_lstServerNotice->emplace_back().bFromPublic = state.bPublic;
  }
  // back() is valid because the first line of the section has just appended a notice.
  ServerNotice& notice = m_lstServerNotice->back();
  // Braces are changed before the marker is looked for, so "{ModalPopup}" works like
  // "[ModalPopup]".
  ReplaceAll(line, '{', '[');
  ReplaceAll(line, '}', ']');
  if (TCFC::GetSubstringCount(line, kModalPopupMarker) == 1) {
    notice.bModalPopup = true;
    return;
  }
  // The fields fill in order: the lines "News", "Hello", "a" and "b" give the tag "News", the
  // title "Hello" and the content "a\r\nb\r\n".
  if (notice.strTagName.empty()) {
    notice.strTagName = std::move(line);
  } else if (notice.strTitle.empty()) {
    notice.strTitle = std::move(line);
  } else {
    notice.strContent += line;
    notice.strContent += "\r\n";
  }
}

std::optional<std::string> ChannelVersionData::ApplyServerLine(const std::string& line, bool bPublic) {
  const std::vector<std::string> p = TrimmedPieces(line);
  // A line has either the 7 basic pieces or at least 10; with 8 or 9 the area group and weights
  // would be incomplete, so it is refused.
  if (p.size() < 7) return TooFewPieces(p.size(), 7);
  if (p.size() > 7 && p.size() < 10) return TooFewPieces(p.size(), 10) + " for area group and weights";
  // The entry is filled on its own and handed over at the end, so a bad number leaves the server
  // list untouched.
  auto server = std::make_shared<ServerData>();
  if (auto e = ReadInt32(p[0], "server id", server->nServerID)) return e;
  server->AreaName = p[1];
  server->strServerName = p[2];
  server->ip = p[3];
  if (auto e = ReadInt32(p[4], "port", server->port)) return e;
  if (auto e = ReadInt32(p[5], "state", server->nState)) return e;
  server->NotifyUrl = p[6];
  if (p.size() > 7) {
    server->strAreaName = p[7];
    if (auto e = ReadInt32(p[8], "area weight", server->nAreaWeight)) return e;
    if (auto e = ReadInt32(p[9], "server weight", server->nServerWeight)) return e;
    // Weights start at 1: a 0 in the file becomes 1, while a 5 stays 5.
    if (server->nAreaWeight < 2) server->nAreaWeight = 1;
    if (server->nServerWeight < 2) server->nServerWeight = 1;
    // The eleventh and twelfth pieces are optional; without them the language and start time keep
    // their defaults.
    if (p.size() > 10) server->m_language = ReadServerLanguage(p[10]);
    if (p.size() > 11) server->strStartTime(p[11]);
  } else {
    server->strAreaName = std::string(ServerData::kDefaultAreaName);
    server->nAreaWeight = 1;
    server->nServerWeight = 1;
  }
  if (bPublic) {
    AddPublicServer(std::move(server));
  } else {
    AddServer(std::move(server));
  }
  return std::nullopt;
}

std::optional<std::string> ChannelVersionData::ApplyMaintenanceLine(const std::string& line) {
  const std::vector<std::string> p = TrimmedPieces(line);
  if (p.size() < 2) return TooFewPieces(p.size(), 2);
  // Only the all-servers flag depends on the first piece; the title and the
  // listed ids apply whatever it holds, and an unreadable id costs only
  // itself.
  std::optional<std::string> problems;
  // Starting at zero makes an unreadable flag mean that not all servers are listed.
  std::int32_t all = 0;
  NoteProblem(problems, ReadInt32(p[0], "all-servers flag", all));
  // The list is emptied first, or ids of an earlier record would stay under maintenance.
  m_sServerMaintenance.ClearList();
  m_sServerMaintenance.m_strServerMaintenanceTitle = p[1];
  if (all > 0) {
    // Only servers known at this moment are listed, so the Server sections have to be parsed
    // before this line.
    for (const auto& [id, server] : m_mapServerData) m_sServerMaintenance.AddMaintenanceList(id);
  }
  if (p.size() > 2) {
    // "0-Title-3:5:x" lists 3 and 5 and reports x.
    for (const std::string& piece : Split(p[2], U':', SplitOptions::RemoveEmptyEntries | SplitOptions::TrimEntries)) {
      std::int32_t id = 0;
      if (auto e = ReadInt32(piece, "server id", id)) {
        NoteProblem(problems, std::move(e));
      } else {
        m_sServerMaintenance.AddMaintenanceList(id);
      }
    }
  }
  return problems;
}

std::optional<std::string> ChannelVersionData::ApplyApkLine(const std::string& line) {
  const std::vector<std::string> p = TrimmedPieces(line);
  if (p.size() < 7) return TooFewPieces(p.size(), 7);
  // The record is built apart and replaces the old one as a whole, so a line with too few pieces
  // leaves the earlier package announced. A "-" inside the address would split it and shift the
  // fields after it.
  ApkVersion apk;
  apk.Version = p[0];
  apk.URL = p[1];
  apk.FileName = p[2];
  apk.FileVersion = p[3];
  apk.FileSize = p[4];
  apk.FileMD5 = p[5];
  apk.PlatformName = p[6];
  m_apkVersion = std::move(apk);
  return std::nullopt;
}

std::optional<std::string> ChannelVersionData::ApplyResLine(const std::string& line) {
  const std::vector<std::string> p = TrimmedPieces(line);
  if (p.size() < 2) return TooFewPieces(p.size(), 2);
  // An existing record is kept and only the two fields below are overwritten.
  if (!m_resVersion) m_resVersion.emplace();
  m_resVersion->SupportMaxVer = p[0];
  m_resVersion->URL = p[1];
  return std::nullopt;
}

std::optional<std::string> ChannelVersionData::ApplyLockLine(const std::string& line) {
  const std::vector<std::string> p = TrimmedPieces(line);
  if (p.empty()) return TooFewPieces(0, 1);
  std::int32_t value = 0;
  if (auto e = ReadInt32(p[0], "lock", value)) return e;
  m_bLock = value > 0;
  return std::nullopt;
}

std::optional<std::string> ChannelVersionData::ApplyUpdateRuleLine(const std::string& line) {
  const std::vector<std::string> p = TrimmedPieces(line);
  // The two rules are independent: each applies when its piece is there and
  // names a rule.
  std::optional<std::string> problems;
  // The second and fourth pieces hold the rules; the first and third are not read.
  // "a-emMainPublic" still sets the server rule, although 2 pieces of 4 are reported.
  if (p.size() < 4) NoteProblem(problems, TooFewPieces(p.size(), 4));
  if (p.size() > 1) {
    if (const auto serverRule = ReadRule(p[1])) {
      m_eServerRule = *serverRule;
    } else {
      NoteProblem(problems, "server rule \"" + p[1] + "\" names no rule");
    }
  }
  if (p.size() > 3) {
    if (const auto noticeRule = ReadRule(p[3])) {
      m_eNoticeRule = *noticeRule;
    } else {
      NoteProblem(problems, "notice rule \"" + p[3] + "\" names no rule");
    }
  }
  return problems;
}

std::optional<std::string> ChannelVersionData::ApplyTranslatorLine(const std::string& line) {
  // The closing line must be exactly "END"; the flag it sets is what IsLoadTranslator answers.
  if (line == "END") {
    m_bIsLoadTranslator = true;
    return std::nullopt;
  }
  // These pieces are not trimmed, so blanks around a translation are kept.
  const std::vector<std::string> p = Split(line, U'-', SplitOptions::RemoveEmptyEntries);
  if (p.empty()) return TooFewPieces(0, 1);
  CTranslator translator;
  if (auto e = ReadInt32(p[0], "translation id", translator.nID)) return e;
  // The first translation of an id wins; a repeated one is reported and changes nothing.
  if (m_mTranslator.count(translator.nID) != 0) {
    return "translation id " + std::to_string(translator.nID) + " is already listed";
  }
  // Piece i fills column i - 1: "12-Hello-Bonjour" puts "Hello" in column 0 and "Bonjour" in
  // column 1 of id 12. Pieces beyond the last language are ignored.
  for (std::size_t i = 1; i < p.size() && i <= CTranslator::kLanguageCount; ++i) translator.vLanguage[i - 1] = p[i];
  // The id is copied first so that the key does not depend on an object that is being moved from.
  const std::int32_t id = translator.nID;
  m_mTranslator.emplace(id, std::move(translator));
  return std::nullopt;
}

void ChannelVersionData::ApplyUploadClientLogLine(const std::string& line) {
  const std::vector<std::string> p = TrimmedPieces(line);
  if (!m_UploadClientLogVer) m_UploadClientLogVer.emplace();
  // Anything but "True" in some mix of cases, a missing piece included, turns the upload off.
  m_UploadClientLogVer->bUploadClientLog = !p.empty() && EqualsOrdinalIgnoreCase(p[0], "True");
}

std::optional<std::string> ChannelVersionData::ApplyUpdateResFileSizeTotalLimitLine(const std::string& line) {
  const std::vector<std::string> p = TrimmedPieces(line);
  if (p.empty()) return TooFewPieces(0, 1);
  std::int32_t value = 0;
  // An unreadable number returns here, so the earlier limit stays in force.
  if (auto e = ReadInt32(p[0], "size limit", value)) return e;
  m_nUpdateResFileSizeTotalLimit = value;
  return std::nullopt;
}

void ChannelVersionData::AddServer(ServerDataPtr server) {
  if (!server) return;
  // The id is taken before the pointer is moved into the map.
  const std::int32_t id = server->nServerID;
  if (m_mapServerData.Contains(id)) {
    TCFC::TERRO("Same SeverID ::" + std::to_string(id));
    return;
  }
  m_mapServerData.Add(id, std::move(server));
}

void ChannelVersionData::AddPublicServer(ServerDataPtr server) {
  if (!server) return;
  const std::int32_t id = server->nServerID;
  // If id 7 is in both files, emMainPublic puts the public entry in place of the private one and
  // emMainPrivate keeps the private one. Any other rule goes through AddServer, which keeps the
  // first and logs an error.
  switch (m_eServerRule) {
    case EM_UpdateRule::emMainPublic:
      m_mapServerData.Remove(id);
      m_mapServerData.Add(id, std::move(server));
      return;
    case EM_UpdateRule::emMainPrivate:
      if (!m_mapServerData.Contains(id)) m_mapServerData.Add(id, std::move(server));
      return;
    default:
      AddServer(std::move(server));
      return;
  }
}

// Decides whether a section applies to this installation. A plain name applies until a restricted
// section of the same slot has matched; "apk-1.2.0" needs exactly that version, and
// "apk-1.0.0-1.2.0" a version in that range, both ends included. Restricted sections do not look
// at the slot, so several may match.
bool ChannelVersionData::VersionCheckNew(emVersionType emType, std::string_view name) {
  const std::size_t slot = static_cast<std::size_t>(emType);
  if (slot >= m_Version.size()) return false;
  const std::vector<std::string> pieces = Split(Trim(name), U'-', SplitOptions::RemoveEmptyEntries);
  if (pieces.size() < 2) return !m_Version[slot];
  // ResVer sections are compared with the local resource version, the other kinds with the
  // installed application version.
  const std::optional<std::string> current =
      emType == emVersionType::Res ? std::optional<std::string>(CurrentResVersion()) : CurrentAppVersion();
  bool match = false;
  if (pieces.size() >= 3) {
    // first <= current <= last; an unreadable version never matches
    // (VersionMax answers true for it).
    match = !ALCommonUtility::VersionMax(current, pieces[1]) && !ALCommonUtility::VersionMax(pieces[2], current);
  } else {
    // This compares text, not numbers: "1.2" does not match "1.2.0". Without an application
    // version nothing matches.
    match = current.has_value() && *current == pieces[1];
  }
  // Only a restricted match marks the slot. A plain section that came earlier has already been
  // applied, and for a single-record kind the restricted one then replaces its record.
  if (match) m_Version[slot] = true;
  return match;
}

bool ChannelVersionData::NeedUpdateApp() const {
  // VersionMax answers true when its second version is the newer one, so a package equal to the
  // installed version asks for no update. It also answers true for an unreadable version.
  return m_apkVersion.has_value() && ALCommonUtility::VersionMax(CurrentAppVersion(), m_apkVersion->Version);
}

bool ChannelVersionData::HaveNewServerByFlag() const {
  for (const auto& [id, server] : m_mapServerData) {
    // Both states must be set on the same server; a new one that is not online does not count.
    if (server && server->HasState(ServerData::emNew) && server->HasState(ServerData::emOnline)) return true;
  }
  return false;
}

std::string ChannelVersionData::GetTranslatorText(std::int32_t id, EM_Language language) const {
  auto it = m_mTranslator.find(id);
  const int index = static_cast<int>(language);
  // The language becomes an array index, so values outside the columns are turned away first and
  // give "", as an unknown id does.
  if (it == m_mTranslator.end() || index < 0 || index >= static_cast<int>(CTranslator::kLanguageCount)) return {};
  return it->second.vLanguage[static_cast<std::size_t>(index)];
}

void ChannelVersionData::ClearServerNotice() {
  // The list is emptied but stays present, so it still differs from one that was never created.
  if (m_lstServerNotice) m_lstServerNotice->clear();
}

std::optional<std::string> ChannelVersionData::CurrentAppVersion() const {
  IChannelAppCore* core = ChannelAppCoreLink::Get();
  return core != nullptr ? core->APPVERSION() : std::nullopt;
}

std::string ChannelVersionData::CurrentResVersion() const {
  IChannelUpdateManager* manager = ChannelUpdateManagerLink::Get();
  return manager != nullptr ? manager->LocalResVersion() : std::string("0.0.0");
}

}  // namespace hybrid
