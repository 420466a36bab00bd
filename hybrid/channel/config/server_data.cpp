/*
 * Turns a server's raw name and opening date into display text on first read, and keeps a list of
 * servers that can be looked up by id. The name is overwritten by its translation, while the date
 * keeps its raw text beside a cached rendering that is tied to the configuration's current
 * language. The list pairs a vector, which holds the order, with a hash index from id to vector
 * position, so each change must leave both in step.
 */
#include "hybrid/channel/config/server_data.h"

#include <exception>
#include <stdexcept>

#include "hybrid/channel/config/config_channel.h"
#include "hybrid/channel/config/config_split.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/text_number_parse.h"
#include "hybrid/foundation/text_date.h"
#include "hybrid/foundation/text_split.h"
#include "hybrid/foundation/utils/time_string_split.h"

namespace hybrid {

namespace {

// Texts that stand for "no translation" in the translation table.
bool IsEmptyTranslation(const std::string& text) { return text.empty() || text == "null" || text == "NULL"; }

}  // namespace

std::optional<std::string> ServerData::ServerName() {
  if (bSplitServerName || !strServerName) return strServerName;
  IConfigChannel* channel = ConfigChannelLink::Get();
  if (channel == nullptr || !channel->IsLoadTranslator()) return strServerName;
  std::vector<std::string> pieces = Split(*strServerName, U'#');
  if (pieces.size() >= 2) {
    std::string text;
    if (auto id = TryParseInt32(pieces[1])) text = channel->GetLanguageTranslator(*id);
    // The raw text is replaced here, so the id after "#" is lost: "Dawn#12" becomes the
    // translation of 12, or "Dawn" when that is empty.
    strServerName = IsEmptyTranslation(text) ? pieces[0] : text;
  }
  bSplitServerName = true;
  return strServerName;
}

std::string ServerData::strStartTime() {
  if (m_strStartTime.empty()) return m_strStartTime;
  const EM_Language language = CConfigSplit::Inst()->Language();
  if (!m_strStartTime_AlreadyTransrform.empty() && m_emStartTimeLanguage_AlreadyTransrform == language) {
    return m_strStartTime_AlreadyTransrform;
  }
  int year = 0;
  int month = 0;
  int day = 0;
  if (!DateValueFromFormatString(m_strStartTime, year, month, day)) {
    TCK::TERRO("TCF.GetDateValueFromFormatString Failed: " + m_strStartTime);
    // Both failure returns leave the cache untouched, so the next read tries and logs again.
    return m_strStartTime;
  }
  try {
    m_strStartTime_AlreadyTransrform = TimeStringSplit::GetStringByDateTime_Base(year, month, day);
  } catch (const std::exception& e) {
    // A malformed date format in the string table: show the raw text.
    TCK::TERRO(std::string("ServerData.strStartTime ") + e.what());
    return m_strStartTime;
  }
  m_emStartTimeLanguage_AlreadyTransrform = language;
  return m_strStartTime_AlreadyTransrform;
}

void ServerData::strStartTime(std::string value) {
  m_strStartTime = std::move(value);
  m_strStartTime_AlreadyTransrform.clear();
  m_emStartTimeLanguage_AlreadyTransrform = EM_Language::Initialize;
}

int ServerData::DSort(const ServerData& a, const ServerData& b) {
  if (a.nServerWeight == b.nServerWeight) return 0;
  return a.nServerWeight > b.nServerWeight ? -1 : 1;
}

void ServerDataMap::Add(std::int32_t id, ServerDataPtr server) {
  if (Contains(id)) throw std::invalid_argument("An item with the same key has already been added. Key: " + std::to_string(id));
  // The size before the append is the new entry's position, so the index must be filled first.
  m_index.emplace(id, m_entries.size());
  m_entries.emplace_back(id, std::move(server));
}

void ServerDataMap::Set(std::int32_t id, ServerDataPtr server) {
  auto it = m_index.find(id);
  if (it == m_index.end()) {
    Add(id, std::move(server));
    return;
  }
  m_entries[it->second].second = std::move(server);
}

bool ServerDataMap::Remove(std::int32_t id) {
  auto it = m_index.find(id);
  if (it == m_index.end()) return false;
  // Copied out because erasing the iterator invalidates it.
  const std::size_t at = it->second;
  m_index.erase(it);
  m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(at));
  // Entries behind the gap moved down by one. With ids 7, 8, 9 at 0, 1, 2, removing 8 leaves 9 at
  // 1.
  for (auto& [key, pos] : m_index)
    if (pos > at) --pos;
  return true;
}

void ServerDataMap::Clear() {
  m_entries.clear();
  m_index.clear();
}

ServerDataPtr ServerDataMap::Find(std::int32_t id) const {
  auto it = m_index.find(id);
  return it == m_index.end() ? nullptr : m_entries[it->second].second;
}

}  // namespace hybrid
