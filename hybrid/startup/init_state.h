// IInitState: the base of every start-up state, and EM_GameState, the slot
// index of the application core's state array.
//
// The core (app_core.h) calls EnterState() once when a slot is entered,
// Update() every frame while it is current and IsLeave() every frame to
// decide the advance. The layer fills slots 0 and 1 (logo, version check);
// the hot-update code fills slots 2 to 4 through CAppCore::SetIInitState.
// Main thread.
#pragma once

namespace hybrid {

enum class EM_GameState : int {
  emState_Logo = 0,
  emState_CheckVer = 1,
  emState_Demo = 2,
  emState_Login = 3,
  emState_Game = 4,
  emState_End = 5,  // names the end; has no slot
};

inline constexpr int kInitStateSlots = static_cast<int>(EM_GameState::emState_End);

// The name of a slot ("Logo", "CheckVer", "Demo", "Login", "Game", "End").
const char* GameStateName(EM_GameState state);

class IInitState {
 public:
  enum class EM_StateStep : int { emStateStep_Enter = 0, emStateStep_Leave = 1 };

  IInitState() = default;
  virtual ~IInitState() = default;
  IInitState(const IInitState&) = delete;
  IInitState& operator=(const IInitState&) = delete;

  virtual void EnterState() { m_emStateStep = EM_StateStep::emStateStep_Enter; }
  virtual void LeaveState() { m_emStateStep = EM_StateStep::emStateStep_Leave; }
  virtual void Update() {}
  virtual bool IsLeave() { return m_emStateStep == EM_StateStep::emStateStep_Leave; }

  // The class name, for logs and the player's events.
  virtual const char* StateClassName() const { return "IInitState"; }

  EM_StateStep m_emStateStep = EM_StateStep::emStateStep_Enter;
};

}  // namespace hybrid
