// CGameStateSplit: a scene component of the splash scene that carries the
// network test used across start-up. NetNotReachable is true when the
// platform reports no internet reachability or the soft flag
// TCFE::m_bSoftNotReachable is set. Main thread.
#pragma once

#include "host/core/component.h"
#include "hybrid/foundation/singletons/inst_accessors.h"

namespace hybrid {

class CGameStateSplit : public host::Component, public FoundComponentInst<CGameStateSplit> {
  HOST_COMPONENT(CGameStateSplit, host::Component)

 public:
  void Awake() override { StoreIfEmpty(this); }
  void OnDestroy() override { CheckedDestroy(this); }

  static bool NetNotReachable();
  // The device is on a carrier data network.
  static bool IsDataNetwork();
};

}  // namespace hybrid
