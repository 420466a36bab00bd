/*
 * Turns one full build into an archive, loose copies of some folders and a one-line version text.
 * The build is first gathered into a single map from relative path to content, and signatures made
 * in memory join that map as ordinary items. The archive and the loose copies are both drawn from
 * it, so they hold the same signatures. The version text needs the entry count and the finished
 * archive's length, and therefore comes last.
 */
#include "package.h"

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "archive_writer.h"
#include "hybrid/foundation/text_encoding.h"
#include "hybrid/update/diff/diff_tree.h"
#include "published_tree.h"
#include "signing.h"

namespace hybrid_publish {

namespace {

namespace fs = std::filesystem;
using hybrid::diff::DiffError;

// The folders of a build that the package also carries as plain files.
constexpr std::string_view kPackagedFolders[] = {"ABH/", "MAB/", "GameTexture/"};

bool IsPackagedFile(const std::string& rel) {
  for (std::string_view folder : kPackagedFolders)
    if (rel.starts_with(folder)) return true;
  return false;
}

// Compares resolved paths, so links and ".." steps cannot hide the nesting. Equal folders give "."
// and count as inside; /b/out against /b/build gives "../out" and does not.
bool IsInside(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  const fs::path rel =
      fs::weakly_canonical(fs::absolute(inner), ec).lexically_relative(fs::weakly_canonical(fs::absolute(outer), ec));
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

nlohmann::json Package(const PackageOptions& options) {
  // The key is loaded before any folder is made, so a key that fails to load leaves no output
  // behind.
  std::unique_ptr<Signer> signer;
  if (!options.key.empty()) signer = std::make_unique<Signer>(options.key);
  if (IsInside(options.out, options.build)) {
    throw PublishError(kExitRefused, "the output folder " + options.out + " lies inside the build " + options.build +
                                         "; choose one outside it");
  }
  const std::map<std::string, std::string> files = CollectBuildFiles(options.build);

  // rel -> the file, or signature bytes made here.
  struct Item {
    std::string source;
    // Used only when made is true; otherwise source names the file to read.
    std::string bytes;
    bool made = false;
  };
  std::map<std::string, Item> items;
  for (const auto& [rel, full] : files) items[rel] = Item{full, {}, false};
  std::size_t signatures = 0;
  if (signer) {
    for (const auto& [rel, full] : files) {
      if (!IsHotCodeFile(rel)) continue;
      // Replaces an item of the same name if the build already carried a signature there.
      items[rel + std::string(kSignatureSuffix)] = Item{{}, signer->Sign(ReadFileBytes(full)), true};
      ++signatures;
    }
  }

  const fs::path out(options.out);
  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec) throw PublishError(kExitIo, "cannot make the folder " + options.out + ": " + ec.message());
  try {
    // Entries for signatures point at bytes held in items, so items must stay unchanged until the
    // archive is written.
    std::vector<ArchiveEntry> entries;
    for (const auto& [rel, item] : items)
      entries.push_back(item.made ? ArchiveEntry{"ab_ad/" + rel, {}, &item.bytes} : ArchiveEntry{"ab_ad/" + rel, item.source});
    const fs::path archive = out / "ab_ad.zip";
    hybrid::diff::WriteFileThrough(out, archive, [&](const std::string& temp) {
      WriteArchive(temp, entries, archive.string());
    });
    // Measured only now, once the archive stands under its final name.
    const std::int64_t archiveSize = hybrid::diff::FileLength(archive.string());

    std::vector<std::pair<fs::path, std::string>> copies;
    std::size_t packaged = 0;
    for (const auto& [rel, item] : items) {
      if (!IsPackagedFile(rel)) continue;
      ++packaged;
      if (item.made) {
        hybrid::diff::WriteFileReplacing(out, out / rel, item.bytes);
      } else {
        copies.emplace_back(out / rel, item.source);
      }
    }
    hybrid::diff::CopyFilesReplacing(out, copies);

    // The count includes signatures: version 1.0.0 with ABH/a.dll.bytes, MAB/b and a key gives
    // "1.0.0:3:" and then the archive's bytes.
    const std::string line =
        options.version + ":" + std::to_string(entries.size()) + ":" + std::to_string(archiveSize);
    const hybrid::Bytes text = hybrid::EncodeText(line, hybrid::TextEncoding::Utf16LE, true);
    hybrid::diff::WriteFileReplacing(out, out / "StreamVersion.txt",
                                     std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    return {{"version", options.version},
            {"archive", archive.string()},
            {"files", entries.size()},
            {"size", archiveSize},
            {"signed", signatures},
            {"packaged_files", packaged},
            {"stream_version", (out / "StreamVersion.txt").string()}};
  } catch (const DiffError& e) {
    throw PublishError(e.kind() == DiffError::Kind::Refused ? kExitRefused : kExitIo, e.what());
  }
}

}  // namespace hybrid_publish
