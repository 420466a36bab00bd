/*
 * Ties the start of the channel to one long-lived scene object. Waking registers the instance and
 * the storage bridge; InitChannel later queues a callback and runs the channel's Init inside a
 * catch-all, so a failed start ends in the log and not in the caller.
 */
#include "hybrid/channel/sdk/channel_global_split.h"

#include <exception>

#include "host/core/engine.h"
#include "hybrid/channel/sdk/channel_imp_hybrid_pre.h"
#include "hybrid/channel/sdk/obb_storage_java.h"
#include "hybrid/foundation/log/tcfc.h"

namespace hybrid {

void CChannelGlobal_Split::Awake() {
  StoreIfEmpty(this);
  host::Engine::Current().DontDestroyOnLoad(gameObject());
  InstallObbStorageJavaBridge();
}

void CChannelGlobal_Split::OnDestroy() { CheckedDestroy(this); }

void CChannelGlobal_Split::OnInstObjectMade(host::GameObject& go) { go.AddComponent<ChannelImp_HybridPre>(); }

BaseChannel_HybridPre* CChannelGlobal_Split::Channel() const {
  if (auto* own = gameObject()->GetComponent<BaseChannel_HybridPre>()) return own;
  return BaseChannel_HybridPre::Inst();
}

void CChannelGlobal_Split::InitChannel(OnInitSDK dgOnInitSDK) {
  try {
    BaseChannel_HybridPre* channel = Channel();
    if (channel == nullptr) {
      TCFC::TERRO("CChannelGlobal_Split.InitChannel: no channel component");
      return;
    }
    // Queued before Init, because Init runs the callbacks from a copy of this list: one added
    // afterwards would wait for the next start.
    if (dgOnInitSDK) channel->m_dgOnInitSdkComplete.push_back(std::move(dgOnInitSDK));
    channel->Init();
  } catch (const std::exception& e) {
    TCFC::TERRO(e.what());
  } catch (...) {
    TCFC::TERRO("CChannelGlobal_Split.InitChannel: unknown error");
  }
}

}  // namespace hybrid
