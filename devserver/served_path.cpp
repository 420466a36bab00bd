/*
 * Builds a relative path from the checked segments, then asks the file system whether it names a
 * regular file and where it really lies. Only the resolved path is handed out.
 */
#include "devserver/served_path.h"

#include <system_error>

namespace devserver {
namespace {

// Compares whole components, so "/srv/tree2" isn't inside "/srv/tree" although the text begins
// alike.
bool IsInside(const std::filesystem::path& root, const std::filesystem::path& p) {
  auto r = root.begin();
  auto q = p.begin();
  for (; r != root.end(); ++r, ++q) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (q == p.end() || *q != *r) return false;
  }
  return true;
}

}  // namespace

ServedPath ResolveServedPath(const std::filesystem::path& root, std::string_view requestPath) {
  std::filesystem::path relative;
  std::size_t pos = 0;
  while (pos <= requestPath.size()) {
    std::size_t end = requestPath.find('/', pos);
    if (end == std::string_view::npos) end = requestPath.size();
    const std::string_view segment = requestPath.substr(pos, end - pos);
    pos = end + 1;
    if (segment.empty() || segment == ".") continue;
    // The length 3 is given because the NUL would otherwise end the set early.
    if (segment == ".." || segment.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) {
      return {ServedPath::Kind::Refused, {}};
    }
    relative /= std::filesystem::path(std::string(segment));
  }
  // "/" and "/./" leave nothing to look up.
  if (relative.empty()) return {ServedPath::Kind::Missing, {}};

  std::error_code ec;
  const std::filesystem::path joined = root / relative;
  const auto status = std::filesystem::status(joined, ec);
  if (ec || !std::filesystem::is_regular_file(status)) return {ServedPath::Kind::Missing, {}};
  const std::filesystem::path real = std::filesystem::canonical(joined, ec);
  if (ec) return {ServedPath::Kind::Missing, {}};
  // Needs the canonical path, since a link inside the root may point elsewhere.
  if (!IsInside(root, real)) return {ServedPath::Kind::Refused, {}};
  return {ServedPath::Kind::File, real};
}

}  // namespace devserver
