// The one clock that feeds frame time.
//
// The player runs on RealClock; tests run on ManualClock, which advances by a
// fixed delta at the start of every frame (or by hand), so waits, time-outs
// and stalls are driven without sleeping. IsReal() tells the frame loop
// whether pacing to a target frame rate means anything.
#pragma once

#include <chrono>
#include <cstdint>

namespace host {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since the clock's own origin; monotonic.
  virtual double Now() const = 0;
  // Called by the frame loop once at the start of every frame.
  virtual void BeginFrame() {}
  virtual bool IsReal() const = 0;
};

class RealClock final : public Clock {
 public:
  RealClock() : origin_(std::chrono::steady_clock::now()) {}
  double Now() const override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin_).count();
  }
  bool IsReal() const override { return true; }

 private:
  std::chrono::steady_clock::time_point origin_;
};

class ManualClock final : public Clock {
 public:
  explicit ManualClock(double frameDelta = 1.0 / 30.0) : frameDelta_(frameDelta) {}
  // Time is kept in whole ticks of 1 ns so that N frames of 1/30 s add up
  // exactly as the count of frames says, without float drift.
  double Now() const override { return static_cast<double>(ticks_) * 1e-9; }
  void BeginFrame() override { Advance(frameDelta_); }
  bool IsReal() const override { return false; }

  void Advance(double seconds) { ticks_ += static_cast<int64_t>(seconds * 1e9 + 0.5); }
  void SetFrameDelta(double seconds) { frameDelta_ = seconds; }
  double FrameDelta() const { return frameDelta_; }

 private:
  double frameDelta_;
  int64_t ticks_ = 0;
};

}  // namespace host
