/*
 * Checks the order of work inside one engine frame, the time values that frames leave behind, and
 * the wait that paces them. A component, a coroutine, hooks and a posted task all append to one
 * shared log, and the log of a single Step is compared as a whole. The engine takes its time from
 * the clock it is given, so a manual clock makes frames repeatable and a real one brings in
 * pacing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "host/core/engine.h"

namespace {

std::vector<std::string> g_log;

class Phases : public host::Component {
  HOST_COMPONENT(Phases, host::Component)
 public:
  void Awake() override { OnMessage("Ping", [](const std::string& t) { g_log.push_back("message " + t); }); }
  void Start() override { g_log.push_back("Start"); }
  void Update() override { g_log.push_back("Update"); }
  void LateUpdate() override { g_log.push_back("LateUpdate"); }
  void OnDestroy() override { g_log.push_back("OnDestroy"); }
};

host::Routine Waits() {
  while (true) {
    // Resumes in the same frame's update part, between Update and LateUpdate.
    co_yield nullptr;
    g_log.push_back("routine");
    co_yield host::WaitForEndOfFrame();
    g_log.push_back("end-of-frame routine");
  }
}

TEST(FrameOrder, OnePhaseAfterAnother) {
  host::ManualClock clock;
  host::Engine engine(clock);
  auto go = host::GameObject::Create("target");
  auto* p = go->AddComponent<Phases>();
  p->StartCoroutine(Waits());
  engine.AddHook(host::FramePhase::Network, [] { g_log.push_back("network"); });
  engine.AddHook(host::FramePhase::Render, [] { g_log.push_back("render"); });
  engine.AddHook(host::FramePhase::EndOfFrame, [] { g_log.push_back("end-of-frame hook"); });
  engine.SendMessage("target", "Ping", "1");
  engine.Post([&] {
    g_log.push_back("posted");
    // Destruction is deferred: the object still gets Start, Update and LateUpdate, and OnDestroy
    // comes after the end-of-frame routine.
    host::Destroy(go.get());
  });
  // Only what Step logs may count. The message and the posted task were queued above but run
  // inside the frame.
  g_log.clear();
  engine.Step();
  EXPECT_EQ(g_log, (std::vector<std::string>{"message 1", "posted", "network", "Start", "Update", "routine",
                                             "LateUpdate", "render", "end-of-frame routine", "OnDestroy",
                                             "end-of-frame hook"}));
}

TEST(FrameOrder, TimeValuesFollowTheClockAndScale) {
  host::ManualClock clock(0.5);
  host::Engine engine(clock);
  engine.Step();
  EXPECT_EQ(host::Time::frameCount(), 1);
  EXPECT_FLOAT_EQ(host::Time::unscaledDeltaTime(), 0.5f);
  EXPECT_FLOAT_EQ(host::Time::deltaTime(), 1.0f / 3.0f);  // clamped to the maximum delta
  engine.SetTimeScale(0);
  engine.Step();
  EXPECT_FLOAT_EQ(host::Time::deltaTime(), 0.0f);
  // Two frames of 0.5 s, neither clamped nor scaled; scaled time stays at the 1/3 s of the first.
  EXPECT_FLOAT_EQ(host::Time::unscaledTime(), 1.0f);
  EXPECT_FLOAT_EQ(host::Time::realtimeSinceStartup(), 1.0f);
  EXPECT_FLOAT_EQ(host::Time::time(), 1.0f / 3.0f);
}

TEST(FrameOrder, PacingOnlyOnTheRealClock) {
  {
    host::ManualClock manual;
    host::Engine engine(manual);
    engine.SetTargetFrameRate(30);
    auto t0 = std::chrono::steady_clock::now();
    engine.StepFrames(100);  // 100 manual frames of 1/30 s take no real time
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  }
  host::RealClock real;
  host::Engine engine(real);
  engine.SetTargetFrameRate(100);
  double waited = 0;
  // The waiter only adds up the requested seconds and does not sleep.
  engine.SetIdleWaiter([&](double s) { waited += s; });
  engine.StepFrames(5);
  EXPECT_GT(waited, 0.03);  // each frame asks to wait out the rest of its 10 ms
  engine.Quit();
  engine.Run();  // returns at once once quit is requested
  EXPECT_TRUE(engine.IsQuitRequested());
}

}  // namespace
