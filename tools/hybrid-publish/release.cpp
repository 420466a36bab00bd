/*
 * Turns a folder of full builds into released versions in an output tree by comparing each new
 * build with the one before it. Release orders the builds, finds where the existing version list
 * leaves off, and collects the file sets of the builds involved before the first version is
 * written. Each neighbouring pair then goes through Compare and ReleaseVersion, which writes the
 * files, the optional archive, the digest list and the update list in that order. A collected set
 * serves twice: as the new side of one round and as the old side of the next.
 */
#include "release.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/utils/version_max.h"
#include "hybrid/update/batch/al_update_utils.h"
#include "hybrid/update/batch/update_unit.h"
#include "hybrid/update/diff/diff_tree.h"
#include "archive_writer.h"
#include "published_tree.h"
#include "signing.h"

namespace hybrid_publish {

namespace {

namespace fs = std::filesystem;
using hybrid::ALUpdateUtils;
using hybrid::EUpdateMode;
using hybrid::UpdateUnit;
using hybrid::diff::DiffError;

// An Ed25519 signature is always this long.
constexpr std::int64_t kSignatureLength = 64;

// Keeps the diff layer's split between refused input and a failed operation, so the exit code
// still tells them apart; a kind other than Refused counts as an I/O failure.
PublishError FromDiff(const DiffError& e) {
  return PublishError(e.kind() == DiffError::Kind::Refused ? kExitRefused : kExitIo, e.what());
}

// VersionMax serves here as a strict "a ranks below b" test. The sort in ListBuilds and the search
// for the newest published version both depend on that direction.
bool Older(const std::string& a, const std::string& b) { return hybrid::ALCommonUtility::VersionMax(a, b); }
// Equality by rank and not by spelling: two differently written names are one version when neither
// ranks below the other.
bool SameVersion(const std::string& a, const std::string& b) { return !Older(a, b) && !Older(b, a); }

struct Build {
  std::string version;
  fs::path folder;
};

// One file of a version: a file of the build, or bytes made here (a
// signature, filled in only when the file is written).
struct VersionFile {
  // Path of the build's file to copy from; left empty when the entry is made here.
  std::string source;
  bool made = false;
  std::string bytes;
};
using FileSet = std::map<std::string, VersionFile>;

// Returns the builds in ascending version order, which Release relies on when it takes builds[i -
// 1] as the predecessor of builds[i]. Entries starting with a dot are skipped; any other entry
// that is not a version-named folder refuses the whole run, so a misnamed build cannot be silently
// left out.
std::vector<Build> ListBuilds(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) throw PublishError(kExitRefused, folder.string() + " is not a folder");
  std::vector<Build> builds;
  // An iteration error ends the loop through ec and is reported after it, so a partly read folder
  // is not mistaken for a complete one.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(".")) continue;
    if (!IsVersionName(name) || !it->is_directory()) {
      throw PublishError(kExitRefused, it->path().string() +
                                           " is not a build folder named by its version (e.g. 1.0.2); move it out of " +
                                           folder.string());
    }
    builds.push_back({name, it->path()});
  }
  if (ec) throw PublishError(kExitIo, "cannot read the folder " + folder.string() + ": " + ec.message());
  if (builds.empty()) throw PublishError(kExitRefused, folder.string() + " holds no build folder (named by version)");
  std::sort(builds.begin(), builds.end(), [](const Build& a, const Build& b) { return Older(a.version, b.version); });
  // After the sort, names of equal rank stand next to each other, so comparing neighbours finds
  // every duplicate.
  for (std::size_t i = 1; i < builds.size(); ++i) {
    if (SameVersion(builds[i - 1].version, builds[i].version)) {
      throw PublishError(kExitRefused, "the build folders " + builds[i - 1].version + " and " + builds[i].version +
                                           " name the same version; keep one");
    }
  }
  return builds;
}

// The version list already published: its lines as they are, and the newest
// version they name.
struct Published {
  std::vector<std::string> lines;
  std::set<std::string> versions;
  std::optional<std::string> newest;
};

// Without a list file the result is empty and newest stays unset, which Release takes as a first
// release starting at the oldest build.
Published ReadPublished(const fs::path& tree) {
  Published published;
  const fs::path file = tree / kVersionListFile;
  std::error_code ec;
  if (!fs::exists(file, ec)) return published;
  const std::string bytes = ReadFileBytes(file.string());
  published.lines = ALUpdateUtils::ParseVersionList(
      ALUpdateUtils::GetFileText(hybrid::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                         bytes.size())));
  for (const std::string& line : published.lines) {
    // A line such as "1.0.1|2048" gives "1.0.1"; a line without a bar is taken whole, because find
    // then returns npos.
    const std::string version = line.substr(0, line.find('|'));
    // A line that does not start with a version name has no say in which version is newest, yet it
    // stays in lines and is written back with the others.
    if (!IsVersionName(version)) continue;
    published.versions.insert(version);
    if (!published.newest || Older(*published.newest, version)) published.newest = version;
  }
  return published;
}

