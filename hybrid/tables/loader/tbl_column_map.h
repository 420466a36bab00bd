// The column map of a loaded table: column name to column index, in column
// order, looked up by any string view without building a string.
//
// Names are unique: adding a name twice raises std::invalid_argument with the
// managed dictionary's message ("An item with the same key has already been
// added. Key: <name>") and leaves the map as it was before that call.
// Not thread-safe; owned by one loader.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hybrid {

struct TblStringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// A string-keyed hash map that is searched with string views.
template <class V>
using TblStringMap = std::unordered_map<std::string, V, TblStringHash, std::equal_to<>>;

class TblColumnMap {
 public:
  // Column index of the name, or -1.
  int Find(std::string_view name) const {
    auto it = m_map.find(name);
    return it == m_map.end() ? -1 : it->second;
  }
  bool Contains(std::string_view name) const { return m_map.find(name) != m_map.end(); }

  // Appends a column; a name already present throws (see above).
  void Add(std::string_view name);

  void Clear() {
    m_map.clear();
    m_order.clear();
  }
  int Count() const { return static_cast<int>(m_order.size()); }

  // The (name, index) pairs in column order.
  const std::vector<std::pair<std::string, int>>& Entries() const { return m_order; }

 private:
  TblStringMap<int> m_map;
  std::vector<std::pair<std::string, int>> m_order;
};

}  // namespace hybrid
