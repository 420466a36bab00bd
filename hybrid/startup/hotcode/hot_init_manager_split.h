// HotInitManagerSplit: the hot-code loading sequence after the version
// check. HotInit() asks the asset system to start; once its asset load
// module is ready, HybridInitSplit loads the metadata images and the code
// modules stage by stage; when every stage has ended the success callback
// runs (in start-up: the version-check state loads and instantiates the
// entry object "LoadResSetIInitState").
//
// The asset system starts through its facade
// (ManagedAssetsSplit::OnAssetLoadModuleInited), unless AssetSystemStarter()
// names another way (tests, tools). Main thread.
#pragma once

#include <functional>
#include <memory>

#include "host/routine/routine.h"
#include "hybrid/startup/hotcode/hybrid_init_split.h"

namespace hybrid {

class HotInitManagerSplit {
 public:
  using RoutineStarter = std::function<void(host::Routine)>;
  using AssetStarter = std::function<void(std::function<void()> dgInitSuc)>;

  // Throws std::invalid_argument("dgInitSuc is null") without a callback;
  // the routine starter is accepted and not used.
  explicit HotInitManagerSplit(std::function<void()> dgInitSuc, RoutineStarter starter = {});

  void HotInit();

  // How the asset system is started (empty: through its facade).
  static AssetStarter& AssetSystemStarter();

  HybridInitSplit hybridInitSplit;
  std::function<void()> m_dgInitSuc;

 private:
  void AssetLoadSuc();
  void HybridLoadSuc();
};

}  // namespace hybrid
