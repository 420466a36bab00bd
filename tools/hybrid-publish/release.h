// hybrid-publish release: a resource server tree (published_tree.h) made
// from a folder of full resource builds, one folder per version named by
// the version ("1.0.0", "1.0.1", ...).
//
// The oldest build is the base (the resources the installation package
// carries); every later version gets its update list, folder and digest
// list against the build just before it, and, with `zip`, its archive.
// VersionList.txt is written last, so a client never sees a version whose
// files are not all there. Sizes in the version list are what a client
// downloads: the archive's length with `zip`, else the sum of the lengths of
// the version's added and modified files.
//
// Incremental: the versions an existing VersionList.txt lists are kept as
// they are; only builds newer than its newest version are released, the
// first of them against the build of that newest version (which must be in
// the builds folder).
//
// With a signing key, every hot-code file of a released version gets its
// detached signature "<file>.sig" beside it (in the version folder, the
// update list, the digest list and the archive), and the digest list its own
// "Version/<v>.sha256.sig". A signature follows its file: it is added,
// modified or deleted exactly when the file is.
//
// Everything is written inside `out`: each file through a temporary file
// renamed into place, copies before the lists that name them. A build that
// holds a symbolic link out of it is refused. Throws PublishError.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace hybrid_publish {

struct ReleaseOptions {
  std::string builds;
  std::string out;
  bool zip = false;
  std::string key;  // empty: hot-code files are released unsigned
};

// Releases the new versions; returns a summary (JSON) of what was done.
nlohmann::json Release(const ReleaseOptions& options);

}  // namespace hybrid_publish
