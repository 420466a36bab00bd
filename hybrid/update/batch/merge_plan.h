// MergePlan: the update plan of a batch (dicMerge), one MergeUnit per file,
// in the order the files were first planned.
//
// Entries are keyed by the file's path text itself. (A key of the 32-bit
// string hash of the path would make two different files whose hashes
// collide count as one, and one of them would silently never be updated;
// among thousands of files such a pair is a real possibility.)
//
// Walks see the entries in insertion order, which is the order of the update
// lists, so files are fetched in the order the lists name them.
// Not thread-safe; main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hybrid/update/batch/update_unit.h"

namespace hybrid {

class MergePlan {
 public:
  MergePlan() = default;

  std::size_t Count() const { return m_entries.size(); }
  bool Empty() const { return m_entries.empty(); }
  bool Contains(std::string_view path) const { return Find(path) != nullptr; }
  // The entry of the path, or null; valid until the plan changes.
  MergeUnit* Find(std::string_view path);
  const MergeUnit* Find(std::string_view path) const;
  // Adds the unit at the end; an entry of the same path is replaced in place.
  void Add(MergeUnit unit);
  bool Remove(std::string_view path);
  void Clear();

  // Copies of the entries in plan order.
  std::vector<MergeUnit> Entries() const;

 private:
  struct Slot {
    std::uint64_t order;
    MergeUnit unit;
  };
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Slot, TextHash, std::equal_to<>> m_entries;
  std::map<std::uint64_t, std::string> m_order;
  std::uint64_t m_nextOrder = 0;
};

}  // namespace hybrid
