/*
 * Carries out the table tool's operations by passing them to the table loader and to CFileMiddle.
 * The merge is the one with steps of its own: it collects texts into state held by CFileMiddle,
 * which outlives a call, so two merges must not overlap.
 */
#include "hybrid/tables/brief/table_tool_ops.h"

#include <algorithm>
#include <filesystem>

#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/tables/brief/tbl_file_brief.h"
#include "hybrid/tables/file_middle/cfile_middle.h"
#include "hybrid/tables/loader/tbl_loader.h"
#include "hybrid/update/paths/xt_app_path.h"

namespace hybrid::table_tool {

namespace fs = std::filesystem;

std::string BuildBrief(const std::string& sourcePath, const std::string& idColumn, const std::string& levelColumn,
                       bool behaviorIds) {
  CTBLLoader loader;
  DGProcBuild build;
  if (behaviorIds) build = &CTBLLoader::BuildBriefDict_Behavior;
  loader.BuildBriefFromFile(sourcePath, idColumn, levelColumn, nullptr, build);
  return loader.Brief()->Seriz();
}

std::optional<std::string> ConvertResourceFile(const std::string& sourcePath) {
  std::string out;
  if (!CFileMiddle::TransFileText(sourcePath, out)) return std::nullopt;
  return out;
}

std::vector<std::string> ListSpecialConfigFiles() {
  std::vector<std::string> out;
  std::string root = XTAppPath::Resource();
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return out;
  // The error code overload keeps an unreadable folder from throwing; the walk then ends and the
  // files found so far are returned.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string path = it->path().generic_string();
    if (XTAppPath::SpecailConfig(path)) out.push_back(std::move(path));
  }
  // Directory order is unspecified, so sorting gives the merge the same input order on each run.
  std::sort(out.begin(), out.end());
  return out;
}

MergeResult MergeSpecialConfig(const std::vector<std::string>& files, const std::string& outPath) {
  MergeResult r;
  const std::vector<std::string> list = files.empty() ? ListSpecialConfigFiles() : files;
  // Clears entries left by an earlier collection, which would otherwise end up in this merged
  // file.
  CFileMiddle::ResetMerge();
  // The loop goes on after a missing file, so the result names all of them at once.
  for (const auto& f : list)
    if (!CFileMiddle::CollectFileText(f)) r.missing.push_back(f);
  // The count has to be read before the second reset. It can be above zero although nothing was
  // written, when some files were collected and another was missing.
  r.entries = CFileMiddle::MergeCount();
  // A merged file without one of the named inputs would be taken for the
  // whole set: nothing is written then.
  if (r.missing.empty())
    r.written = CFileMiddle::MergeFileText(outPath.empty() ? XTAppPath::SpecailConfigPath() : outPath);
  CFileMiddle::ResetMerge();
  return r;
}

std::string LocalVersionGet(const std::string& path) { return CFileMiddle::ParseLocalVer(path); }

void LocalVersionSet(const std::string& path, const std::string& version) { CFileMiddle::SaveLocalVer(path, version); }

}  // namespace hybrid::table_tool
