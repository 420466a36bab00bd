/*
 * Answers two network questions from the platform's reachability value; the soft flag can only
 * turn NetNotReachable true, and IsDataNetwork does not look at it.
 */
#include "hybrid/startup/game_state_split.h"

#include "host/platform/application.h"
#include "hybrid/tables/file_middle/tcfe.h"

namespace hybrid {

bool CGameStateSplit::NetNotReachable() {
  return host::Application::internetReachability() == host::NetworkReachability::NotReachable ||
         TCFE::m_bSoftNotReachable;
}

bool CGameStateSplit::IsDataNetwork() {
  return host::Application::internetReachability() == host::NetworkReachability::ReachableViaCarrierDataNetwork;
}

}  // namespace hybrid
