// CountDown: a one-shot timer on the host's unscaled time. Finished() is true
// once, when started and countDownTime unscaled seconds have passed.
// Main thread only.
#pragma once

namespace hybrid::ManagedAssets {

class CountDown {
 public:
  explicit CountDown(float seconds = 0) : countDownTime(seconds) {}

  float countDownTime;
  bool started = false;
  float startTime = 0;

  static float timeNow();
  void Start();
  void Stop() { started = false; }
  bool Finished();
  float waitingTime() const;
};

}  // namespace hybrid::ManagedAssets
