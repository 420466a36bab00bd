// TransferStall: tells when a transfer has received nothing new for longer
// than a limit, on the engine's real time (Time::realtimeOrZero), so that
// --fixed-step runs see the limit pass without waiting. Start() with each
// new request; Stalled() once a frame with the bytes received so far.
#pragma once

#include <cstdint>

#include "host/core/engine.h"

namespace host {

class TransferStall {
 public:
  void Start() {
    m_since = Time::realtimeOrZero();
    m_bytes = 0;
  }
  // True once `received` has not changed for more than `limitSeconds`
  // (never with a limit of 0).
  bool Stalled(std::uint64_t received, double limitSeconds) {
    const double now = Time::realtimeOrZero();
    if (received != m_bytes) {
      m_bytes = received;
      m_since = now;
      return false;
    }
    // Frame times are sums of frame steps: only clearly more than the limit.
    return limitSeconds > 0 && now - m_since > limitSeconds + 1e-6;
  }

 private:
  double m_since = 0;
  std::uint64_t m_bytes = 0;
};

}  // namespace host
