// Helpers for the web request tests: a frame driver that steps the engine
// until a condition holds, and test body patterns.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "host/core/engine.h"
#include "host/net/web_request.h"
#include "host/net/web_request_pump.h"
#include "net_test_server.h"

namespace host::testing_support {

// Steps frames until `done()`; between frames waits a little for network
// activity (the transfer runs on the worker thread in real time).
inline bool StepFramesUntil(Engine& engine, const std::function<bool()>& done, int maxFrames = 5000) {
  for (int i = 0; i < maxFrames; ++i) {
    if (done()) return true;
    engine.Step();
    WebRequestPump::Of(engine).WaitForActivity(0.01);
  }
  return done();
}

// A consumer slower than any sender, on any machine: steps a frame only once
// the worker has filled the request's buffer (it paused) or holds the rest
// of the body.
inline bool DrainOnlyWhenFull(Engine& engine, WebRequest& r, uint64_t total, int maxFrames = 2000) {
  int seen = 0;
  for (int i = 0; i < maxFrames && !r.isDone(); ++i) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      auto stats = r.bufferStats();
      if (stats.pauses > seen || r.downloadedBytes() + stats.buffered >= total) break;
      WebRequestPump::Of(engine).WaitForActivity(0.01);
    }
    seen = r.bufferStats().pauses;
    engine.Step();
  }
  return r.isDone();
}

// Byte i of the test bodies: a pattern that shows lost, repeated or
// reordered blocks.
inline uint8_t PatternByte(uint64_t i) { return static_cast<uint8_t>((i * 131 + (i >> 16) * 7) & 0xFF); }

inline std::string Pattern(size_t size, uint64_t from = 0) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(PatternByte(from + i));
  return s;
}

}  // namespace host::testing_support
