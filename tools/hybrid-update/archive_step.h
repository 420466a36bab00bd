// One step of the archive update after its download, as the version-check
// state takes it: the version's archive is unpacked into the local resource
// tree, the update list it carries at the tree's root ("<v>.txt") is read
// and removed, the files that list deletes are removed, and the archive
// goes.
//
// The archive is unpacked by the update manager's reader (archive_reader.h):
// entry names that would leave the tree and links are refused and skipped
// (counted in `refused`), a damaged entry ends the step (and the archive,
// which a rerun fetches again, is removed). Deleted paths must
// stay inside the tree too (update_path.h). `error` is empty on success,
// otherwise what went wrong; the local version is the caller's to record.
// Main thread.
#pragma once

#include <cstdint>
#include <string>

namespace hybrid_update {

struct ArchiveStepResult {
  std::string error;  // empty: done
  std::int32_t files = 0;
  std::int32_t deleted = 0;
  std::int64_t refused = 0;
  std::int64_t bytes = 0;
};

// archive: the downloaded file; tree: the local resource tree (with a
// trailing "/"); version: names the update list "<version>.txt".
ArchiveStepResult ApplyArchive(const std::string& archive, const std::string& tree, const std::string& version);

}  // namespace hybrid_update
