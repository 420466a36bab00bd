// hybrid-publish verify TREE: every inconsistency of a published resource
// server tree (published_tree.h), as a client would meet it.
//
// For every version VersionList.txt lists: its update list must be there and
// read cleanly (three fields a line, known modes, paths inside the tree);
// every file it adds or modifies must be in the version's folder with the
// listed length; the listed size must be the archive's length when the
// version has an archive, else the sum of its files' lengths; an archive
// must hold every added and modified file with its length and the update
// list as "<v>.txt"; every line of the digest list "Version/<v>.sha256"
// (when there is one) must match its file. With a public key, every
// "<file>.sig" of the versions (and of the digest lists) must verify and
// every hot-code file must have one. Reads only. One problem a line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace hybrid_publish {

struct TreeReport {
  std::vector<std::string> problems;
  std::size_t versions = 0;
  std::size_t files = 0;
  std::size_t digests = 0;
  std::size_t signatures = 0;
};

// Whether a folder looks like a published tree (it has VersionList.txt).
bool IsPublishedTree(const std::string& folder);

// publicKey empty: signatures are not checked.
TreeReport VerifyTree(const std::string& tree, const std::string& publicKey);

}  // namespace hybrid_publish
