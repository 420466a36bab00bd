/*
 * Holds the text and file helpers behind the resource update. Version lists are split into lines
 * and filtered to the versions between the local and the remote one; each version's update list is
 * parsed into units, which Merge() folds into one plan with a single entry per path. Further
 * helpers format sizes and speeds for display and compare two folder trees by relative path and
 * content. The functions keep no state between calls: results are returned or written to the
 * caller's containers, and faulty list lines are reported as warnings.
 */
#include "hybrid/update/batch/al_update_utils.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>
#include <unordered_set>

#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/text_composite_format.h"
#include "hybrid/foundation/text_number_parse.h"
#include "hybrid/foundation/text_split.h"
#include "hybrid/foundation/text_trim.h"
#include "hybrid/update/batch/update_path.h"
#include "hybrid/foundation/utils/version_max.h"

namespace hybrid {

namespace fs = std::filesystem;

namespace {

// A line without "|" is taken as a bare version, so lists with and without sizes both work.
std::string_view VersionOfLine(std::string_view line) {
  const std::size_t bar = line.find('|');
  return bar == std::string_view::npos ? line : line.substr(0, bar);
}

// The size after the first "|", when there is one that reads as a number.
std::optional<std::int64_t> SizeOfLine(std::string_view line) {
  const std::vector<std::string> pieces = Split(line, U'|');
  if (pieces.size() < 2) return std::nullopt;
  return TryParseInt64(pieces[1]);
}

// VersionMax(a, b) serves here as "b is newer than a": a version qualifies when it is newer than
// the local one and not newer than the remote one. With local 1.0.0 and remote 1.2.0, 1.1.0 is
// needed and 1.3.0 is not. A line whose version text does not parse is left out before the
// comparison.
bool IsNeeded(std::string_view line, std::string_view localVersion, std::string_view remoteVersion) {
  const std::string version(VersionOfLine(line));
  if (!ParseVersionText(version).version) return false;
  return ALCommonUtility::VersionMax(std::string(localVersion), version) &&
         !ALCommonUtility::VersionMax(std::string(remoteVersion), version);
}

// Directory.GetFiles' wildcards over a file name: "*" any run, "?" one
// character; "*.*" matches names without a dot too.
bool NameMatches(std::string_view pattern, std::string_view name) {
  if (pattern == "*" || pattern == "*.*" || pattern.empty()) return true;
  std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // Remembers the star and first lets it match nothing. On a later mismatch the branch below
      // returns to it and lets it swallow one more byte. For "*.txt" and "a.b.txt" the star takes
      // "a", the match fails at "b", and the star grows to "a.b" before ".txt" fits. Going back to
      // the latest star only is enough, so no recursion is needed.
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

void CollectInto(const fs::path& folder, const std::string& prefix, std::string_view pattern,
                 std::vector<std::string>& out) {
  std::vector<std::string> files;
  std::vector<std::string> folders;
  std::error_code ec;
  // The error code overload keeps this from throwing: a folder that is missing or cannot be opened
  // simply yields no files.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // The entry's own status is read without following links, so a link to a folder is not
    // descended into and a link cycle cannot cause endless recursion. A link to a regular file is
    // still collected, because the file test below follows it.
    const fs::file_status linkStatus = it->symlink_status(ec);
    if (ec) break;
    const std::string name = it->path().filename().generic_string();
    if (fs::is_directory(linkStatus)) {
      folders.push_back(name);
    } else if (fs::is_regular_file(it->status(ec)) && !ec) {
      if (NameMatches(pattern, name)) files.push_back(name);
    }
    ec.clear();
  }
  // Directory iteration has no defined order; sorting makes the result repeatable. A folder's own
  // files come before those of its subfolders: "b.txt", "a.txt" and "c/d.txt" come out as "a.txt",
  // "b.txt", "c/d.txt".
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  for (const std::string& name : files) out.push_back(prefix + name);
  for (const std::string& name : folders) CollectInto(folder / name, prefix + name + "/", pattern, out);
}

std::vector<std::string> RelativeFiles(std::string_view folder, std::string_view pattern) {
  std::vector<std::string> out;
  CollectInto(fs::path(std::string(folder)), "", pattern, out);
  return out;
}

// Adds a separator only where the folder does not already end in one, and leaves the relative path
// untouched when the folder is empty.
std::string JoinFolder(std::string_view folder, std::string_view relative) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path.push_back('/');
  path.append(relative);
  return path;
}

}  // namespace

std::string ALUpdateUtils::GetFileText(ByteView bytes) {
  if (bytes.empty()) return std::string();
  // Text without a mark is UTF-8: the history is written so, and so are the
  // lists the publishing tools write. Reading it as ASCII would turn every
  // non-ASCII path into "?", so a finished "图.txt" would never match its
  // history line again.
  return DecodeTextWithByteOrderMark(bytes, TextEncoding::Utf8, false);
}

