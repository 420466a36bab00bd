// The counted records, callback types and bookkeeping records of the game
// code's own bundle loader (ABLoadResource, ABLoadTask, ABLoadMgr).
//
//   ABRef           a reference count
//   ABAssetCache    a loaded bundle in use (the bundle is null when its
//                   file could not be loaded)
//   ABDestroyCache  a released bundle waiting for its delay to pass
//   ABLoadDgInfo, ABLoadDgList, ABSceneLoadData
//                   records kept for the game code; this layer only holds
//                   them
// Main thread only.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace host {
class AssetBundle;
class AsyncOperation;
class Object;
struct TypeInfo;
}  // namespace host

namespace hybrid {

class ABLoadTask;

using OnBundle_LoadElementCompleted =
    std::function<void(const std::string& strAsset, const std::shared_ptr<host::AssetBundle>& bundle)>;
using OnBundle_LoadElementCompletedPre = std::function<void(const std::string& strAsset)>;
using OnBundle_LoadElementCompletedAfter = std::function<void(const std::string& strAsset)>;
using OnBundle_LoadObjectCompleted =
    std::function<void(const std::string& strPath, const std::shared_ptr<host::Object>& obj, const std::any& outParam)>;
using OnBundle_UpdateProgress = std::function<void(float fProcess)>;
using OnBundle_Completed = std::function<void()>;

class ABRef {
 public:
  virtual ~ABRef() = default;
  int m_iRef = 0;

  void AddRef(int n) { m_iRef += n; }
  void DelRef(int n) { m_iRef -= n; }
  int GetRef() const { return m_iRef; }
  bool IsZero() const { return m_iRef <= 0; }
};

class ABAssetCache : public ABRef {
 public:
  std::shared_ptr<host::AssetBundle> m_asset;
};

class ABDestroyCache {
 public:
  float m_StartTime = 0;  // game time when queued
  std::string m_szAssetPath;
  std::shared_ptr<ABAssetCache> m_AssetCache;
  float m_fClearTime = 5;

  // At least m_fClearTime seconds of game time since m_StartTime.
  bool CanBeDestroy() const;
};

struct ABLoadDgInfo {
  uint32_t m_dwGUID = 0;
  OnBundle_LoadObjectCompleted m_fnLoadComplete;
  std::any m_outParam;
  bool m_bAbandon = false;
};

struct ABLoadDgList {
  std::string m_szAssetPath;
  const host::TypeInfo* m_AssetType = nullptr;
  std::map<uint32_t, ABLoadDgInfo> m_dicDelegate;
};

struct ABSceneLoadData {
  std::string m_szScenePath;
  std::shared_ptr<ABLoadTask> m_SceneTask;
  OnBundle_UpdateProgress m_fnProgress;
  std::shared_ptr<host::AsyncOperation> m_Async;
  bool m_bAddLevel = false;
};

}  // namespace hybrid
