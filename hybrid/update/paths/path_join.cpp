/*
 * Joins two path pieces, settling the cases that need no separator first.
 */
#include "hybrid/update/paths/path_join.h"

namespace hybrid {

std::string PathJoin(std::string_view a, std::string_view b) {
  if (b.empty()) return std::string(a);
  if (a.empty() || b.front() == '/') return std::string(b);
  std::string out(a);
  // out is non-empty here, so back() is valid.
  if (out.back() != '/') out.push_back('/');
  out.append(b);
  return out;
}

}  // namespace hybrid
