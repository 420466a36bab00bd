// ALFileCompareMgr: runs the comparisons of a comparison table, one
// ALBundleFileCompare per data line, in table order.
//
// The table is a table file (tab-separated, title line first, "//" comment
// lines) read as text by its byte-order mark, UTF-8 without one, with the
// columns "OldVersionDir", "NewVersionDir", "PackageName", "ExportDir" and
// "TargetVersion" (the package name is read and not used). Relative folders
// are taken as the process sees them (its working folder).
//
// A comparison that fails is written to the error log and stops the batch;
// LastError() then names it. A table that cannot be read or has no data line
// fails the batch before anything runs. Lazily created singleton; one thread.
#pragma once

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <string_view>

#include "hybrid/foundation/singletons/singleton.h"
#include "hybrid/update/diff/al_bundle_file_compare.h"

namespace hybrid {

class ALFileCompareMgr : public Singleton<ALFileCompareMgr> {
 public:
  static ALFileCompareMgr* GetIns() { return Instance(); }

  // LoadCompareConfig(path), then StartCompare(); false when either fails.
  bool BatchCompare(std::string_view path);
  // Clears the list and reads the table into it. False after
  // "LoadCompareConfig iLineCount == 0" for a table without data lines, and
  // after a logged reason when the table cannot be read or parsed.
  bool LoadCompareConfig(std::string_view path);
  // Runs every comparison in order; stops at the first that fails.
  bool StartCompare();

  std::list<ALBundleFileCompare> m_lstFileCompare;
  // How many comparisons of the list the last StartCompare finished.
  std::size_t m_nCompared = 0;

  // The failure that ended the last batch, with its kind.
  std::optional<std::string> m_szError;
  diff::DiffError::Kind m_eError = diff::DiffError::Kind::Io;

 private:
  void Fail(diff::DiffError::Kind kind, const std::string& text);
};

}  // namespace hybrid