// Trimming "\r" as well makes lists with Windows line ends give the same lines, and it turns a
// line holding only "\r" into an empty one that is dropped.
std::vector<std::string> ALUpdateUtils::ParseVersionList(std::string_view text) {
  std::vector<std::string> lines;
  for (const std::string& piece : Split(text, U'\n')) {
    std::string line = TrimEnd(piece, "\r\n");
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

// The versions keep the order of the list; nothing is sorted here.
std::vector<std::string> ALUpdateUtils::ParseNeedUpdateVersion(const std::vector<std::string>& lines,
                                                              std::string_view localVersion,
                                                              std::string_view remoteVersion) {
  std::vector<std::string> versions;
  for (const std::string& line : lines)
    if (IsNeeded(line, localVersion, remoteVersion)) versions.emplace_back(VersionOfLine(line));
  return versions;
}

// Returns the whole line, not just the version, because ParseNeedUpdateVersionZipSizeOne() still
// needs the size after the "|". The result holds at most one element: the first match in list
// order.
std::vector<std::string> ALUpdateUtils::ParseNeedUpdateVersionOne(const std::vector<std::string>& lines,
                                                                 std::string_view localVersion,
                                                                 std::string_view remoteVersion) {
  for (const std::string& line : lines)
    if (IsNeeded(line, localVersion, remoteVersion)) return {line};
  return {};
}

// "UnKnow" stands both for no needed version and for a line whose size is absent or unreadable.
// "1.2.0|1572864" gives "1.50 MB".
std::string ALUpdateUtils::ParseNeedUpdateVersionZipSizeOne(const std::vector<std::string>& lines,
                                                            std::string_view localVersion,
                                                            std::string_view remoteVersion) {
  const std::vector<std::string> first = ParseNeedUpdateVersionOne(lines, localVersion, remoteVersion);
  if (first.empty()) return "UnKnow";
  const std::optional<std::int64_t> size = SizeOfLine(first.front());
  return size ? TransSize(*size) : std::string("UnKnow");
}

std::int64_t ALUpdateUtils::GetUpdateVersionSizeTotal(const std::vector<std::string>& lines,
                                                      std::string_view localVersion,
                                                      std::string_view remoteVersion) {
  std::int64_t total = 0;
  for (const std::string& line : lines) {
    if (!IsNeeded(line, localVersion, remoteVersion)) continue;
    const std::optional<std::int64_t> size = SizeOfLine(line);
    // A needed version without a readable size adds nothing, so the total can be lower than what
    // will be downloaded.
    if (!size) continue;
    // The sizes come from the server: a total beyond the 64-bit range stays
    // at its end instead of wrapping round to a small or negative one.
    if (__builtin_add_overflow(total, *size, &total))
      total = *size > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return total;
}

std::string ALUpdateUtils::ParseNeedUpdateVersionSize(const std::vector<std::string>& lines,
                                                      std::string_view localVersion,
                                                      std::string_view remoteVersion) {
  return TransSize(GetUpdateVersionSizeTotal(lines, localVersion, remoteVersion));
}

// With no place to store an unknown mode, this form only warns about it and skips the line.
std::vector<UpdateUnit> ALUpdateUtils::ParseUpdateFile(std::string_view text) {
  return ParseUpdateFile(text, "update list", nullptr);
}

// A bad line costs only itself: it is warned about and skipped, and the remaining lines are still
// parsed. A caller that must not go on with a partly understood list passes `unknownMode`, which
// receives the first unknown mode's message; a value already in it is kept.
std::vector<UpdateUnit> ALUpdateUtils::ParseUpdateFile(std::string_view text, std::string_view source,
                                                       std::optional<std::string>* unknownMode) {
  std::vector<UpdateUnit> units;
  const std::vector<std::string> lines = Split(text, U'\n');
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // Windows line ends: the "\r" belongs to the line end, not to the mode.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    // Blank lines are counted too, so the number matches what an editor shows: the third line of
    // the list is "update list:3".
    const std::string where = StringFormat("{0}:{1}", source, static_cast<std::uint64_t>(i + 1));
    const std::vector<std::string> fields = Split(line, U'\t');
    if (fields.size() != 3) {
      // A single field that contains spaces suggests that an editor replaced the tabs, so the
      // warning gets a hint.
      const bool spaces = fields.size() == 1 && line.find(' ') != std::string_view::npos;
      TCFC::TWARNING(StringFormat("#UpdateList# {0}: expected path, length and mode separated by tabs, found {1} "
                                  "field(s){2}; line skipped: {3}",
                                  where, static_cast<std::uint64_t>(fields.size()),
                                  spaces ? " (spaces instead of tabs?)" : "", line));
      continue;
    }
    if (fields[0].empty()) {
      TCFC::TWARNING(StringFormat("#UpdateList# {0}: empty path; line skipped", where));
      continue;
    }
    // The range is checked before the cast further down, so that only modes from eMode_Addtion up
    // to, but not including, eMode_End become units.
    const std::optional<std::int32_t> mode = TryParseInt32(fields[2]);
    if (!mode || *mode < static_cast<std::int32_t>(EUpdateMode::eMode_Addtion) ||
        *mode >= static_cast<std::int32_t>(EUpdateMode::eMode_End)) {
      const std::string problem = StringFormat("{0}: unknown update mode \"{1}\" for {2}", where, fields[2], fields[0]);
      TCFC::TWARNING("#UpdateList# " + problem);
      if (unknownMode && !*unknownMode) *unknownMode = problem;
      continue;
    }
    // An unusable length does not drop the line: "-5" is warned about and the unit is kept with
    // length 0, so the path and its mode still reach the plan.
    const std::optional<std::int64_t> length = TryParseInt64(fields[1]);
    if (!length || *length < 0)
      TCFC::TWARNING(StringFormat("#UpdateList# {0}: length \"{1}\" of {2} is not a byte count; read as 0", where,
                                  fields[1], fields[0]));
    UpdateUnit unit;
    unit.m_szPath = fields[0];
    unit.m_iFileLength = length && *length >= 0 ? *length : 0;
    unit.m_eUpdateMode = static_cast<EUpdateMode>(*mode);
    units.push_back(std::move(unit));
  }
  return units;
}

// Only a field count other than three gives nullopt. A length or mode that does not parse reads as
// 0 without a warning, unlike in ParseUpdateFile().
std::optional<UpdateUnit> ALUpdateUtils::ParseUpdateUnit(std::string_view line) {
  const std::vector<std::string> fields = Split(line, U'\t');
  if (fields.size() != 3) return std::nullopt;
  UpdateUnit unit;
  unit.m_szPath = fields[0];
  unit.m_iFileLength = TryParseInt64(fields[1]).value_or(0);
  unit.m_eUpdateMode = static_cast<EUpdateMode>(TryParseInt32(fields[2]).value_or(0));
  return unit;
}

// Writes the fields in the order ParseUpdateUnit() reads them, with the mode as its number. The
// line end is included, so the texts can be appended one after another.
std::string ALUpdateUtils::GetUpdateUnitText(const UpdateUnit& unit) {
  return StringFormat("{0}\t{1}\t{2}\n", unit.m_szPath, unit.m_iFileLength,
                      static_cast<std::int32_t>(unit.m_eUpdateMode));
}

// Called per version on the same plan. An existing entry gives way only to a newer version, but an
// addition and its deletion cancel out only when the addition was merged first: merging the
// deletion of 1.2.0 before the addition of 1.1.0 leaves the deletion in the plan. Versions
// therefore belong in ascending order.
void ALUpdateUtils::Merge(MergePlan& dicMerge, const std::vector<UpdateUnit>& units, std::string_view version) {
  for (const UpdateUnit& unit : units) {
    if (const std::optional<std::string> refusal = UpdatePathRefusal(unit.m_szPath)) {
      TCFC::TWARNING(StringFormat("#Merge# refused update path \"{0}\" of version {1}: {2}", unit.m_szPath, version,
                                  *refusal));
      continue;
    }
    MergeUnit* entry = dicMerge.Find(unit.m_szPath);
    if (!entry) {
      MergeUnit merged;
      // Copies the path, length and mode through the base class part; the version is not part of a
      // unit and is set separately.
      static_cast<UpdateUnit&>(merged) = unit;
      merged.m_szVersion = std::string(version);
      dicMerge.Add(std::move(merged));
      continue;
    }
    if (!ALCommonUtility::VersionMax(entry->m_szVersion, std::string(version))) continue;
    // The file first appeared within the merged versions, so there is nothing to fetch and nothing
    // to delete, and the path leaves the plan.
    if (unit.m_eUpdateMode == EUpdateMode::eMode_Delete && entry->m_eUpdateMode == EUpdateMode::eMode_Addtion) {
      dicMerge.Remove(unit.m_szPath);
      continue;
    }
    // The newer version replaces length, mode and version together, since the file will be fetched
    // from that version's folder. With lengths 100 in 1.1.0 and 140 in 1.3.0, the entry ends as
    // 140 from 1.3.0. A deletion followed by a newer addition becomes an addition in the same way.
    entry->m_iFileLength = unit.m_iFileLength;
    entry->m_eUpdateMode = unit.m_eUpdateMode;
    entry->m_szVersion = std::string(version);
  }
}

std::string ALUpdateUtils::TransSize(std::int64_t bytes) {
  if (bytes < 1048576) return StringFormat("{0:F2} KB", static_cast<double>(bytes) / 1024.0);
  return StringFormat("{0:F2} MB", static_cast<double>(bytes) / 1048576.0);
}

// The limits are exclusive, so exactly 1024 is still shown in bytes. The division is in whole
// numbers: 3145728 gives "3.0M/S".
std::string ALUpdateUtils::GetSpeedText(std::int64_t bytesPerSecond) {
  if (bytesPerSecond > 1048576) return StringFormat("{0:N1}M/S", bytesPerSecond / 1048576);
  if (bytesPerSecond > 1024) return StringFormat("{0:N1}KB/S", bytesPerSecond / 1024);
  return StringFormat("{0:N1}B/S", bytesPerSecond);
}

// The returned paths start with the folder as given, less its trailing separators, so "Res" and
// "Res/" both yield "Res/a.txt". A folder that cannot be read gives an empty list.
std::vector<std::string> ALUpdateUtils::CollectFiles(std::string_view folder, std::string_view searchPattern) {
  std::vector<std::string> out;
  std::string prefix(folder);
  while (prefix.size() > 1 && (prefix.back() == '/' || prefix.back() == '\\')) prefix.pop_back();
  CollectInto(fs::path(std::string(folder)), prefix + "/", searchPattern, out);
  return out;
}

// The source is the old tree and the destination the new one: a file found only in the destination
// is added, one found only in the source is deleted. The three lists are appended to, not cleared.
// A folder that cannot be read counts as empty, so with an unreadable source every matching
// destination file is reported as added.
void ALUpdateUtils::CompareDirectory(std::vector<std::string>& added, std::vector<std::string>& modified,
                                     std::vector<std::string>& deleted, std::string_view sourceFolder,
                                     std::string_view destinationFolder, std::string_view searchPattern) {
  const std::vector<std::string> source = RelativeFiles(sourceFolder, searchPattern);
  const std::vector<std::string> destination = RelativeFiles(destinationFolder, searchPattern);
  // The sets serve only for lookup; the loops run over the sorted vectors, which keeps the order
  // of the results stable.
  const std::unordered_set<std::string> inSource(source.begin(), source.end());
  const std::unordered_set<std::string> inDestination(destination.begin(), destination.end());
  for (const std::string& path : destination) {
    if (!inSource.contains(path)) {
      added.push_back(path);
    } else if (!IsSameFile(JoinFolder(sourceFolder, path), JoinFolder(destinationFolder, path))) {
      modified.push_back(path);
    }
  }
  for (const std::string& path : source)
    if (!inDestination.contains(path)) deleted.push_back(path);
}

// Returns true only after both files were read to the end with equal bytes. A missing file, a file
// that is not regular or a read error gives false, so CompareDirectory() lists a file it could not
// compare as modified.
bool ALUpdateUtils::IsSameFile(std::string_view fileA, std::string_view fileB) {
  std::error_code ec;
  const fs::path a{std::string(fileA)};
  const fs::path b{std::string(fileB)};
  if (!fs::is_regular_file(a, ec) || !fs::is_regular_file(b, ec)) return false;
  // Comparing sizes first settles most differences without reading any content.
  const std::uintmax_t sizeA = fs::file_size(a, ec);
  if (ec) return false;
  const std::uintmax_t sizeB = fs::file_size(b, ec);
  if (ec || sizeA != sizeB) return false;
  std::ifstream inA(a, std::ios::binary);
  std::ifstream inB(b, std::ios::binary);
  if (!inA || !inB) return false;
  // Both buffers live on the stack and take 128 KiB together, which matters when this is called
  // from a thread with a small stack.
  std::array<char, 65536> bufA{};
  std::array<char, 65536> bufB{};
  while (true) {
    inA.read(bufA.data(), bufA.size());
    inB.read(bufB.data(), bufB.size());
    const std::streamsize gotA = inA.gcount();
    const std::streamsize gotB = inB.gcount();
    if (gotA != gotB) return false;
    // Zero bytes can mean the end or a read error, and eof() tells them apart. Two equal files of
    // 100000 bytes give reads of 65536, 34464 and 0, and the last one returns true; two empty
    // files get here on the first pass.
    if (gotA == 0) return inA.eof() && inB.eof();
    if (!std::equal(bufA.begin(), bufA.begin() + gotA, bufB.begin())) return false;
  }
}

}  // namespace hybrid
