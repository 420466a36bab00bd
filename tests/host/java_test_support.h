// Shared pieces of the Java bridge tests: a small deployment in a temporary
// folder (packaged, persistent and cache folders configured in
// host::Application), a scene component that records the Java side's
// messages, and frame stepping until a message arrives.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/core/component.h"
#include "host/core/engine.h"
#include "host/core/game_object.h"
#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/platform/java/java_runtime.h"
#include "tests/host/platform_test_support.h"

namespace host::testing_support {

// Records every message of the methods it was told to listen to.
class JavaMessageSink : public Component {
  HOST_COMPONENT(JavaMessageSink, Component)

 public:
  void Listen(const std::string& method) {
    OnMessage(method, [this, method](const std::string& text) { received.emplace_back(method, text); });
  }
  std::vector<std::string> TextsOf(const std::string& method) const {
    std::vector<std::string> out;
    for (const auto& [m, t] : received)
      if (m == method) out.push_back(t);
    return out;
  }
  std::vector<std::pair<std::string, std::string>> received;
};

// Packaged, persistent and cache folders below a test's own temporary folder.
class JavaDeployment {
 public:
  JavaDeployment() {
    Application::ResetForTests();
    JavaRuntime::ResetForTests();
    AppSettings s;
    s.dataPath = dir / "data";
    s.streamingAssetsPath = dir / "packaged";
    s.persistentDataPath = dir / "persistent";
    s.temporaryCachePath = dir / "cache";
    s.identifier = "com.tarvolin.skarnet";
    std::filesystem::create_directories(dir / "data");
    std::filesystem::create_directories(dir / "packaged");
    Application::Configure(s);
  }
  ~JavaDeployment() {
    JavaRuntime::ResetForTests();
    Application::ResetForTests();
  }
  JavaDeployment(const JavaDeployment&) = delete;
  JavaDeployment& operator=(const JavaDeployment&) = delete;

  std::string packaged() const { return Application::streamingAssetsPath(); }
  std::string persistent() const { return Application::persistentDataPath(); }
  std::string cache() const { return Application::temporaryCachePath(); }

  TempDir dir;
};

// Steps frames until `done` holds; the Java side works on threads of its
// own, so this waits in real time, at most `limit`.
inline bool StepUntil(Engine& engine, const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    engine.Step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace host::testing_support
