/*
 * Measures by polling: Start stamps the time, and the Finished call that sees the length elapsed
 * also clears the flag, so Start must precede each new wait.
 */
#include "hybrid/managed_assets/manager/count_down.h"

#include <algorithm>

#include "host/core/engine.h"

namespace hybrid::ManagedAssets {

float CountDown::timeNow() { return host::Time::unscaledTime(); }

void CountDown::Start() {
  started = true;
  startTime = timeNow();
}

bool CountDown::Finished() {
  if (!started || timeNow() - startTime < countDownTime) return false;
  started = false;
  return true;
}

float CountDown::waitingTime() const {
  if (!started) return 0;
  // With a length of 10, 4 elapsed seconds give 6; 12 give 0, not -2.
  return std::max(0.0f, countDownTime - (timeNow() - startTime));
}

}  // namespace hybrid::ManagedAssets
