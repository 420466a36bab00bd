// ServerData: one game server as the server version file (Update.ini) and
// the common configuration list it, and ServerDataMap, the server list by id
// in insertion order.
//
// Servers are shared records (std::shared_ptr): the channel's list and the
// stored list of the common configuration hand the same objects to each
// other, so a name translated once counts as translated in both.
//
// ServerName() is the display name: once the channel's translation table is
// complete (its "END" line read), a raw name "name#id" is translated on first
// read into the translation of id in the current language (the common
// configuration's Language), or into the part before "#" when that text is
// empty, "null" or "NULL" (an id that is no number counts as unknown, so it
// gives the part before "#" too); the name then counts as translated and is
// never translated again. Before the table is complete the raw name is
// answered and nothing is marked. Setting it stores the raw name.
//
// strStartTime() is the opening date: the raw text year "{0}" month "{1}" day
// "{2}" (longer than 14 characters) rendered by
// TimeStringSplit::GetStringByDateTime_Base and cached with the language it
// was rendered in; a new language renders again. A text that does not parse
// is logged as "TCF.GetDateValueFromFormatString Failed: " + text and
// answered raw; an empty text is answered as it is. Setting it stores the raw
// text and clears the cache.
//
// Main thread (the display name and the date cache change on read).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hybrid/tables/strings/em_language.h"

namespace hybrid {

class ServerData {
 public:
  // Bits of nState.
  enum State : std::int32_t {
    emNew = 1,
    emSuggest = 2,
    emHot = 4,
    emOnline = 8,
  };

  static constexpr std::string_view kDefaultAreaName = "Default Area";

  std::int32_t nServerID = 0;
  std::string AreaName;
  std::string ip;
  std::int32_t port = 0;
  std::int32_t nState = 0;
  std::string NotifyUrl;
  std::string strAreaName = std::string(kDefaultAreaName);
  std::int32_t nAreaWeight = 1;
  std::int32_t nServerWeight = 1;
  EM_Language m_language = EM_Language::Initialize;
  // The raw name; null when none was given.
  std::optional<std::string> strServerName;
  bool bSplitServerName = false;
  std::string m_strStartTime;
  std::string m_strStartTime_AlreadyTransrform;
  EM_Language m_emStartTimeLanguage_AlreadyTransrform = EM_Language::Initialize;

  // The display name (translated on first read once the table is complete);
  // null when the server has no name.
  std::optional<std::string> ServerName();
  void ServerName(std::optional<std::string> value) { strServerName = std::move(value); }

  // The opening date for the current language.
  std::string strStartTime();
  void strStartTime(std::string value);

  bool HasState(State bit) const { return (nState & bit) != 0; }

  // Servers by nServerWeight, highest first: negative when a goes first.
  static int DSort(const ServerData& a, const ServerData& b);
};

using ServerDataPtr = std::shared_ptr<ServerData>;
// (id, server) pairs in list order.
using ServerDataList = std::vector<std::pair<std::int32_t, ServerDataPtr>>;

// Servers by id, kept in the order their ids were first added.
class ServerDataMap {
 public:
  // Adds a new id; an id already listed throws std::invalid_argument and
  // changes nothing.
  void Add(std::int32_t id, ServerDataPtr server);
  // Replaces the server of a listed id in its place, or appends a new id.
  void Set(std::int32_t id, ServerDataPtr server);
  bool Remove(std::int32_t id);
  void Clear();

  bool Contains(std::int32_t id) const { return m_index.count(id) != 0; }
  // The server of the id, or null.
  ServerDataPtr Find(std::int32_t id) const;
  int Count() const { return static_cast<int>(m_entries.size()); }
  bool Empty() const { return m_entries.empty(); }

  const ServerDataList& Entries() const { return m_entries; }
  ServerDataList::const_iterator begin() const { return m_entries.begin(); }
  ServerDataList::const_iterator end() const { return m_entries.end(); }

 private:
  ServerDataList m_entries;
  std::unordered_map<std::int32_t, std::size_t> m_index;
};

}  // namespace hybrid
