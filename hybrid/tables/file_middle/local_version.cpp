/*
 * Builds and reads the two-line text that holds the local resource version; reading uses only the
 * second line and does not check the first.
 */
#include "hybrid/tables/file_middle/local_version.h"

#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/text_encoding.h"
#include "hybrid/foundation/text_split.h"

namespace hybrid {

std::vector<std::uint8_t> EncodeLocalVersion(std::string_view szVersion) {
  std::string text = "abcdef\nversion:" + std::string(szVersion);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::string DecodeLocalVersion(std::span<const std::uint8_t> bytes) {
  std::string text = DecodeText(bytes, TextEncoding::Utf8);
  auto lines = Split(text, U'\n');
  TCK::CHECK(lines.size() >= 2, "LocalVersion file has fewer than two lines");
  std::string line = lines[1];
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  // The line "version:1.2.3" gives "1.2.3"; a line without a colon is returned whole, and text
  // behind a second colon is dropped.
  auto pieces = Split(line, U':');
  return pieces.size() == 1 ? pieces[0] : pieces[1];
}

}  // namespace hybrid
