// The ZIP archives hybrid-publish writes (libzip): entries deflated, in the
// order given, names in UTF-8, every entry stamped with one fixed time so
// that the same files always make the same archive.
#pragma once

#include <string>
#include <vector>

namespace hybrid_publish {

struct ArchiveEntry {
  std::string name;
  std::string source;                  // a file to take the bytes from, or
  const std::string* bytes = nullptr;  // bytes in memory (kept alive by the caller)
};

// Writes a new archive at path (which must not exist yet); `shownName`
// names it in messages. Throws PublishError.
void WriteArchive(const std::string& path, const std::vector<ArchiveEntry>& entries, const std::string& shownName);

}  // namespace hybrid_publish
