/*
 * Takes the packaged version text apart by position: piece 0 is kept as it stands, and the pieces
 * after it must read as numbers.
 */
#include "hybrid/update/manager/stream_version.h"

#include <vector>

#include "hybrid/foundation/text_number_parse.h"
#include "hybrid/foundation/text_split.h"

namespace hybrid {

std::optional<StreamVersionInfo> ParseStreamVersionText(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  const std::vector<std::string> pieces = Split(text, U':');
  const std::optional<std::int32_t> count = pieces.size() >= 2 ? TryParseInt32(pieces[1]) : std::nullopt;
  // With more than three pieces the size is not read: "1.0.2:15:2048:x" gives 15 files and 0
  // bytes.
  const std::optional<std::int64_t> size =
      pieces.size() == 3 ? TryParseInt64(pieces[2]) : std::optional<std::int64_t>(0);
  if (!count || !size) return std::nullopt;
  return StreamVersionInfo{pieces[0], *count, *size};
}

}  // namespace hybrid
