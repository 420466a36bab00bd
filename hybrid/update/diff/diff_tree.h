// The file-system side of the version diff: walking a build folder into a
// map of relative paths, telling two files apart, and writing outputs so that
// a reader never sees a half-written file.
//
// CollectTree lists every regular file below a folder by its path relative to
// the folder ("/" separated, as the walk finds it). A symbolic link is
// followed when it names a file inside the folder; a link that leaves the
// folder, dangles or names a folder is refused (DiffError::Refused): a build
// folder must not smuggle files from elsewhere into a release, and links to
// folders could make the walk loop.
//
// SameContent compares lengths first and then the bytes, in blocks: equal
// means byte-for-byte equal (a 16-bit CRC would call about one pair in 65536
// different files the same).
//
// The writers put the bytes into a temporary file beside the target
// (".<name>.tmp-<pid>-<n>"), flush it to the device and rename it over the
// target. Targets are checked to lie inside the output root after the links
// of the folders already there are resolved. Temporary files still being
// written are known to RemovePendingFiles, which a program's interrupt
// handler calls. Any thread; the pending list is locked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hybrid::diff {

// A failure of the diff with what it means for the caller: Io when a file
// could not be read or written, Refused when the input is not acceptable.
class DiffError : public std::runtime_error {
 public:
  enum class Kind { Io, Refused };
  DiffError(Kind kind, const std::string& what) : std::runtime_error(what), m_eKind(kind) {}
  Kind kind() const { return m_eKind; }

 private:
  Kind m_eKind;
};

// Decides whether a path is skipped: called with the relative path of every
// folder and file and the file name (empty for folders).
using TreeFilter = std::function<bool(std::string_view relativePath, std::string_view fileName)>;

// Relative path -> full path of every file below root that the filter keeps.
// A name that holds a tab, a line end or a backslash cannot be written into
// an update list and is refused. Throws DiffError.
std::map<std::string, std::string> CollectTree(const std::filesystem::path& root, const TreeFilter& skip);

// True when both files have the same length and the same bytes.
bool SameContent(const std::string& fileA, const std::string& fileB);

// For each pair of files, whether they differ (not SameContent). The pairs
// are read on several threads: a large build is mostly unchanged files
// whose bytes must all be read, and the reads wait on the disk rather than
// on the processor. The first failure is raised once every thread stopped.
std::vector<char> DifferingPairs(const std::vector<std::pair<std::string, std::string>>& pairs);

// The length of a file in bytes (DiffError when it cannot be read).
std::int64_t FileLength(const std::string& path);

// Throws DiffError(Refused) unless target, with the links of its existing
// folders resolved, lies below root.
void CheckInside(const std::filesystem::path& root, const std::filesystem::path& target);

// Replaces target with the bytes (folders made as needed), checked inside root.
void WriteFileReplacing(const std::filesystem::path& root, const std::filesystem::path& target, std::string_view bytes);
// Replaces target with the file that `write` makes at the temporary path it
// is handed (for writers that want a path, such as an archive library);
// checked inside root, flushed and renamed like the others.
void WriteFileThrough(const std::filesystem::path& root, const std::filesystem::path& target,
                      const std::function<void(const std::string& temporaryPath)>& write);
// Replaces target with a copy of source, checked inside root.
void CopyFileReplacing(const std::filesystem::path& root, const std::filesystem::path& target,
                       const std::string& source);

// The same for many files: all are written first, flushed to the device
// together, and only then renamed over their targets. On a failure no
// target has been replaced by a file that is not whole.
void CopyFilesReplacing(const std::filesystem::path& root,
                        const std::vector<std::pair<std::filesystem::path, std::string>>& copies);

// Removes the temporary files still being written. For interrupt handlers.
void RemovePendingFiles();

}  // namespace hybrid::diff
