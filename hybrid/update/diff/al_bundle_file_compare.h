// ALBundleFileCompare: one comparison of the version diff. It compares the
// resource folder of an old build with that of a new build and writes, below
// the export folder:
//
//   Version/<target version>.txt  the new version's update list: one line
//       "path\tlength\tmode" per difference, added (mode 0) then modified (1)
//       then deleted (2), the length that of the new file (of the old one for
//       a deletion); UTF-8 without a byte-order mark (ASCII for ASCII names)
//   <target version>/<path>       a copy of every added and modified file
//   CheckList.txt                 one line per update-list line, in the same
//       order: the path as found, three spaces, and the path with "/"
//       separators or its entry in the check-list map
//
// Files are the same when their lengths and bytes are (not merely their
// CRC-16, which would leave about one changed file in 65536 out of the
// update). The copies are written first and the lists last, each file
// through a temporary file renamed into place, so a list never names a file
// that is not there yet. Nothing is written outside the export folder; the
// target version must be a plain folder name. A build folder holding a
// symbolic link out of it (or to a folder) is refused.
//
// Skipped in both folders: any path containing a text of m_szFilterDir
// (".svn"), and files named "LocalVersion.txt" or whose name contains
// "DS_Store" or "svn". Results are in path order.
//
// Failures are written to the error log (TCFC::TERRO) and kept in
// m_szError / m_eError for callers that report them otherwise. One thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hybrid/update/diff/diff_tree.h"

namespace hybrid {

class ALBundleFileCompare {
 public:
  using FileMap = std::map<std::string, std::string>;

  void InitCompareData(std::string_view szOldVersionDir, std::string_view szNewVersionDir,
                       std::string_view szPackageName, std::string_view szExportDir, std::string_view szTargetVersion);
  void InitCheckList(std::map<std::string, std::string> dicCheckList);

  // Runs the comparison; true when every output was written.
  bool StartCompare();

  // The backslash-free path behind the first "ab_ad/"; without one, the
  // error log "##比较出错 szPath:<path> Flag:ab_ad/" and the path with "/".
  // An empty path logs "##GetFilePath Path == null" and is returned as is.
  static std::string GetFilePath(std::string_view szPath);

  // The skip rule above for one path (fileName empty for a folder), with
  // the filter texts given.
  static bool SkippedPath(std::string_view relativePath, std::string_view fileName,
                          const std::vector<std::string>& filters);

  std::string m_szOldVersionDir;
  std::string m_szNewVersionDir;
  std::string m_szExportDir;
  std::string m_szTargetVersion;
  FileMap m_dicOldVerFile;
  FileMap m_dicNewVerFile;
  FileMap m_dicAddtionFile;
  FileMap m_dicDeleteFile;
  FileMap m_dicModifyFile;
  std::vector<std::string> m_szFilterDir{".svn"};
  std::optional<std::map<std::string, std::string>> m_dicCheckList;

  // The last failure: its text and kind; empty after a run that succeeded.
  std::optional<std::string> m_szError;
  diff::DiffError::Kind m_eError = diff::DiffError::Kind::Io;

 private:
  bool Skipped(std::string_view relativePath, std::string_view fileName) const;
  FileMap Collect(const std::string& folder) const;
  void Compare();
  void WriteOutputs();
  void Fail(diff::DiffError::Kind kind, const std::string& text);
};

}  // namespace hybrid
