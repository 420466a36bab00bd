// Key, value, expression and section parsers.
#include <algorithm>

#include "hybrid/channel/ini/ini_exp_component.h"
#include "hybrid/channel/ini/ini_key_component.h"
#include "hybrid/channel/ini/ini_session_component.h"
#include "hybrid/channel/ini/ini_value_component.h"
#include "hybrid/foundation/text_split.h"
#include "hybrid/foundation/text_unicode.h"
#include "hybrid/update/paths/string_hash.h"

namespace hybrid {

bool IniKeyComponent::_Parse(std::string& info) {
  m_strKey = info;
  return true;
}

void IniKeyComponent::Clear() { m_strKey.clear(); }

bool IniValueComponent::_Parse(std::string& info) {
  // Stored before splitting, so runs of separators survive here although the pieces lose them.
  m_strValueWithoutSplit = info;
  m_vtValue = Split(info, m_chSep, SplitOptions::RemoveEmptyEntries);
  return !m_vtValue.empty();
}

void IniValueComponent::Clear() {
  m_strValueWithoutSplit.clear();
  m_vtValue.clear();
}

// For "a b  c" split at spaces, GetValue(0, 2) gives "a b c" with single separators, while the
// defaults return the original spacing.
std::string IniValueComponent::GetValue(int lower, int upper) const {
  if (lower == 0 && upper == -1) return m_strValueWithoutSplit;
  const int count = static_cast<int>(m_vtValue.size());
  if (upper == -1) upper = count - 1;
  // Also covers an empty list: upper becomes -1, below any valid lower, so no piece is indexed.
  if (lower < 0 || lower > upper || upper >= count) return "";
  std::string separator;
  // The separator is a code point and may take several bytes in UTF-8.
  AppendUtf8(separator, m_chSep);
  std::string out = m_vtValue[lower];
  for (int i = lower + 1; i <= upper; ++i) {
    out += separator;
    out += m_vtValue[i];
  }
  return out;
}

bool IniExpComponent::_Parse(std::string& info) {
  if (info.empty()) return false;
  std::vector<std::string> pieces = Split(info, U'=', SplitOptions::RemoveEmptyEntries);
  // Returning here leaves the key and value of an earlier line in place, since this class doesn't
  // override Clear(); check the result before reading them.
  if (pieces.size() != 2) return false;
  // "key = 1" splits into "key " and " 1", which trimming turns into "key" and "1". The key parser
  // accepts even an empty text, so only the value can fail here.
  const bool key = m_Key.Parse(pieces[0], true);
  const bool value = m_Value.Parse(pieces[1], true);
  return key && value;
}

// An empty result can mean another key or a range outside the pieces.
std::string IniExpComponent::GetValue(std::string_view key, int lower, int upper) const {
  if (key != m_Key.GetKey()) return "";
  return m_Value.GetValue(lower, upper);
}

std::int32_t IniExpComponent::GetHashCode() const { return StringHash(m_Key.GetKey()); }

bool IniSessionComponent::_Parse(std::string& info) {
  // The shortest line that passes is "[]", which gives an empty name; a lone "[" fails the last
  // test.
  if (info.empty() || info.front() != '[' || info.back() != ']') return false;
  // The line begins with "[", so the name starts right behind it; the line
  // ends with "]", so a "]" is always found.
  const std::size_t close = info.find(']', 1);
  m_strSessnName = info.substr(1, close - 1);
  return true;
}

bool IniSessionComponent::AddExp(std::shared_ptr<IniExpComponent> exp, bool bMulti) {
  if (!exp) return false;
  // Compares pointers, not keys: two objects with the same key are both added, and the lookup by
  // key then returns the earlier one.
  if (bMulti && std::find(m_vtExp.begin(), m_vtExp.end(), exp) != m_vtExp.end()) return false;
  m_vtExp.push_back(std::move(exp));
  return true;
}

std::shared_ptr<IniExpComponent> IniSessionComponent::GetExp(int idx) const {
  if (idx < 0 || idx >= static_cast<int>(m_vtExp.size())) return nullptr;
  return m_vtExp[static_cast<std::size_t>(idx)];
}

std::shared_ptr<IniExpComponent> IniSessionComponent::GetExp(std::string_view key) const {
  // Entries are dereferenced unchecked because AddExp() refuses null.
  for (const auto& exp : m_vtExp) {
    if (exp->GetKey() == key) return exp;
  }
  return nullptr;
}

}  // namespace hybrid
