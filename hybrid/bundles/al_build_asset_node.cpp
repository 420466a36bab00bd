/*
 * Copies build settings between a node and its record, and shows the node's settings to the host's
 * field visitor. The three methods list the same ten settings, so a new one has to be added to
 * each of them.
 */
#include "hybrid/bundles/al_build_asset_node.h"

namespace hybrid {

// Strings and lists are copied by value, so later changes to the record reach the node only
// through another call. Without a record the node keeps its present settings.
void ALBuildAssetNode::ImportData() {
  if (m_Data == nullptr) return;
  m_bOnlyEncryp = m_Data->m_bOnlyEncryp;
  m_bBuildScene = m_Data->m_bBuildScene;
  m_bBuildCombin = m_Data->m_bBuildCombin;
  m_szPackageDir = m_Data->m_szPackageDir;
  m_szPackageSubDir = m_Data->m_szPackageSubDir;
  m_arrBuildDir = m_Data->m_arrBuildDir;
  m_arrDependDir = m_Data->m_arrDependDir;
  m_szFileSuffix = m_Data->m_szFileSuffix;
  m_szBuildFlag = m_Data->m_szBuildFlag;
  m_szRelationFile = m_Data->m_szRelationFile;
}

// Returns an independent record; m_Data is neither read nor replaced.
std::shared_ptr<ALBuildNodeData> ALBuildAssetNode::CopyToData() const {
  auto data = std::make_shared<ALBuildNodeData>();
  data->m_bOnlyEncryp = m_bOnlyEncryp;
  data->m_bBuildScene = m_bBuildScene;
  data->m_bBuildCombin = m_bBuildCombin;
  data->m_szPackageDir = m_szPackageDir;
  data->m_szPackageSubDir = m_szPackageSubDir;
  data->m_arrBuildDir = m_arrBuildDir;
  data->m_arrDependDir = m_arrDependDir;
  data->m_szFileSuffix = m_szFileSuffix;
  data->m_szBuildFlag = m_szBuildFlag;
  data->m_szRelationFile = m_szRelationFile;
  return data;
}

// m_Data itself is not visited, only the node's own copies.
void ALBuildAssetNode::Fields(host::FieldVisitor& f) {
  f("m_bOnlyEncryp", m_bOnlyEncryp);
  f("m_bBuildScene", m_bBuildScene);
  f("m_bBuildCombin", m_bBuildCombin);
  f("m_szPackageDir", m_szPackageDir);
  f("m_szPackageSubDir", m_szPackageSubDir);
  f("m_arrBuildDir", m_arrBuildDir);
  f("m_arrDependDir", m_arrDependDir);
  f("m_szFileSuffix", m_szFileSuffix);
  f("m_szBuildFlag", m_szBuildFlag);
  f("m_szRelationFile", m_szRelationFile);
}

}  // namespace hybrid
