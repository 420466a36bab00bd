// ABLoadElement: one bundle file of the game code's own loader being loaded,
// with the callbacks waiting for it in request order.
//
// The cache (ABLoadResource) makes one element per local path in flight and
// runs one of its three loads: the asynchronous file load as a routine of
// the cache component (CoLoadElement_LoadFromFileAsync), the same through a
// web request on the path's "file://" address (CoLoadElement_WWW), or at
// once (LoadEleament_LoadFromFile). Bundles below "Res" carry no filler
// block and are opened at offset 0. Every load ends the same way, also when
// the bundle could not be opened (m_ab stays null): m_fnCompletePre(path),
// FuncSendDelegate, m_fnCompleteAfter(path). Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/routine/routine.h"
#include "hybrid/bundles/ab_records.h"

namespace hybrid {

class ABLoadElement : public std::enable_shared_from_this<ABLoadElement> {
 public:
  std::string m_strPath;
  std::shared_ptr<host::AssetBundle> m_ab;
  std::vector<OnBundle_LoadElementCompleted> m_lstFnComplete;
  OnBundle_LoadElementCompletedPre m_fnCompletePre;
  OnBundle_LoadElementCompletedAfter m_fnCompleteAfter;

  // The element must be held by a std::shared_ptr while a routine runs.
  host::Routine CoLoadElement_LoadFromFileAsync();
  host::Routine CoLoadElement_WWW();
  void LoadEleament_LoadFromFile();

  // Calls every waiting callback in order with (path, bundle). A missing
  // callback fails the check " Count:" + n + " i:" + index; a callback that
  // raises an error is logged and the ones after it are not called.
  void FuncSendDelegate();

 private:
  void Complete();
};

}  // namespace hybrid
