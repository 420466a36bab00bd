/*
 * Turns the text of a digest list into a map from path to digest and looks paths up in it. Parse
 * and Find both pass paths through NormalPath, so a key stored with one kind of slash is found
 * with the other. Parse fills a local list and returns it only after the last line has passed, so
 * a caller gets a whole list or none.
 */
#include "hybrid/update/integrity/digest_list.h"

#include <algorithm>
#include <cctype>

#include "hybrid/update/integrity/sha256_digest.h"
#include "hybrid/update/paths/cres_path.h"
#include "hybrid/update/paths/path_join.h"

namespace hybrid {

namespace {

std::string NormalPath(std::string_view path) {
  std::string text(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

std::optional<DigestList> DigestList::Parse(std::string_view text, std::string* error) {
  DigestList list;
  std::size_t lineNumber = 0;
  const auto fail = [&](const std::string& why) -> std::optional<DigestList> {
    if (error) *error = "damaged digest list, line " + std::to_string(lineNumber) + ": " + why;
    return std::nullopt;
  };
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(begin, end - begin);
    // Without a final newline this puts begin one past the size, so the loop must test with "<";
    // with one, begin equals the size and no extra line is read.
    begin = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos || line.find('\t', tab + 1) != std::string_view::npos)
      return fail("not \"path<TAB>digest\"");
    const std::string_view path = line.substr(0, tab);
    const std::string_view digest = line.substr(tab + 1);
    if (path.empty()) return fail("no path");
    if (!IsSha256Hex(digest)) return fail("not a SHA-256");
    // The first entry stays: "a\b" and then "a/b" meet under "a/b", and the second passes only if
    // its digest is equal apart from letter case.
    auto [entry, added] = list.m_digests.try_emplace(NormalPath(path), Lower(digest));
    if (!added && entry->second != Lower(digest)) return fail("a second digest for " + entry->first);
  }
  return list;
}

std::optional<std::string> DigestList::Find(std::string_view path) const {
  const auto found = m_digests.find(NormalPath(path));
  if (found == m_digests.end()) return std::nullopt;
  return found->second;
}

std::string DigestList::RemoteUrl(std::string_view version) {
  return CResPath::GetResources_RemoteUrl(PathJoin(CResPath::m_szVersionListFolder, std::string(version) + ".sha256"));
}

}  // namespace hybrid
