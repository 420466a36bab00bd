/*
 * Scans the characters first and the separated parts second, returning the first reason found; the
 * path is judged as text, without touching the file system.
 */
#include "hybrid/update/batch/update_path.h"

namespace hybrid {

std::optional<std::string> UpdatePathRefusal(std::string_view path) {
  if (path.empty()) return std::string("empty path");
  if (path.front() == '/' || path.front() == '\\') return std::string("absolute path");
  for (char c : path) {
    // The cast keeps UTF-8 bytes from 0x80 up from comparing as negative.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::string("control character in path");
    if (c == ':') return std::string("drive letter or ':' in path");
  }
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    // Whole parts are compared, so "a/.." is refused but "a..b" passes.
    if (path.substr(start, end - start) == "..") return std::string("'..' in path");
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace hybrid
