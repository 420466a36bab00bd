/*
 * Chains up to two literal replacements over a present text; neither inserts a character the other
 * looks for.
 */
#include "hybrid/update/paths/path_escape.h"

#include "hybrid/foundation/text_search.h"

namespace hybrid {

std::optional<std::string> EscapePathText(const std::optional<std::string>& s, bool bIsNet) {
  if (!s) return std::nullopt;
  std::string out = bIsNet ? ReplaceOrdinal(*s, " ", "%20") : *s;
  return ReplaceOrdinal(out, "#", "%23");
}

}  // namespace hybrid