// Builds the path-to-file map of one version. Both sides of a comparison must be collected with
// the same signing setting, otherwise signatures would show up as changes of their own.
FileSet Collect(const Build& build, bool signing) {
  std::map<std::string, std::string> files = CollectBuildFiles(build.folder);
  FileSet set;
  for (auto& [rel, full] : files) set.emplace(rel, VersionFile{std::move(full), false, {}});
  if (signing) {
    // The release signs every hot-code file itself; a signature the build
    // brings along for one is replaced.
    std::vector<std::string> signedFiles;
    // The names are gathered first and the signatures added afterwards, so the loop does not walk
    // over entries it has just inserted.
    for (const auto& [rel, file] : set)
      if (IsHotCodeFile(rel)) signedFiles.push_back(rel);
    for (const std::string& rel : signedFiles) set[rel + std::string(kSignatureSuffix)] = VersionFile{{}, true, {}};
  }
  return set;
}

// Requires a name that ends in the signature suffix. Callers ensure this by asking only for
// entries made by Collect, whose names were formed by appending that suffix.
std::string SignedFileOf(const std::string& signature) {
  return signature.substr(0, signature.size() - kSignatureSuffix.size());
}

struct Changes {
  std::vector<std::string> added, modified, deleted;
};

// Sorts the paths of two file sets into added, modified and deleted. Contents are compared only
// for paths where both sides are real files; a signature has no bytes yet at this point, so its
// state is derived from the file it signs. For example, if "a" differs between the builds, "a.sig"
// counts as modified without being computed. Each list comes out in path order, because the maps
// are walked in order.
Changes Compare(const FileSet& oldSet, const FileSet& newSet) {
  Changes changes;
  std::vector<std::string> keys;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& [rel, file] : newSet) {
    const auto old = oldSet.find(rel);
    if (old == oldSet.end()) continue;
    if (!file.made && !old->second.made) {
      // keys and pairs grow together, so differs[i] below answers for keys[i].
      keys.push_back(rel);
      pairs.emplace_back(old->second.source, file.source);
    }
  }
  std::vector<char> differs;
  try {
    differs = hybrid::diff::DifferingPairs(pairs);
  } catch (const DiffError& e) {
    throw FromDiff(e);
  }
  std::set<std::string> modified;
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (differs[i]) modified.insert(keys[i]);
  for (const auto& [rel, file] : newSet) {
    const auto old = oldSet.find(rel);
    if (old == oldSet.end()) {
      changes.added.push_back(rel);
    } else if (file.made || old->second.made) {
      // A signature changes with its file; one that replaces a file of the
      // same name the old build held is new content too.
      if (file.made != old->second.made || modified.contains(SignedFileOf(rel))) changes.modified.push_back(rel);
    } else if (modified.contains(rel)) {
      changes.modified.push_back(rel);
    }
  }
  // Signatures need no special case here: when a signed file is gone from the new set, Collect
  // made no signature for it either.
  for (const auto& [rel, file] : oldSet)
    if (!newSet.contains(rel)) changes.deleted.push_back(rel);
  return changes;
}

// A signature's length is known without its bytes. That matters for the old set, where an
// unchanged or base signature was never computed but its length is still needed if it is deleted.
std::int64_t LengthOf(const VersionFile& file) {
  if (file.made) return kSignatureLength;
  try {
    return hybrid::diff::FileLength(file.source);
  } catch (const DiffError& e) {
    throw FromDiff(e);
  }
}

// The size is kept beside the summary because Release needs it for the line of the version list.
struct VersionResult {
  nlohmann::json summary;
  std::int64_t size = 0;
};

