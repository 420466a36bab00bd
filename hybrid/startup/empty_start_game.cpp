/*
 * Starts the asynchronous load of the splash scene, keeps its operation, and logs an error when
 * none comes back.
 */
#include "hybrid/startup/empty_start_game.h"

#include "host/scene/scene_manager.h"
#include "hybrid/foundation/log/tcfc.h"

namespace hybrid {

void CEmptyStartGame::Start() {
  m_op = host::SceneManager::LoadSceneAsync(kSplashScene, host::LoadSceneMode::Single);
  if (!m_op) TCFC::TERRO(std::string("CEmptyStartGame: the scene ") + kSplashScene + " cannot be loaded");
}

}  // namespace hybrid
