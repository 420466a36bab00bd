#include "hybrid/startup/init_state_logo.h"

#include "hybrid/channel/config/config_hybrid_pre.h"
#include "hybrid/channel/sdk/channel_global_split.h"
#include "hybrid/channel/version/base_channel_hybrid_pre.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/startup/startup_links.h"
#include "hybrid/tables/strings/tbl_info_base_static.h"

namespace hybrid {

void CInitState_Logo::EnterState() {
  m_emStateStep = EM_StateStep::emStateStep_Enter;
  Config_HybridPre::Inst()->MultiPlay = true;
  TCK::RegException();
  CChannelGlobal_Split* channel = CChannelGlobal_Split::Inst();
  TCK::CHECK(channel != nullptr);
  // The state lives as long as the core's array holds it; the channel keeps
  // the callback, so it must not hold the state alive nor outlive it blindly.
  channel->InitChannel([this](const std::any& param) { OnInitSdkComplete(param); });
}

void CInitState_Logo::OnInitSdkComplete(const std::any&) {
  if (BaseChannel_HybridPre* channel = BaseChannel_HybridPre::Inst()) {
    CTBLInfo_BaseStatic::Inst()->SetPackageName(channel->GetPackageName());
  }
  StartupLinks::Splash().StartShow([this](const std::any& obj) { SplashPlayOver(obj); });
}

void CInitState_Logo::SplashPlayOver(const std::any&) { LeaveState(); }

}  // namespace hybrid
