/*
 * Keeps two containers in step: a hash map from path to slot, and an ordered map from a rising
 * number to path. The slot holds that number, so removal can erase both sides, and walks follow
 * the numbers instead of the hash order.
 */
#include "hybrid/update/batch/merge_plan.h"

namespace hybrid {

MergeUnit* MergePlan::Find(std::string_view path) {
  auto it = m_entries.find(path);
  return it == m_entries.end() ? nullptr : &it->second.unit;
}

const MergeUnit* MergePlan::Find(std::string_view path) const {
  auto it = m_entries.find(path);
  return it == m_entries.end() ? nullptr : &it->second.unit;
}

void MergePlan::Add(MergeUnit unit) {
  auto it = m_entries.find(unit.m_szPath);
  if (it != m_entries.end()) {
    it->second.unit = std::move(unit);
    return;
  }
  const std::uint64_t order = m_nextOrder++;
  m_order.emplace(order, unit.m_szPath);
  // Copied beforehand because the unit is moved from within the emplace call, whose arguments have
  // no fixed order of evaluation.
  std::string key = unit.m_szPath;
  m_entries.emplace(std::move(key), Slot{order, std::move(unit)});
}

bool MergePlan::Remove(std::string_view path) {
  auto it = m_entries.find(path);
  if (it == m_entries.end()) return false;
  m_order.erase(it->second.order);
  m_entries.erase(it);
  return true;
}

void MergePlan::Clear() {
  m_entries.clear();
  m_order.clear();
  m_nextOrder = 0;
}

std::vector<MergeUnit> MergePlan::Entries() const {
  std::vector<MergeUnit> out;
  out.reserve(m_entries.size());
  for (const auto& [order, path] : m_order) out.push_back(m_entries.find(path)->second.unit);
  return out;
}

}  // namespace hybrid
