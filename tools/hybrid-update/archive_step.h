// One step of the archive update after its download, as the version-check
// state takes it: the version's archive is unpacked into the local resource
// tree, the update list it carries at the tree's root ("<v>.txt") is read
// and removed, the files that list deletes are removed, and the archive
// goes.
//
// Every entry name and every deleted path must stay inside the tree
// (update_path.h); the archive is checked whole before the first file is
// written, so a refused archive changes nothing. Each file is written to a
// temporary file beside its target, flushed and renamed into place: an
// interrupted step leaves whole files (old or new) that a rerun replaces.
// Empty string on success, otherwise what went wrong. Main thread.
#pragma once

#include <cstdint>
#include <string>

namespace hybrid_update {

struct ArchiveStepResult {
  std::string error;  // empty: done
  std::int32_t files = 0;
  std::int32_t deleted = 0;
  std::int64_t bytes = 0;
};

// archive: the downloaded file; tree: the local resource tree (with a
// trailing "/"); version: names the update list "<version>.txt".
ArchiveStepResult ApplyArchive(const std::string& archive, const std::string& tree, const std::string& version);

}  // namespace hybrid_update
