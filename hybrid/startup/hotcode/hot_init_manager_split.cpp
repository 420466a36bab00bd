/*
 * Chains the hot-code start through callbacks, from the asset system over the code loader to the
 * owner's callback. Each lambda holds the bare this pointer, so the object has to outlive the
 * whole sequence.
 */
#include "hybrid/startup/hotcode/hot_init_manager_split.h"

#include <stdexcept>
#include <utility>

#include "hybrid/managed_assets/manager/managed_assets_split.h"

namespace hybrid {

HotInitManagerSplit::HotInitManagerSplit(std::function<void()> dgInitSuc, RoutineStarter) {
  if (!dgInitSuc) throw std::invalid_argument("dgInitSuc is null");
  m_dgInitSuc = std::move(dgInitSuc);
}

// Allocated once and not deleted, so the reference stays valid even during program exit.
HotInitManagerSplit::AssetStarter& HotInitManagerSplit::AssetSystemStarter() {
  static AssetStarter* starter = new AssetStarter();
  return *starter;
}

void HotInitManagerSplit::HotInit() {
  if (const AssetStarter& start = AssetSystemStarter()) {
    start([this] { AssetLoadSuc(); });
    return;
  }
  ManagedAssetsSplit::OnAssetLoadModuleInited([this] { AssetLoadSuc(); });
}

void HotInitManagerSplit::AssetLoadSuc() { hybridInitSplit.Load([this] { HybridLoadSuc(); }); }

void HotInitManagerSplit::HybridLoadSuc() { m_dgInitSuc(); }

}  // namespace hybrid
