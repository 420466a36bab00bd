/*
 * Compares two build folders and writes the differences as file copies and lists. StartCompare()
 * drives it: it checks the settings, collects both trees into maps from relative path to full
 * path, sorts the paths into added, modified and deleted, and then writes the outputs. The stages
 * hand their results on through the public maps, so their order is fixed. Errors thrown by a stage
 * end up in Fail(), which records and logs them.
 */
#include "hybrid/update/diff/al_bundle_file_compare.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/update/batch/al_update_utils.h"
#include "hybrid/update/batch/update_unit.h"
#include "hybrid/update/paths/app_path.h"

namespace hybrid {

namespace fs = std::filesystem;
using diff::DiffError;

namespace {

std::string ForwardSlashes(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

// The version names a folder and a file name of the export folder: it must
// not name a parent, a sub-folder or the folder itself.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

// Only stores the settings; they are checked when StartCompare() runs.
void ALBundleFileCompare::InitCompareData(std::string_view szOldVersionDir, std::string_view szNewVersionDir,
                                          std::string_view /*szPackageName*/, std::string_view szExportDir,
                                          std::string_view szTargetVersion) {
  m_szOldVersionDir = szOldVersionDir;
  m_szNewVersionDir = szNewVersionDir;
  m_szExportDir = szExportDir;
  m_szTargetVersion = szTargetVersion;
}

void ALBundleFileCompare::InitCheckList(std::map<std::string, std::string> dicCheckList) {
  m_dicCheckList = std::move(dicCheckList);
}

std::string ALBundleFileCompare::GetFilePath(std::string_view szPath) {
  if (szPath.empty()) {
    TCFC::TERRO("##GetFilePath Path == null");
    return std::string(szPath);
  }
  const std::string path = ForwardSlashes(szPath);
  const std::string flag = AppPath::AssetbundleDir();
  const std::size_t at = path.find(flag);
  if (at == std::string::npos) {
    TCFC::TERRO("##比较出错 szPath:" + std::string(szPath) + " Flag:" + flag);
    return path;
  }
  return path.substr(at + flag.size());
}

void ALBundleFileCompare::Fail(DiffError::Kind kind, const std::string& text) {
  m_szError = text;
  m_eError = kind;
  TCFC::TERRO(text);
}

bool ALBundleFileCompare::Skipped(std::string_view relativePath, std::string_view fileName) const {
  return SkippedPath(relativePath, fileName, m_szFilterDir);
}

// Filters match as plain substrings anywhere in the path, so ".svn" also skips "a.svnx/b". An
// empty filter is ignored because it would be found in every path and skip everything.
bool ALBundleFileCompare::SkippedPath(std::string_view relativePath, std::string_view fileName,
                                      const std::vector<std::string>& filters) {
  for (const std::string& filter : filters)
    if (!filter.empty() && relativePath.find(filter) != std::string_view::npos) return true;
  if (fileName.empty()) return false;
  return fileName == "LocalVersion.txt" || fileName.find("DS_Store") != std::string_view::npos ||
         fileName.find("svn") != std::string_view::npos;
}

ALBundleFileCompare::FileMap ALBundleFileCompare::Collect(const std::string& folder) const {
  return diff::CollectTree(folder, [this](std::string_view rel, std::string_view name) { return Skipped(rel, name); });
}

void ALBundleFileCompare::Compare() {
  m_dicAddtionFile.clear();
  m_dicDeleteFile.clear();
  m_dicModifyFile.clear();
  // These point at keys inside m_dicNewVerFile, which must not change while they are in use.
  // keys[i] belongs to both[i], so the two are always filled together.
  std::vector<const std::string*> keys;
  std::vector<std::pair<std::string, std::string>> both;
  for (const auto& [key, full] : m_dicNewVerFile) {
    const auto old = m_dicOldVerFile.find(key);
    if (old == m_dicOldVerFile.end()) {
      m_dicAddtionFile.emplace(key, full);
    } else {
      keys.push_back(&key);
      both.emplace_back(old->second, full);
    }
  }
  for (const auto& [key, full] : m_dicOldVerFile)
    if (!m_dicNewVerFile.contains(key)) m_dicDeleteFile.emplace(key, full);

  // Paths present on both sides are compared in one call, and entry i of the answer belongs to
  // pair i. An unchanged file enters none of the three maps.
  const std::vector<char> differs = diff::DifferingPairs(both);
  for (std::size_t i = 0; i < both.size(); ++i)
    if (differs[i]) m_dicModifyFile.emplace(*keys[i], both[i].second);
}

void ALBundleFileCompare::WriteOutputs() {
  const fs::path root(m_szExportDir);
  std::error_code ec;
  // A folder that already exists is no error here, so repeated runs can share an export folder.
  fs::create_directories(root, ec);
  if (ec) throw DiffError(DiffError::Kind::Io, "cannot make the output folder " + m_szExportDir + ": " + ec.message());

  // The copies first: a list is only published once its files are there.
  std::vector<std::pair<fs::path, std::string>> copies;
  // Deleted files are left out, as there is no new content to copy; they appear only in the lists.
  for (const FileMap* files : {&m_dicAddtionFile, &m_dicModifyFile})
    for (const auto& [key, full] : *files) copies.emplace_back(root / m_szTargetVersion / key, full);
  diff::CopyFilesReplacing(root, copies);

  std::string list;
  std::string checkList;
  auto add = [&](const FileMap& files, EUpdateMode mode) {
    for (const auto& [key, full] : files) {
      const std::string path = ForwardSlashes(key);
      // The full path in the deleted map points into the old build, so the length can still be
      // read there. In the other two maps it points into the new build.
      list += ALUpdateUtils::GetUpdateUnitText(UpdateUnit{path, diff::FileLength(full), mode});
      std::string name = path;
      if (m_dicCheckList) {
        // The lookup uses the path with forward slashes, so the map's keys must be written that
        // way. A path without an entry stands for itself.
        const auto mapped = m_dicCheckList->find(path);
        if (mapped != m_dicCheckList->end()) name = mapped->second;
      }
      checkList += key + "   " + name + "\n";
    }
  };
  // These three calls fix the line order of both lists.
  add(m_dicAddtionFile, EUpdateMode::eMode_Addtion);
  add(m_dicModifyFile, EUpdateMode::eMode_Modify);
  add(m_dicDeleteFile, EUpdateMode::eMode_Delete);
  diff::WriteFileReplacing(root, root / "Version" / (m_szTargetVersion + ".txt"), list);
  diff::WriteFileReplacing(root, root / "CheckList.txt", checkList);
}

bool ALBundleFileCompare::StartCompare() {
  // Only the text is cleared. m_eError keeps its earlier value, so it has meaning only while
  // m_szError is set.
  m_szError.reset();
  if (m_szOldVersionDir.empty() || m_szNewVersionDir.empty() || m_szExportDir.empty() || m_szTargetVersion.empty()) {
    Fail(DiffError::Kind::Refused, "CheckCompareData Error");
    return false;
  }
  // The version becomes part of output paths, so it is checked before anything is written; ".."
  // would otherwise lead out of the export folder.
  if (!IsPlainName(m_szTargetVersion)) {
    Fail(DiffError::Kind::Refused, "the target version \"" + m_szTargetVersion +
                                       "\" is not a plain folder name (no \"/\", \"\\\", \".\" or \"..\")");
    return false;
  }
  try {
    m_dicOldVerFile = Collect(m_szOldVersionDir);
    m_dicNewVerFile = Collect(m_szNewVersionDir);
    Compare();
    WriteOutputs();
  } catch (const DiffError& e) {
    // A DiffError keeps its own kind, while other exceptions count as Io. A throw during the
    // copies leaves the lists of an earlier run as they were.
    Fail(e.kind(), e.what());
    return false;
  } catch (const std::exception& e) {
    Fail(DiffError::Kind::Io, e.what());
    return false;
  }
  return true;
}

}  // namespace hybrid
