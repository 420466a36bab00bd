// The digest list of one published version, "Version/<v>.sha256" beside its
// update list on the resource server: one line per file the version adds or
// modifies, "path<TAB>SHA-256 in hexadecimal", and one for "<v>.zip" when
// the version's archive is published. Lines end with "\n" (a "\r" before it
// is dropped); empty lines are skipped; the text is decoded like the update
// lists (ALUpdateUtils::GetFileText).
//
// A server without the file (404) publishes the version unchecked. A list
// that is there but does not read (a line without exactly one tab, a digest
// that is not 64 hexadecimal digits, one path with two digests) is damaged:
// the version cannot be checked, and that is a failed download, never a
// reason to check nothing. Paths are compared with "\" read as "/". Pure
// functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace hybrid {

class DigestList {
 public:
  // The list, or nullopt with `error` set to why it does not read.
  static std::optional<DigestList> Parse(std::string_view text, std::string* error = nullptr);

  // The lower-case digest of a path of the version, nullopt when the list
  // does not name it.
  std::optional<std::string> Find(std::string_view path) const;
  std::size_t Count() const { return m_digests.size(); }

  // Where the list of a version is: the resource base, "Version/", the
  // version, ".sha256".
  static std::string RemoteUrl(std::string_view version);

 private:
  std::unordered_map<std::string, std::string> m_digests;
};

}  // namespace hybrid
