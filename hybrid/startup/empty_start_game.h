// CEmptyStartGame: the only component of the empty start scene. On its first
// frame it loads the splash scene "Scene/Splash" asynchronously, replacing
// the current scene. Main thread.
#pragma once

#include <memory>

#include "host/core/component.h"

namespace host {
class SceneOperation;
}

namespace hybrid {

class CEmptyStartGame : public host::Component {
  HOST_COMPONENT(CEmptyStartGame, host::Component)

 public:
  static constexpr const char* kSplashScene = "Scene/Splash";

  void Start() override;

  // The load started by Start (null before).
  const std::shared_ptr<host::SceneOperation>& Operation() const { return m_op; }

 private:
  std::shared_ptr<host::SceneOperation> m_op;
};

}  // namespace hybrid
