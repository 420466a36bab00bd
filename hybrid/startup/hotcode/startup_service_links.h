// Connects the update manager and the hot-code loader to the start-up flow
// (startup_links.h). The update manager calls LinkStartupServices() when it
// is created, so a flow that has the manager also has the loader:
//   - the update manager link answers an adapter over ABUpdateManager::Inst()
//     (null while there is no manager);
//   - the hot-init link runs one HotInitManagerSplit per call, kept until the
//     next call (its packaged reads complete in later frames);
//   - the entry-template link loads the hot-update entry object through the
//     asset system the loader started (ManagedAssetsSplit::LoadAsset), so it
//     comes from its bundle ("loadressetiinitstate.ab") in a bundle mode.
// Main thread.
#pragma once

namespace hybrid {

void LinkStartupServices();

}  // namespace hybrid
