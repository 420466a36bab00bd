// ABLoadResource: the bundle cache of the game code's own loader. Loads
// bundle files by local path, shares a load between the requests that come
// while it runs, counts one reference per request served, and unloads a
// released bundle only after its delay has passed, so a bundle asked for
// again within that time is handed out without a file load.
//
// A bundle file is in one of four states: unknown, loading
// (m_mLoadElement), in use (m_mAssetCache, count >= 0) and waiting
// (m_mDestroyCache). A file that cannot be opened becomes an empty entry in
// use: its requesters receive null, and the next request drops the entry
// (with "LoadElement Error AssetPath = " + path) and loads the file again.
//
// Creating the component (the application core adds it to its persistent
// object at start-up) also adds ABLoadMgr and ABCreateObject to the same
// object. Inst() answers the live instance. The checks of the counting
// operations raise CheckError to the caller; everything else is logged.
// Main thread only; loads complete in the frame through routines of this
// component.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/core/component.h"
#include "hybrid/bundles/ab_load_element.h"
#include "hybrid/bundles/ab_records.h"
#include "hybrid/foundation/singletons/inst_accessors.h"

namespace hybrid {

class ABLoadResource : public host::Component, public FoundComponentInst<ABLoadResource> {
  HOST_COMPONENT(ABLoadResource, host::Component)

 public:
  // How new elements load their file: the asynchronous file load (the
  // default), the "file://" web request, or at once inside LoadElement.
  enum class EM_LoadWay { emLoadWay_FileAsync, emLoadWay_WWW, emLoadWay_FileSync };

  std::map<std::string, std::shared_ptr<ABLoadElement>> m_mLoadElement;
  std::map<std::string, std::shared_ptr<ABAssetCache>> m_mAssetCache;
  std::map<std::string, std::shared_ptr<ABDestroyCache>> m_mDestroyCache;
  std::vector<std::string> m_lstTempDestroy;
  bool m_bCanDestroy = true;
  EM_LoadWay m_emLoadWay = EM_LoadWay::emLoadWay_FileAsync;

  static ABLoadResource* Inst() { return FoundComponentInst<ABLoadResource>::Inst(); }

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

  // Hands the bundle at `szLocalPath` to fnComplete(path, bundle): at once
  // when it is in use or waiting (one more reference), after the load in
  // flight, or after a new load.
  void LoadElement(const std::string& szLocalPath, OnBundle_LoadElementCompleted fnComplete);
  // One more reference on a bundle in use.
  void AddElementDef(const std::string& szAssetPath);
  std::shared_ptr<ABAssetCache> GetCache(const std::string& szAssetPath) const;
  // Moves a bundle in use to the waiting list, whatever its count; fails
  // the check when it is not in use or already waiting.
  void RemoveCache(const std::string& szAssetPath, float fClearTime);
  // One reference less (the check fails below 0); at 0 the bundle waits
  // fClearTime seconds. A path not in use is ignored.
  void RemoveCacheWithRef(const std::string& szAssetPath, float fClearTime);
  // false holds every unload back until true.
  void CanDestroy(bool b) { m_bCanDestroy = b; }
  // Unloads everything: bundles in use with their objects, waiting ones
  // without.
  void Clear();

  // File loads started so far (every way).
  int loadsStarted() const { return loadsStarted_; }

 private:
  void StartLoad(const std::shared_ptr<ABLoadElement>& element);
  void FuncLoadElementCompletePre(const std::string& path);
  void FuncLoadElementCompleteAfter(const std::string& path);

  int loadsStarted_ = 0;
};

}  // namespace hybrid
