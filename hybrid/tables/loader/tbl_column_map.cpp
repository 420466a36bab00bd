/*
 * Appends columns, keeping the name map and the ordered list in step.
 */
#include "hybrid/tables/loader/tbl_column_map.h"

#include <stdexcept>

namespace hybrid {

void TblColumnMap::Add(std::string_view name) {
  const int index = Count();
  auto [it, inserted] = m_map.try_emplace(std::string(name), index);
  if (!inserted) {
    throw std::invalid_argument("An item with the same key has already been added. Key: " + std::string(name));
  }
  try {
    m_order.emplace_back(it->first, index);
  } catch (...) {
    // Without this undo, a failed append would leave a name with no entry.
    m_map.erase(it);
    throw;
  }
}

}  // namespace hybrid
