// ALBuildAssetNode and its record ALBuildNodeData: the configuration of one
// node of the bundle build (what to pack and how). The layer only carries
// it; ImportData copies the record's settings into the node, CopyToData
// makes a new record from the node's (m_bMD5Compare stays false there, the
// node has no such setting). Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/core/component.h"

namespace hybrid {

struct ALBuildNodeData {
  bool m_bOnlyEncryp = false;
  bool m_bBuildScene = false;
  bool m_bMD5Compare = false;
  bool m_bBuildCombin = false;
  std::string m_szPackageDir;
  std::string m_szPackageSubDir;
  std::vector<std::string> m_arrBuildDir;
  std::vector<std::string> m_arrDependDir;
  std::string m_szFileSuffix;
  std::string m_szBuildFlag;
  std::string m_szRelationFile;
};

class ALBuildAssetNode : public host::Component {
  HOST_COMPONENT(ALBuildAssetNode, host::Component)

 public:
  std::shared_ptr<ALBuildNodeData> m_Data;
  bool m_bOnlyEncryp = false;
  bool m_bBuildScene = false;
  bool m_bBuildCombin = false;
  std::string m_szPackageDir;
  std::string m_szPackageSubDir;
  std::vector<std::string> m_arrBuildDir;
  std::vector<std::string> m_arrDependDir;
  std::string m_szFileSuffix;
  std::string m_szBuildFlag;
  std::string m_szRelationFile;

  // Nothing happens without a record.
  void ImportData();
  std::shared_ptr<ALBuildNodeData> CopyToData() const;

  void Fields(host::FieldVisitor& f) override;
};

}  // namespace hybrid
