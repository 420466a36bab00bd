// Helpers for the web request tests: a frame driver that steps the engine
// until a condition holds, and test body patterns.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/core/engine.h"
#include "host/net/web_request_pump.h"
#include "net_test_server.h"

namespace host::testing_support {

// Steps frames until `done()`; between frames waits a little for network
// activity (the transfer runs on the worker thread in real time).
inline bool StepUntil(Engine& engine, const std::function<bool()>& done, int maxFrames = 5000) {
  for (int i = 0; i < maxFrames; ++i) {
    if (done()) return true;
    engine.Step();
    WebRequestPump::Of(engine).WaitForActivity(0.01);
  }
  return done();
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
