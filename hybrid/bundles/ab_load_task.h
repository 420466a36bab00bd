// ABLoadTask: one asset load of the game code's own loader: finds the
// bundle that holds the asset by walking up its folder path, loads the
// bundle's dependencies (through the manifest in _Manifest) and then the
// bundle, and hands the bundle to the caller.
//
// Bundles lie below _ExportDir ("Res") of the local resource tree; the local
// path of the bundle whose relative name is N is
// CResPath::GetAssetBundle_LocalPath("Res/" + ABTools::GetAssetPathHash(N)).
// An asset a/b/c is looked for in a/b/c.ab, a/b.ab and a.ab, in that order.
//
// Each served request holds one reference on its bundle; the release
// operations give them back. A task is held by std::shared_ptr (its
// pending callbacks keep it alive). Errors are logged, never raised.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "host/core/object.h"
#include "hybrid/bundles/ab_records.h"

namespace hybrid {

class ABManifest;

class ABLoadTask : public std::enable_shared_from_this<ABLoadTask> {
 public:
  static constexpr std::string_view _ExportDir = "Res";
  static constexpr std::string_view _Extensions = ".ab";
  // Set by the game code.
  static inline std::shared_ptr<ABManifest> _Manifest;

  std::string m_strAsset;
  std::string m_strABPath;
  std::set<std::string> m_mDependence;  // local paths
  OnBundle_LoadElementCompleted m_dgLoadAsset;
  uint32_t m_dwLoadDependNum = 0;
  std::shared_ptr<host::AssetBundle> m_ab;
  const host::TypeInfo* m_objType = &host::Object::StaticType();
  std::string m_strExportDir;
  std::shared_ptr<host::Object> m_objTgtCache;

  // The local path of the bundle of relative name `name`.
  static std::string GetBundleLocalPath(std::string_view name);

  // Starts the load; fnLoad(strAsset, bundle) when the bundle is there.
  void Proc_53(const std::string& strAsset, const host::TypeInfo& type, OnBundle_LoadElementCompleted fnLoad);
  // The asset: the bundle's main asset, else the asset named by the last
  // part of the asset path; kept once found.
  std::shared_ptr<host::Object> GetTgtAsset();
  void AddDependCacha();
  void ReleaseDependCacha();
  // Forced: the bundle and its dependencies wait with delay 0 whatever
  // their counts; else one reference less on each, delay 5 seconds.
  void ReleaseCacha(bool bForce);

  // The local path of the host bundle (empty before it is found).
  std::string HostLocalPath() const;

 private:
  void OnLoadDependAsset(const std::string& path, const std::shared_ptr<host::AssetBundle>& bundle);
  void OnLoadHostAsset(const std::string& path, const std::shared_ptr<host::AssetBundle>& bundle);
  void RequestHost();
};

}  // namespace hybrid
