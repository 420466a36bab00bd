// ALLoadRelation: the relation files of the game code's own bundles: which
// bundle ("host") holds an asset, under which export folder and as which
// type, and which assets a host depends on. Read from relation bundles
// ("*.pb" below CResPath::GetPackageRelation_LocalPath(), through the
// bundle cache) or from the JSON ".txt" files of the real-relation folder,
// and answered by asset path.
//
// A relation file is a JSON array of objects whose keys are the field names
// of ALHostRelation. Relation files are outside input: a relation whose
// host path or export folder climbs out of the local resource tree (a ".."
// part), is absolute or has a drive letter is refused with the log line
// "## Relation refused m_szTgtObject = " + target + " : " + reason and
// kept out of both tables. The first relation of a target is kept; the
// first non-empty dependency array of a host is kept.
//
// One instance (GetInstance). Errors are logged, never raised. Main thread
// only.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/routine/routine.h"

namespace host {
class AssetBundle;
}

namespace hybrid {

struct ALHostRelation {
  std::string m_szTgtObject;
  std::string m_szHostObject;
  std::string m_szExportDir;
  std::string m_szAssetType;
  std::vector<std::string> m_arrDepend;
};

// Always called with an empty object.
using FnLoadRelationComplete = std::function<void(const std::any& obj)>;

class ALLoadRelation {
 public:
  static ALLoadRelation& GetInstance();

  std::map<std::string, std::shared_ptr<ALHostRelation>> m_dicHostRelation;
  std::map<std::string, std::vector<std::string>> m_dicDependRelation;
  std::vector<std::string> m_lstRelation;
  uint32_t m_dwLoadCount = 0;
  FnLoadRelationComplete m_fnLoadComplete;
  bool m_bInit = false;

  bool IsInit() const { return m_bInit; }

  // Requests every relation bundle; fnLoad(empty) once all have arrived
  // (at once when there is none). A bundle that cannot be opened is logged
  // and counts as arrived.
  void Init(FnLoadRelationComplete fnLoad);
  // Init, then a frame at a time until IsInit().
  host::Routine CoInit();
  void Reset();
  // Reads every ".txt" below szPath (empty: CResPath::GetRealRelationDir());
  // false when the folder is missing or holds none.
  bool LoadRealRelation(std::string_view szPath);

  std::shared_ptr<ALHostRelation> GetHostData(const std::string& szAssetPath) const;
  const std::vector<std::string>* GetDependesData(const std::string& szAssetPath) const;

  // Adds the relations of one relation file's text.
  void ParseRelation(std::string_view szData);

 private:
  ALLoadRelation() = default;
  void OnLoadRelationBundle(const std::string& path, const std::shared_ptr<host::AssetBundle>& bundle);
};

}  // namespace hybrid
