// ALUpdateUtils: the readers and writers of the resource server's update
// files, the rules that pick the versions an update needs, the merge of
// several versions' update lists into one plan, the size and speed texts of
// the progress display, and folder comparison helpers.
//
// Text files (version list, update lists, history) are decoded by their
// byte-order mark (UTF-8, UTF-16 LE or BE; ASCII without a mark).
//
// VersionList.txt: one version per line, optionally "|" and the size in
// bytes of that version's download ("1.0.2|52431"); lines split at "\n",
// trailing "\r" and "\n" removed, empty lines skipped, file order kept.
// A line is needed when local < its version <= remote (VersionMax); a
// line whose version cannot be read is never needed.
//
// Update list of one version: one file per line, "path\tlength\tmode"
// (mode: EUpdateMode by number); a field that does not parse is 0, a line
// without exactly three fields is skipped.
//
// Byte counts are 64-bit; the texts are the same as with 32-bit counts.
// Pure functions apart from logs and the folder helpers' reads; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hybrid/foundation/text_encoding.h"
#include "hybrid/update/batch/merge_plan.h"
#include "hybrid/update/batch/update_unit.h"

namespace hybrid {

class ALUpdateUtils {
 public:
  ALUpdateUtils() = delete;

  // Bytes to text by the byte-order mark: EF BB BF UTF-8, FE FF UTF-16 BE,
  // FF FE UTF-16 LE (the mark removed); anything else UTF-8, which is what
  // the history file and the publishing tools' lists are written in. No
  // bytes give "".
  static std::string GetFileText(ByteView bytes);

  static std::vector<std::string> ParseVersionList(std::string_view text);

  // The versions (the part before "|") of all needed lines, in list order.
  static std::vector<std::string> ParseNeedUpdateVersion(const std::vector<std::string>& lines,
                                                        std::string_view localVersion,
                                                        std::string_view remoteVersion);
  // The first needed line whole ({"1.0.2|52431"}), or an empty array.
  static std::vector<std::string> ParseNeedUpdateVersionOne(const std::vector<std::string>& lines,
                                                           std::string_view localVersion,
                                                           std::string_view remoteVersion);
  // TransSize of the first needed line's size; "UnKnow" when there is no
  // needed line or it carries no readable size.
  static std::string ParseNeedUpdateVersionZipSizeOne(const std::vector<std::string>& lines,
                                                      std::string_view localVersion,
                                                      std::string_view remoteVersion);
  // The sum of the sizes of all needed lines that carry a readable one; a
  // sum beyond the 64-bit range is held at the range's end.
  static std::int64_t GetUpdateVersionSizeTotal(const std::vector<std::string>& lines,
                                                std::string_view localVersion, std::string_view remoteVersion);
  // TransSize of that sum.
  static std::string ParseNeedUpdateVersionSize(const std::vector<std::string>& lines,
                                                std::string_view localVersion, std::string_view remoteVersion);

  // The units of an update list: lines split at "\n" (a trailing "\r" is
  // part of the line end), empty lines skipped. The checked form logs every
  // malformed line with `source` (the list's address or name) and its line
  // number: a line without exactly three tab-separated fields or with an
  // empty path is skipped; a length that is not a byte count is read as 0;
  // a mode that is not 0, 1 or 2 skips the line and, for the first such
  // line, stores "<source>:<line>: unknown update mode ..." in
  // `unknownMode` (an update batch fails on it).
  static std::vector<UpdateUnit> ParseUpdateFile(std::string_view text);
  static std::vector<UpdateUnit> ParseUpdateFile(std::string_view text, std::string_view source,
                                                 std::optional<std::string>* unknownMode);
  // nullopt for a line without exactly three tab-separated fields.
  static std::optional<UpdateUnit> ParseUpdateUnit(std::string_view line);
  // "path\tlength\tmode\n", the mode as its number (so the line reads back).
  static std::string GetUpdateUnitText(const UpdateUnit& unit);

  // Merges one version's update list into the plan (lists are merged in the
  // order of their versions): a new path is added with this version; for a
  // planned path, a newer version either drops the entry (an addition later
  // deleted: nothing to fetch, nothing to delete) or takes over length, mode
  // and version; an older or equal version leaves the entry. A unit whose
  // path would leave the local resource tree (update_path.h) is refused with
  // a warning and never enters the plan.
  static void Merge(MergePlan& dicMerge, const std::vector<UpdateUnit>& units, std::string_view version);

  // Below 1048576 bytes "{0:F2} KB" of bytes / 1024, else "{0:F2} MB" of
  // bytes / 1048576: 1536 gives "1.50 KB", 3 MiB "3.00 MB".
  static std::string TransSize(std::int64_t bytes);
  // Above 1048576 the whole number of MiB as "{0:N1}M/S", else above 1024
  // the whole number of KiB as "{0:N1}KB/S", else "{0:N1}B/S": 2048 gives
  // "2.0KB/S", 900 "900.0B/S".
  static std::string GetSpeedText(std::int64_t bytesPerSecond);

  // Every file below the folder whose name matches the pattern ("*" any run,
  // "?" one character; "*" and "*.*" match every file), depth first: a
  // folder's own files (by name) before its sub-folders (by name). Paths are
  // the folder, "/" and the path below it with "/" separators. Links to
  // folders are not followed. A missing folder gives nothing.
  static std::vector<std::string> CollectFiles(std::string_view folder, std::string_view searchPattern = "*");
  // Files matching the pattern in both folders, by path relative to their
  // folder: only in the destination -> added; in both and not the same ->
  // modified; only in the source -> deleted. The lists are appended to.
  static void CompareDirectory(std::vector<std::string>& added, std::vector<std::string>& modified,
                               std::vector<std::string>& deleted, std::string_view sourceFolder,
                               std::string_view destinationFolder, std::string_view searchPattern = "*");
  // True when both are readable files of the same length and the same bytes.
  // (Equal lengths and equal CRC-16 would call about one in 65536 pairs of
  // different files the same.)
  static bool IsSameFile(std::string_view fileA, std::string_view fileB);
};

}  // namespace hybrid
