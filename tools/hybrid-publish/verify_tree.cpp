/*
 * Compares a published tree on disk with its own lists and gathers mismatches as lines of text
 * instead of stopping at the first. The version list drives one loop. For a version, the update
 * list yields the files it adds or modifies, and that set is checked in the version's folder and
 * used again for the archive and the signatures. Digest lists are followed separately, from their
 * lines to the files. An unreadable file raises PublishError out of the check, so the caller then
 * gets no report.
 */
#include "verify_tree.h"

#include <zip.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hybrid/foundation/text_encoding.h"
#include "hybrid/foundation/text_number_parse.h"
#include "hybrid/update/batch/al_update_utils.h"
#include "hybrid/update/batch/update_path.h"
#include "published_tree.h"
#include "signing.h"

namespace hybrid_publish {

namespace {

namespace fs = std::filesystem;
using hybrid::EUpdateMode;

std::string Text(const std::string& bytes) {
  return hybrid::ALUpdateUtils::GetFileText(
      hybrid::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Doubles as the existence test of this code: a missing path, a directory or a failed query all
// give nullopt. The error_code overloads keep the file system calls from throwing.
std::optional<std::int64_t> SizeOf(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  const auto size = fs::file_size(file, ec);
  if (ec) return std::nullopt;
  return static_cast<std::int64_t>(size);
}

// Entry name -> uncompressed size of an archive; nullopt when it does not open.
std::optional<std::map<std::string, std::int64_t>> ArchiveEntries(const fs::path& archive, std::string& why) {
  int code = 0;
  // ZIP_CHECKCONS adds libzip's stricter consistency checks, so a damaged archive can fail here
  // instead of yielding a doubtful entry list.
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!z) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    why = zip_error_strerror(&error);
    // The message text belongs to the error object, so it is copied into why before this call
    // releases it.
    zip_error_fini(&error);
    return std::nullopt;
  }
  std::map<std::string, std::int64_t> entries;
  const zip_int64_t count = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    // An entry of unknown size is stored as -1, which differs from every listed length of 0 or
    // more. An entry without a name is left out and so counts as lacking.
    if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_NAME) != 0)
      entries[st.name] = (st.valid & ZIP_STAT_SIZE) != 0 ? static_cast<std::int64_t>(st.size) : -1;
  }
  zip_discard(z);
  return entries;
}

}  // namespace

bool IsPublishedTree(const std::string& folder) {
  std::error_code ec;
  return fs::is_regular_file(fs::path(folder) / kVersionListFile, ec);
}

