// Whether the host engine reports that the game is playing.
//
// The host has no edit mode: the game is playing exactly while an engine is
// current (the player's, or a test's). Main thread only.
#pragma once

#include "host/core/engine.h"

namespace hybrid {

inline bool IsGamePlaying() { return host::Engine::CurrentOrNull() != nullptr; }

}  // namespace hybrid
