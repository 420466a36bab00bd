// CInitState_Logo: the first start-up state (slot 0). Entering it starts the
// channel SDK; when the SDK reports back the package name is stored and the
// splash screen plays; when the splash is over the state leaves, and the
// application core moves on once the audit-mode request has ended.
// Main thread.
#pragma once

#include <any>

#include "hybrid/startup/init_state.h"

namespace hybrid {

class CInitState_Logo : public IInitState {
 public:
  void EnterState() override;
  void LeaveState() override { IInitState::LeaveState(); }
  void Update() override {}
  const char* StateClassName() const override { return "CInitState_Logo"; }

  void OnInitSdkComplete(const std::any& param);
  void SplashPlayOver(const std::any& obj);
};

}  // namespace hybrid
