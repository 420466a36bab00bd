/*
 * Forwards both reads to the host clock that ignores the time scale.
 */
#include "hybrid/foundation/utils/real_time.h"

#include "host/core/engine.h"

namespace hybrid {

float RealTime::time() { return host::Time::unscaledTime(); }

float RealTime::deltaTime() { return host::Time::unscaledDeltaTime(); }

}  // namespace hybrid
