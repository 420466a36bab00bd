// ABLoadMgr: the game code's bookkeeping around its own bundle loader: the
// task and request tables it fills, the object cache of template tasks
// (ABCreateObject turns copy counts into reference changes through it) and
// the progress of the scene being loaded from a bundle.
//
// Added by ABLoadResource to its own object. Every frame it hands the
// current scene load's progress to its callback. Errors are logged, never
// raised. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "host/core/component.h"
#include "hybrid/bundles/ab_load_task.h"
#include "hybrid/bundles/ab_records.h"
#include "hybrid/foundation/singletons/inst_accessors.h"

namespace hybrid {

class ABObjectDef;

class ABLoadMgr : public host::Component, public FoundComponentInst<ABLoadMgr> {
  HOST_COMPONENT(ABLoadMgr, host::Component)

 public:
  std::map<std::string, std::shared_ptr<ABLoadTask>> m_dicLoadTask;
  std::map<std::string, std::shared_ptr<ABLoadDgList>> m_dicLoadDg;
  // Asset path of a registered template -> the task that loaded it.
  std::map<std::string, std::shared_ptr<ABLoadTask>> m_dicObjCache;
  std::map<std::string, std::shared_ptr<ABSceneLoadData>> m_dicSceneLoad;
  std::string m_szCurLoadScene;

  static ABLoadMgr* Inst() { return FoundComponentInst<ABLoadMgr>::Inst(); }

  void Awake() override { StoreIfEmpty(this); }
  void OnDestroy() override { CheckedDestroy(this); }
  void Update() override;

  // Forgets every scene record, releasing its scene task with force.
  void ReleaseAllScene();

  // One more reference on each dependency bundle of the path's task.
  void AddDependCachaRef(const std::string& szAssetPath);
  // A copy of the template at the path went away (see ABCreateObject).
  void RemoveOrgCache(const std::string& szAssetPath, const ABObjectDef& def);
  // Releases the path's task (one reference off each of its bundles, 5 s)
  // and drops it from the object cache.
  void OnClearOrgCache(const std::string& szAssetPath);
};

}  // namespace hybrid
