/*
 * Splits a path into folder, name and extension and rebuilds it as a bundle file name.
 */
#include "hybrid/bundles/ab_tools.h"

#include "hybrid/foundation/text_case.h"
#include "hybrid/update/paths/string_hash.h"

namespace hybrid {

std::string ABTools::GetAssetPathHash(std::string_view path) {
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  const size_t slash = p.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : p.substr(0, slash);
  const std::string file = slash == std::string::npos ? p : p.substr(slash + 1);
  // Only the file name is searched, so "v1.2/login" still gets ".ab", and "a.b.ab" keeps the name
  // "a.b".
  const size_t dot = file.rfind('.');
  std::string name = dot == std::string::npos ? file : file.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string(".ab") : file.substr(dot);
  // Folder and extension keep their case.
  if (IsHash) name = std::to_string(StringHash(ToLowerInvariant(name)));
  return (dir.empty() ? std::string() : dir + "/") + name + ext;
}

}  // namespace hybrid
