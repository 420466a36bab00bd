// CTBLLoaderMgr: one brief-backed table loader per table path, for the game
// code's large tables. A loader is made the first time its path is asked
// for: the table's brief is read from its record file and attached, so only
// the title line is read; each record is read from disk when asked for.
//
// One instance (Inst, made on first use); Destroy drops it with every cached
// loader. Loaders are owned by the manager: the pointers stay valid until
// Destroy. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "hybrid/foundation/singletons/inst_accessors.h"
#include "hybrid/tables/loader/tbl_loader.h"

namespace hybrid {

class CTBLLoaderMgr : public LazyInst<CTBLLoaderMgr> {
 public:
  CTBLLoaderMgr() = default;
  CTBLLoaderMgr(const CTBLLoaderMgr&) = delete;
  CTBLLoaderMgr& operator=(const CTBLLoaderMgr&) = delete;

  static void Destroy() { ResetInst(); }

  // The loader cached under the lower-cased path; otherwise one made from
  // the brief of the path (with bArea: of its audit-mode and package-name
  // variants that have a brief). Null, with "CTBLFileBrief Parse Fail:" +
  // path and nothing cached, when there is no brief.
  CTBLLoader* GetLoader(std::string_view strPath, bool bArea);
  // The same for the path after the scenario file substitution, cached
  // under the substituted path.
  CTBLLoader* GetLoader_Virtual(std::string_view strPath, bool bArea);

  int LoaderCount() const { return static_cast<int>(m_mLoader.size()); }

 private:
  CTBLLoader* GetOrMake(const std::string& strPath, bool bArea);

  std::unordered_map<std::string, std::unique_ptr<CTBLLoader>> m_mLoader;
};

}  // namespace hybrid