// Writes one version into the tree. newSet is not const because the signatures are computed into
// its entries. signer may be null only when the sets were collected without signing, since a made
// entry is signed through it unchecked. Nothing here touches the version list; Release does that
// after all versions have succeeded.
VersionResult ReleaseVersion(const fs::path& tree, const Build& previous, const FileSet& oldSet, const Build& build,
                             FileSet& newSet, bool zip, const Signer* signer) {
  const Changes changes = Compare(oldSet, newSet);
  const std::string& v = build.version;
  const fs::path res = tree / kResDir;
  const fs::path folder = res / v;
  const std::string listName = v + ".txt";

  std::size_t signatures = 0;
  // Points into newSet's map nodes, which stay in place because nothing is inserted into or erased
  // from the map while these pointers are in use.
  std::vector<std::pair<std::string, const VersionFile*>> written;
  for (const auto* paths : {&changes.added, &changes.modified}) {
    for (const std::string& rel : *paths) {
      VersionFile& file = newSet.at(rel);
      if (file.made) {
        // The signature is taken over the file in the build folder, before anything is copied into
        // the tree.
        file.bytes = signer->Sign(ReadFileBytes(newSet.at(SignedFileOf(rel)).source));
        ++signatures;
      }
      written.emplace_back(rel, &file);
    }
  }

  try {
    // A folder an earlier, unfinished run left behind for this version is
    // not published: start it afresh.
    std::error_code ec;
    // The check comes before remove_all, so that a recursive delete is not started on a folder the
    // check turns down.
    hybrid::diff::CheckInside(tree, folder);
    if (fs::exists(folder, ec)) fs::remove_all(folder, ec);
    if (ec) throw PublishError(kExitIo, "cannot clear " + folder.string() + ": " + ec.message());

    std::vector<std::pair<fs::path, std::string>> copies;
    for (const auto& [rel, file] : written)
      if (!file->made) copies.emplace_back(folder / rel, file->source);
    // Real files are copied in one batch; signatures exist only in memory and are written one by
    // one after it.
    hybrid::diff::CopyFilesReplacing(tree, copies);
    for (const auto& [rel, file] : written)
      if (file->made) hybrid::diff::WriteFileReplacing(tree, folder / rel, file->bytes);

    std::string list;
    // Only added and modified files count towards the download size. With 100 bytes added, 50
    // modified and a 30-byte file deleted, the sum is 150, although the update list has a line for
    // all three.
    std::int64_t filesSize = 0;
    auto line = [&](const std::string& rel, std::int64_t length, EUpdateMode mode) {
      list += ALUpdateUtils::GetUpdateUnitText(UpdateUnit{rel, length, mode});
    };
    for (const std::string& rel : changes.added) {
      const std::int64_t length = LengthOf(newSet.at(rel));
      filesSize += length;
      line(rel, length, EUpdateMode::eMode_Addtion);
    }
    for (const std::string& rel : changes.modified) {
      const std::int64_t length = LengthOf(newSet.at(rel));
      filesSize += length;
      line(rel, length, EUpdateMode::eMode_Modify);
    }
    // A deleted file is no longer in newSet, so its length comes from the old set.
    for (const std::string& rel : changes.deleted) line(rel, LengthOf(oldSet.at(rel)), EUpdateMode::eMode_Delete);

    std::string digests;
    // One "path, tab, digest" line for each written file, taken from the bytes in memory or from
    // the source in the build. Deleted files get no line.
    for (const auto& [rel, file] : written)
      digests += rel + "\t" + (file->made ? Sha256OfBytes(file->bytes) : Sha256OfFile(file->source)) + "\n";

    VersionResult result;
    result.size = filesSize;
    const fs::path archive = res / (v + ".zip");
    if (zip) {
      // The archive is built under the temporary name passed in, while its entries refer to file
      // bytes and the list text held by this function; both outlive the call.
      hybrid::diff::WriteFileThrough(tree, archive, [&](const std::string& temp) {
        std::vector<ArchiveEntry> entries;
        for (const auto& [rel, file] : written)
          entries.push_back(file->made ? ArchiveEntry{rel, {}, &file->bytes} : ArchiveEntry{rel, file->source, nullptr});
        // The update list travels inside the archive at its root, under the version's name. This
        // is why Release refuses a build that has a root file of that name.
        entries.push_back({listName, {}, &list});
        WriteArchive(temp, entries, archive.string());
      });
      // With an archive, the client's download is the archive, so its length replaces the sum of
      // the file lengths.
      result.size = hybrid::diff::FileLength(archive.string());
      // The archive's own digest can only be added once the archive is finished, and it must be
      // added before the digest list is written and signed.
      digests += v + ".zip\t" + Sha256OfFile(archive.string()) + "\n";
    }
    const fs::path versionDir = tree / kVersionDir;
    const fs::path digestFile = versionDir / (v + std::string(kDigestSuffix));
    hybrid::diff::WriteFileReplacing(tree, digestFile, digests);
    if (signer) {
      // Signs exactly the text written as the digest list, so both must come from the same
      // finished string.
      hybrid::diff::WriteFileReplacing(tree, digestFile.string() + std::string(kSignatureSuffix),
                                       signer->Sign(digests));
    }
    // The update list last: it is what makes the version's files reachable.
    hybrid::diff::WriteFileReplacing(tree, versionDir / listName, list);

    result.summary = {{"version", v},
                      {"against", previous.version},
                      {"added", changes.added.size()},
                      {"modified", changes.modified.size()},
                      {"deleted", changes.deleted.size()},
                      {"signed", signatures},
                      {"size", result.size},
                      {"update_list", (versionDir / listName).string()}};
    if (zip) result.summary["archive"] = archive.string();
    return result;
  } catch (const DiffError& e) {
    throw FromDiff(e);
  }
}

