/*
 * Finds or makes brief-backed loaders, keyed by lower-cased path. Both getters end in GetOrMake;
 * the virtual one first swaps the path by scenario, so each substituted path has its own loader. A
 * miss reads the brief, attaches it and stores the loader.
 */
#include "hybrid/tables/brief/tbl_loader_mgr.h"

#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/text_case.h"
#include "hybrid/tables/brief/tbl_file_brief.h"
#include "hybrid/tables/drama/logic_vant_drama.h"
#include "hybrid/tables/file_middle/path_transforms.h"

namespace hybrid {

CTBLLoader* CTBLLoaderMgr::GetOrMake(const std::string& strPath, bool bArea) {
  // The key comes from the path as passed, so bArea matters only on the call that makes the
  // loader.
  const std::string key = ToLowerInvariant(strPath);
  if (auto it = m_mLoader.find(key); it != m_mLoader.end()) return it->second.get();
  const std::string path =
      bArea ? TCFC::TransFilePathByAPackageName(TCFC::TransFilePathByAuditMode(strPath, true), true) : strPath;
  std::shared_ptr<CTBLFileBrief> brief = CTBLFileBrief::Parse(CTBLFileBrief::_GetSerizPath(path));
  if (!brief) {
    TCFC::TWARNING("CTBLFileBrief Parse Fail:" + path);
    return nullptr;
  }
  auto loader = std::make_unique<CTBLLoader>();
  loader->SetBrief(std::move(brief));
  CTBLLoader* out = loader.get();
  m_mLoader.emplace(key, std::move(loader));
  return out;
}

CTBLLoader* CTBLLoaderMgr::GetLoader(std::string_view strPath, bool bArea) {
  return GetOrMake(std::string(strPath), bArea);
}

CTBLLoader* CTBLLoaderMgr::GetLoader_Virtual(std::string_view strPath, bool bArea) {
  return GetOrMake(ClogicVANTDrama::TransFilePathByDrama(strPath), bArea);
}

}  // namespace hybrid
