// RealTime: the unscaled clock, for animations and timers that must run on
// while the game's time scale is 0 (pauses, slow motion).
//
// A component so it can sit in scenes like the rest of the UI helpers; the
// reads are static and answer the current host engine's unscaled time and
// unscaled frame duration. Main thread only.
#pragma once

#include "host/core/component.h"

namespace hybrid {

class RealTime : public host::Component {
  HOST_COMPONENT(RealTime, host::Component)

 public:
  // Unscaled seconds since the engine started its first frame.
  static float time();
  // Unscaled duration of the last frame, in seconds.
  static float deltaTime();
};

}  // namespace hybrid