// Tells whether inner is outer itself or lies below it. With outer "/b/1.0.1", the path
// "/b/1.0.1/out" gives "out" and is inside, "/b/out" gives "../out" and is not; equal paths give
// "." and count as inside. weakly_canonical is used because the output folder may not exist yet.
bool IsInside(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  const fs::path a = fs::weakly_canonical(fs::absolute(inner), ec);
  const fs::path b = fs::weakly_canonical(fs::absolute(outer), ec);
  const fs::path rel = a.lexically_relative(b);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

nlohmann::json Release(const ReleaseOptions& options) {
  // The key first: a key that is refused stops the release before anything
  // is written.
  std::unique_ptr<Signer> signer;
  if (!options.key.empty()) signer = std::make_unique<Signer>(options.key);

  const std::vector<Build> builds = ListBuilds(options.builds);
  const fs::path tree(options.out);
  // Files written to a tree inside a build would become part of that build's content on a later
  // collection. The test runs before the folder is created, so a refused run leaves no empty
  // folder behind.
  for (const Build& build : builds) {
    if (IsInside(tree, build.folder)) {
      throw PublishError(kExitRefused, "the tree " + options.out + " lies inside the build " + build.folder.string() +
                                           "; choose an output folder outside the builds");
    }
  }
  std::error_code ec;
  fs::create_directories(tree, ec);
  if (ec) throw PublishError(kExitIo, "cannot make the folder " + options.out + ": " + ec.message());

  Published published = ReadPublished(tree);
  // The build the first new version is compared with.
  std::size_t from = 0;
  if (published.newest) {
    const auto at = std::find_if(builds.begin(), builds.end(),
                                 [&](const Build& b) { return SameVersion(b.version, *published.newest); });
    // If the highest build is not above the newest published version there is nothing to release,
    // and a missing build of that version does not matter.
    const bool newer = Older(*published.newest, builds.back().version);
    if (newer && at == builds.end()) {
      throw PublishError(kExitRefused, "the tree's newest version is " + *published.newest + " but " +
                                           options.builds + " holds no build of it to compare the new builds with; "
                                                            "put that build there too");
    }
    // With builds 1.0.0, 1.0.1 and 1.0.2 and 1.0.1 published, from is 1 and only 1.0.2 is
    // released. With 1.0.2 published, from is 2, the last index, and both loops below run zero
    // times.
    from = newer ? static_cast<std::size_t>(at - builds.begin()) : builds.size() - 1;
  }

  // Every build taking part is read (and refused) before anything is written.
  std::vector<FileSet> sets;
  // sets[k] belongs to builds[from + k]. The second condition avoids reading the last build when
  // no newer one would be compared with it.
  for (std::size_t i = from; i < builds.size() && from + 1 < builds.size(); ++i) {
    sets.push_back(Collect(builds[i], signer != nullptr));
    const std::string listName = builds[i].version + ".txt";
    // The build at from is only compared against and not archived in this run, so a name clash
    // there is harmless.
    if (i > from && options.zip && sets.back().contains(listName)) {
      throw PublishError(kExitRefused, "the build " + builds[i].version + " holds " + listName +
                                           " at its root, where the archive carries the version's update list; "
                                           "rename the file");
    }
  }

  nlohmann::json released = nlohmann::json::array();
  std::vector<std::string> lines = published.lines;
  // If one version throws, the version list stays as it was. Versions finished earlier in this run
  // are then still unlisted, and the next run starts their folders afresh.
  for (std::size_t i = from + 1; i < builds.size(); ++i) {
    VersionResult result = ReleaseVersion(tree, builds[i - 1], sets[i - 1 - from], builds[i], sets[i - from],
                                          options.zip, signer.get());
    lines.push_back(builds[i].version + "|" + std::to_string(result.size));
    released.push_back(std::move(result.summary));
  }
  // The list is rewritten once, with the old lines first and the new ones in ascending order. When
  // nothing was released the existing file is left untouched.
  if (!released.empty()) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    try {
      hybrid::diff::WriteFileReplacing(tree, tree / kVersionListFile, text);
    } catch (const DiffError& e) {
      throw FromDiff(e);
    }
  }
  nlohmann::json kept = nlohmann::json::array();
  for (const std::string& line : published.lines) kept.push_back(line.substr(0, line.find('|')));
  // "base" is null when the tree already named a version, because the oldest build then played no
  // part as a starting point.
  return {{"tree", options.out},
          {"base", published.newest ? nlohmann::json() : nlohmann::json(builds.front().version)},
          {"published", kept},
          {"released", released},
          {"version_list", (tree / kVersionListFile).string()}};
}

}  // namespace hybrid_publish
