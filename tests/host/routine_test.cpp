/*
 * Runs coroutines on a component inside an engine whose manual clock moves 1/30 s per frame, and
 * checks in which frame each wait lets them go on. StartCoroutine runs a routine up to its first
 * co_yield at once; after that engine.Step() or StepFrames() is what resumes it. Routines append
 * to local string vectors, so the order and number of entries show when they ran. The later tests
 * cover how a routine ends early: by being stopped, by losing its owner or by throwing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/engine.h"
#include "host/platform/log.h"

namespace {

using host::Routine;

// Owner of the routines under test. Update counts its calls in value and writes to log when a test
// has set that pointer; the vector is borrowed and has to outlive the updates.
class Driver : public host::Component {
  HOST_COMPONENT(Driver, host::Component)
 public:
  std::vector<std::string>* log = nullptr;
  int value = 0;
  void Update() override {
    ++value;
    if (log) log->push_back("Update");
  }
};

// Members are initialised in declaration order: the clock has to exist before the engine that is
// built on it, and the engine is up before the object and its component are created.
class RoutineTest : public ::testing::Test {
 protected:
  host::ManualClock clock{1.0 / 30.0};
  host::Engine engine{clock};
  std::shared_ptr<host::GameObject> go = host::GameObject::Create("driver");
  Driver* driver = go->AddComponent<Driver>();
};

// Logs before each wait and once after the last, so "end" at the back means every wait is over.
// With steps = 2 and a null wait: step0 inside StartCoroutine, step1 in frame 1, end in frame 2.
// The log is held by reference and has to outlive the routine.
Routine Steps(std::vector<std::string>& log, host::Yield wait, int steps) {
  for (int i = 0; i < steps; ++i) {
    log.push_back("step" + std::to_string(i));
    co_yield wait;
  }
  log.push_back("end");
}

TEST_F(RoutineTest, FirstStepRunsInsideStart) {
  std::vector<std::string> log;
  auto c = driver->StartCoroutine(Steps(log, nullptr, 2));
  EXPECT_EQ(log, (std::vector<std::string>{"step0"}));
  EXPECT_TRUE(engine.routines().IsRunning(c));
  engine.Step();
  EXPECT_EQ(log.back(), "step1");
  engine.Step();
  EXPECT_EQ(log.back(), "end");
  EXPECT_FALSE(engine.routines().IsRunning(c));
}

TEST_F(RoutineTest, RoutinesSeeWhatUpdateChangedInTheSameFrame) {
  std::vector<std::string> log;
  driver->log = &log;
  // Takes its data as parameters, not captures: a coroutine frame keeps its parameters, while
  // captures stay in the lambda object.
  auto watch = [](Driver* d, std::vector<std::string>& log) -> Routine {
    while (true) {
      co_yield nullptr;
      log.push_back("routine sees " + std::to_string(d->value));
    }
  };
  engine.Step();  // Start + first Update
  log.clear();
  driver->StartCoroutine(watch(driver, log));
  engine.Step();
  // value is 1 after the first frame and 2 after the second, so seeing 2 shows that the routine
  // resumed after Update of that frame.
  EXPECT_EQ(log, (std::vector<std::string>{"Update", "routine sees 2"}));
}

TEST_F(RoutineTest, TenSecondWaitEndsAfterExactly300FramesAt30Fps) {
  std::vector<std::string> log;
  driver->StartCoroutine(Steps(log, host::WaitForSeconds(10), 1));
  // 10 s at 30 frames per second is 300 frames. 1/30 has no exact binary form, so summed rounding
  // errors could end the wait a frame early or late; 299 + 1 pins the exact frame.
  engine.StepFrames(299);
  EXPECT_EQ(log.back(), "step0");
  engine.Step();
  EXPECT_EQ(log.back(), "end");
}

TEST_F(RoutineTest, ScaledWaitHoldsAtTimeScaleZeroRealtimeDoesNot) {
  std::vector<std::string> scaled, real;
  engine.SetTimeScale(0);
  driver->StartCoroutine(Steps(scaled, host::WaitForSeconds(1), 1));
  driver->StartCoroutine(Steps(real, host::WaitForSecondsRealtime(1), 1));
  // 60 frames are 2 s of real time, enough for the realtime wait of 1 s, while scaled time stands
  // still. Back at scale 1, 30 frames supply the full second.
  engine.StepFrames(60);
  EXPECT_EQ(scaled.back(), "step0");
  EXPECT_EQ(real.back(), "end");
  engine.SetTimeScale(1);
  engine.StepFrames(30);
  EXPECT_EQ(scaled.back(), "end");
}

TEST_F(RoutineTest, EndOfFrameResumesInTheSameFrameAfterLateUpdate) {
  std::vector<std::string> log;
  driver->StartCoroutine(Steps(log, host::WaitForEndOfFrame(), 1));
  int frame = engine.time().frameCount;
  engine.Step();
  EXPECT_EQ(log.back(), "end");
  EXPECT_EQ(engine.time().frameCount, frame + 1);
}

TEST_F(RoutineTest, AsyncOperationAndCustomWait) {
  auto op = std::make_shared<host::AsyncOperation>();
  bool flag = false;
  std::vector<std::string> a, b;
  driver->StartCoroutine(Steps(a, op, 1));
  // The predicate reads flag by reference, so setting the local later is enough to release the
  // wait in the next step.
  driver->StartCoroutine(Steps(b, std::make_shared<host::WaitUntil>([&] { return flag; }), 1));
  engine.StepFrames(5);
  EXPECT_EQ(a.back(), "step0");
  EXPECT_EQ(b.back(), "step0");
  op->Complete();
  flag = true;
  engine.Step();
  EXPECT_EQ(a.back(), "end");
  EXPECT_EQ(b.back(), "end");
}

TEST_F(RoutineTest, NestedSequenceRunsToItsEndFirst) {
  std::vector<std::string> log;
  auto inner = [](std::vector<std::string>& log) -> Routine {
    log.push_back("inner0");
    co_yield nullptr;
    log.push_back("inner1");
  };
  auto outer = [&](std::vector<std::string>& log) -> Routine {
    log.push_back("outer0");
    // Yielding a Routine starts it at once, so inner0 is logged within StartCoroutine. When the
    // inner one ends, the outer one goes on in the same step, without losing a frame.
    co_yield inner(log);
    log.push_back("outer1");
  };
  driver->StartCoroutine(outer(log));
  EXPECT_EQ(log, (std::vector<std::string>{"outer0", "inner0"}));
  engine.Step();
  EXPECT_EQ(log, (std::vector<std::string>{"outer0", "inner0", "inner1", "outer1"}));
}

TEST_F(RoutineTest, WaitOnAnotherRoutine) {
  std::vector<std::string> log, other;
  auto slow = driver->StartCoroutine(Steps(other, nullptr, 3));
  // Yielding a Coroutine handle waits for a routine that is already running by itself, unlike
  // yielding a Routine. After two frames slow has only reached step2.
  driver->StartCoroutine(Steps(log, slow, 1));
  engine.StepFrames(2);
  EXPECT_EQ(log.back(), "step0");
  engine.StepFrames(2);  // the awaited one ends in frame 3, the waiter resumes in frame 4
  EXPECT_EQ(log.back(), "end");
}

TEST_F(RoutineTest, StopFromInsideAnotherRoutineAndFromItself) {
  std::vector<std::string> victimLog;
  auto victim = driver->StartCoroutine(Steps(victimLog, nullptr, 100));
  auto killer = [&]() -> Routine {
    co_yield nullptr;
    driver->StopCoroutine(victim);
  };
  driver->StartCoroutine(killer());
  // Declared before the lambda because the handle is known only once StartCoroutine returns. The
  // routine yields first, so self is assigned by the time it is read.
  host::Coroutine self;
  auto suicide = [&]() -> Routine {
    co_yield nullptr;
    driver->StopCoroutine(self);
    co_yield nullptr;
    ADD_FAILURE() << "stopped routine resumed";
  };
  self = driver->StartCoroutine(suicide());
  engine.StepFrames(3);
  EXPECT_FALSE(engine.routines().IsRunning(victim));
  EXPECT_FALSE(engine.routines().IsRunning(self));
  // The victim logs step0 at its start and at most step1 in the frame in which it is stopped.
  EXPECT_LE(victimLog.size(), 2u);
  EXPECT_EQ(engine.routines().RunningCount(), 0u);
}

TEST_F(RoutineTest, RoutinesStopWithDeactivatedOrDestroyedOwner) {
  std::vector<std::string> a, b;
  auto other = host::GameObject::Create("other");
  auto* d2 = other->AddComponent<Driver>();
  auto ca = driver->StartCoroutine(Steps(a, nullptr, 100));
  auto cb = d2->StartCoroutine(Steps(b, nullptr, 100));
  engine.Step();
  go->SetActive(false);
  host::Destroy(other.get());
  // Deactivation stops the routine immediately, so this is checked before a step; the routine of
  // the destroyed object is checked after one.
  EXPECT_FALSE(engine.routines().IsRunning(ca));
  engine.Step();
  EXPECT_FALSE(engine.routines().IsRunning(cb));
  auto sizeA = a.size(), sizeB = b.size();
  engine.StepFrames(3);
  EXPECT_EQ(a.size(), sizeA);
  EXPECT_EQ(b.size(), sizeB);
  // An inactive object cannot start routines.
  host::Debug::SetConsoleEnabled(false);
  EXPECT_FALSE(driver->StartCoroutine(Steps(a, nullptr, 1)));
  host::Debug::SetConsoleEnabled(true);
}

TEST_F(RoutineTest, RoutinesStoppedOutOfOrderLeaveTheOthersOfTheirOwnerRunningAndStoppingWithIt) {
  // Sized up front so that the element references held by the routines stay valid.
  std::vector<std::vector<std::string>> logs(6);
  std::vector<host::Coroutine> cs;
  for (auto& log : logs) cs.push_back(driver->StartCoroutine(Steps(log, nullptr, 100)));
  // Stop from the middle, the front and the back; finished ones drop out too.
  for (int i : {2, 0, 5}) engine.routines().Stop(cs[i]);
  std::vector<std::string> shortLog;
  driver->StartCoroutine(Steps(shortLog, nullptr, 1));
  engine.Step();
  EXPECT_EQ(shortLog.back(), "end");
  for (int i : {1, 3, 4}) EXPECT_TRUE(engine.routines().IsRunning(cs[i])) << i;
  engine.routines().Stop(cs[3]);
  engine.Destroy(go.get());
  engine.Step();
  for (const auto& c : cs) EXPECT_FALSE(engine.routines().IsRunning(c));
  // Routines 1 and 4 ran side by side until their owner was destroyed; equal lengths show that
  // removing their neighbours made neither skip or repeat a step.
  EXPECT_EQ(logs[1].size(), logs[4].size());
}

TEST_F(RoutineTest, ExceptionInAStepIsLoggedAndEndsTheRoutine) {
  std::vector<std::string> types;
  // The handler writes to a local vector, so it is removed before the test ends. It still receives
  // messages while console output is off.
  int token = host::Debug::AddHandler([&](const std::string& m, const std::string&, host::LogType t) {
    if (t == host::LogType::Exception) types.push_back(m);
  });
  host::Debug::SetConsoleEnabled(false);
  auto bad = []() -> Routine {
    co_yield nullptr;
    throw std::runtime_error("boom");
  };
  auto c = driver->StartCoroutine(bad());
  engine.Step();
  host::Debug::SetConsoleEnabled(true);
  host::Debug::RemoveHandler(token);
  EXPECT_FALSE(engine.routines().IsRunning(c));
  ASSERT_EQ(types.size(), 1u);
  EXPECT_NE(types[0].find("boom"), std::string::npos);
}

}  // namespace
