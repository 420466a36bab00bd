/*
 * Rewrites paths into their variants for an area, an audit mode, an app package or a brief build,
 * by putting a folder before the file name or replacing a prefix. The audit-mode and package
 * variants are used only when the file exists, otherwise the path comes back as given; the area
 * and brief variants are not checked for existence. Mode and area are shared settings read at call
 * time, and the channel query sits behind a lock.
 */
#include "hybrid/tables/file_middle/path_transforms.h"

#include <mutex>

#include "hybrid/foundation/text_search.h"
#include "hybrid/tables/file_middle/cfile_middle.h"
#include "hybrid/tables/file_middle/file_middle_detail.h"
#include "hybrid/tables/strings/tbl_info_base_static.h"

namespace hybrid::TCFC {

namespace {

struct ChannelSlot {
  std::mutex mutex;
  DGChannelPlatform query;
};

ChannelSlot& Channel() {
  static ChannelSlot* s = new ChannelSlot;  // never destroyed: usable during process exit
  return *s;
}

// The transformed path when its file exists, else the path as given.
std::string KeepWhenExists(std::string_view strPath, std::string transformed, bool isSeriz) {
  if (CFileMiddle::IsFileExit(transformed, isSeriz)) return transformed;
  return std::string(strPath);
}

// The prefix test keeps a path already under SLG from getting the folder twice: "config/tbl/a.txt"
// becomes "config/tbl/SLG/a.txt", which a second call leaves alone.
std::string SlgRewrite(std::string_view strPath) {
  if (strPath.starts_with("config/tbl/SLG/")) return std::string(strPath);
  return ReplaceOrdinal(strPath, "config/tbl/", "config/tbl/SLG/");
}

}  // namespace

EM_AuditMode AtuditMode() { return m_eAtuditMode.load(); }
void SetAtuditMode(EM_AuditMode mode) { m_eAtuditMode = mode; }

void SetChannelPlatformQuery(DGChannelPlatform query) {
  auto& s = Channel();
  std::lock_guard lock(s.mutex);
  s.query = std::move(query);
}

std::optional<int> ChannelPlatform() {
  DGChannelPlatform query;
  {
    auto& s = Channel();
    std::lock_guard lock(s.mutex);
    // The query is copied and then called outside the lock, so a slow one does not block other
    // callers here, and it may itself call SetChannelPlatformQuery.
    query = s.query;
  }
  if (!query) return std::nullopt;
  return query();
}

std::string InsertFolderBeforeFileName(std::string_view strPath, std::string_view folder) {
  std::string path = file_middle_detail::Slashes(strPath);
  auto at = path.rfind('/');
  if (at == std::string::npos) return path;
  // The tail still starts with its slash: "config/tbl/a.txt" with folder "X" gives
  // "config/tbl/X/a.txt". A bare file name was already returned above without the folder.
  return path.substr(0, at) + "/" + std::string(folder) + path.substr(at);
}

std::string TransFilePathByArea(std::string_view strPath, EMIssuArea area) {
  if (!CFileMiddle::IsTBL(strPath) || area == EMIssuArea::Null) return std::string(strPath);
  return InsertFolderBeforeFileName(strPath, EnumToString(area));
}

std::string TransFilePathByArea(std::string_view strPath) { return TransFilePathByArea(strPath, _EmIssuArea.load()); }

std::string TransFilePathByAuditMode(std::string_view strPath, bool isSeriz) {
  // Read once, so the test and the folder name below use the same mode even if another thread
  // changes it.
  const EM_AuditMode mode = AtuditMode();
  if (!CFileMiddle::IsTBL(strPath) || (mode != EM_AuditMode::Andaroid && mode != EM_AuditMode::IOS))
    return std::string(strPath);
  return KeepWhenExists(strPath, InsertFolderBeforeFileName(strPath, EnumToString(mode)), isSeriz);
}

std::string TransFilePathByAPackageName(std::string_view strPath, bool isSeriz) {
  if (!CFileMiddle::IsTBL(strPath) || !ChannelPlatform()) return std::string(strPath);
  const CAppFileTransData* data = CTBLInfo_BaseStatic::Inst()->GetAppFileTransData("");
  if (!data) return std::string(strPath);
  std::string path = file_middle_detail::Slashes(strPath);
  auto at = path.rfind('/');
  // The key starts with a slash in both cases, so a bare "a.txt" is looked up as "/a.txt".
  const std::string fileKey = at == std::string::npos ? "/" + path : path.substr(at);
  const std::string folder = data->GetAddPath(fileKey);
  if (folder.empty()) return std::string(strPath);
  return KeepWhenExists(strPath, InsertFolderBeforeFileName(path, folder), isSeriz);
}

std::string TransFilePathBuildBrief(std::string_view strPath, EM_AuditMode eMode) {
  if (eMode == EM_AuditMode::Custom || eMode == EM_AuditMode::Max) return std::string(strPath);
  return InsertFolderBeforeFileName(strPath, EnumToString(eMode));
}

std::string TransFilePathBuildBrief_Virtual(std::string_view strPath, EM_AuditMode eMode) {
  if (eMode == EM_AuditMode::Custom || eMode == EM_AuditMode::Max) return SlgRewrite(strPath);
  return InsertFolderBeforeFileName(strPath, EnumToString(eMode) + "/SLG");
}

}  // namespace hybrid::TCFC