TreeReport VerifyTree(const std::string& treeText, const std::string& publicKey) {
  TreeReport report;
  std::unique_ptr<SignatureChecker> checker;
  if (!publicKey.empty()) checker = std::make_unique<SignatureChecker>(publicKey);
  const fs::path tree(treeText);
  const fs::path res = tree / kResDir;
  const fs::path versionDir = tree / kVersionDir;
  auto problem = [&](const std::string& text) { report.problems.push_back(text); };

  const std::vector<std::string> lines =
      hybrid::ALUpdateUtils::ParseVersionList(Text(ReadFileBytes((tree / kVersionListFile).string())));
  std::set<std::string> seen;
  for (const std::string& line : lines) {
    const auto bar = line.find('|');
    // Without a bar, find gives npos and substr takes the whole line; the size is then absent and
    // its comparison is skipped.
    const std::string v = line.substr(0, bar);
    if (!IsVersionName(v)) {
      problem(std::string(kVersionListFile) + ": \"" + line + "\" names no version");
      continue;
    }
    // A repeated version is reported but still checked again, so its files count twice and its
    // problems appear twice.
    if (!seen.insert(v).second) problem(std::string(kVersionListFile) + ": " + v + " is listed twice");
    ++report.versions;
    std::optional<std::int64_t> listedSize;
    if (bar != std::string::npos) {
      listedSize = hybrid::TryParseInt64(line.substr(bar + 1));
      if (!listedSize) problem(std::string(kVersionListFile) + ": the size of " + v + " is not a number");
    }

    const fs::path listFile = versionDir / (v + ".txt");
    if (!SizeOf(listFile)) {
      problem(v + ": the update list " + listFile.string() + " is missing");
      // Without the update list nothing further of this version is checked, though it is already
      // counted.
      continue;
    }
    const std::string listText = Text(ReadFileBytes(listFile.string()));
    std::optional<std::string> unknownMode;
    const auto units = hybrid::ALUpdateUtils::ParseUpdateFile(listText, listFile.string(), &unknownMode);
    if (unknownMode) problem(*unknownMode);
    std::size_t lineCount = 0;
    for (const std::string& l : hybrid::ALUpdateUtils::ParseVersionList(listText)) {
      (void)l;
      ++lineCount;
    }
    // The parser returns only the units it could read, so a difference in count reveals the rest:
    // 5 lines and 4 units give one problem, and the 4 units are still checked.
    if (lineCount != units.size()) problem(v + ": the update list has lines that do not read as \"path<TAB>length<TAB>mode\"");

    const fs::path folder = res / v;
    std::int64_t filesSize = 0;
    // Points into units, which must stay unchanged and alive until the signature checks at the end
    // of this pass.
    std::vector<const hybrid::UpdateUnit*> carried;
    for (const auto& unit : units) {
      // Must come before the path is joined to the folder: ".." could climb out of it, and an
      // absolute path would replace it altogether. Deletions are held to the same rule.
      if (const auto refusal = hybrid::UpdatePathRefusal(unit.m_szPath)) {
        problem(v + ": the update list names \"" + unit.m_szPath + "\", outside the tree (" + *refusal + ")");
        continue;
      }
      if (unit.m_eUpdateMode == EUpdateMode::eMode_Delete) continue;
      carried.push_back(&unit);
      // Sums listed lengths, not those on disk. Files listed with 100 and 50 bytes make 150 even
      // if the second is missing, which is reported by itself.
      filesSize += unit.m_iFileLength;
      ++report.files;
      const auto size = SizeOf(folder / unit.m_szPath);
      if (!size) {
        problem(v + ": " + unit.m_szPath + " is listed but missing from " + folder.string());
      } else if (*size != unit.m_iFileLength) {
        problem(v + ": " + unit.m_szPath + " is listed with " + std::to_string(unit.m_iFileLength) +
                " bytes but has " + std::to_string(*size));
      }
    }

    const fs::path archive = res / (v + ".zip");
    const auto archiveSize = SizeOf(archive);
    if (listedSize) {
      // An archive's own length takes precedence: with files of 150 bytes and an archive of 90,
      // the version list must say 90.
      const std::int64_t actual = archiveSize ? *archiveSize : filesSize;
      if (*listedSize != actual) {
        problem(std::string(kVersionListFile) + ": " + v + " is listed with " + std::to_string(*listedSize) +
                " bytes but its " + (archiveSize ? "archive has " : "files have ") + std::to_string(actual));
      }
    }
    if (archiveSize) {
      std::string why;
      const auto entries = ArchiveEntries(archive, why);
      if (!entries) {
        problem(v + ": the archive " + archive.string() + " does not open: " + why);
      } else {
        for (const auto* unit : carried) {
          // Names must match exactly, letter case included. Entries the update list does not name
          // raise no problem.
          const auto entry = entries->find(unit->m_szPath);
          if (entry == entries->end()) {
            problem(v + ": the archive lacks " + unit->m_szPath);
          } else if (entry->second != unit->m_iFileLength) {
            problem(v + ": the archive holds " + unit->m_szPath + " with " + std::to_string(entry->second) +
                    " bytes, the list says " + std::to_string(unit->m_iFileLength));
          }
        }
        if (!entries->contains(v + ".txt")) problem(v + ": the archive does not carry its update list " + v + ".txt");
      }
    }

    const fs::path digestFile = versionDir / (v + std::string(kDigestSuffix));
    if (SizeOf(digestFile)) {
      const std::string digests = ReadFileBytes(digestFile.string());
      for (const std::string& digestLine : hybrid::ALUpdateUtils::ParseVersionList(digests)) {
        const auto tab = digestLine.find('\t');
        if (tab == std::string::npos) {
          problem(digestFile.string() + ": \"" + digestLine + "\" is not \"path<TAB>SHA-256\"");
          continue;
        }
        const std::string path = digestLine.substr(0, tab);
        if (hybrid::UpdatePathRefusal(path)) {
          problem(digestFile.string() + ": \"" + path + "\" lies outside the tree");
          continue;
        }
        // The archive lies beside the version's folder, not in it, so its digest line needs a path
        // of its own.
        const fs::path file = path == v + ".zip" ? archive : folder / path;
        // Counts lines that lead to a comparison or a missing file, so the total includes
        // failures.
        ++report.digests;
        if (!SizeOf(file)) {
          // Digests are compared as text, so letter case and stray spaces matter.
          problem(v + ": " + path + " has a digest but no file");
        } else if (Sha256OfFile(file.string()) != digestLine.substr(tab + 1)) {
          problem(v + ": " + path + " does not match its SHA-256 digest");
        }
      }
    }

    if (checker) {
      auto verify = [&](const fs::path& file, const std::string& shown) {
        // The suffix is appended to the text of the path; joining with "/" would look for a file
        // below it.
        const fs::path sig = file.string() + std::string(kSignatureSuffix);
        if (!SizeOf(sig)) {
          problem(shown + " has no signature");
          return;
        }
        ++report.signatures;
        if (!checker->Check(ReadFileBytes(file.string()), ReadFileBytes(sig.string())))
          problem(shown + ": bad signature");
      };
      // A missing hot-code file was already reported against the update list, so it is passed over
      // here rather than read, which would throw.
      for (const auto* unit : carried)
        if (IsHotCodeFile(unit->m_szPath) && SizeOf(folder / unit->m_szPath))
          verify(folder / unit->m_szPath, v + ": " + unit->m_szPath);
      if (SizeOf(digestFile)) verify(digestFile, v + ": " + digestFile.filename().string());
    }
  }
  return report;
}

}  // namespace hybrid_publish
