// The asset system's routine scheduler on a manual clock: ids, completion
// order, stops with and without the callback, pauses, the wait starters'
// timing, failing steps, and controller reuse.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/core/engine.h"
#include "host/platform/log.h"
#include "host/routine/routine.h"
#include "hybrid/managed_assets/coroutine/coroutine_root.h"

namespace coroutine_root_test {

using hybrid::ManagedAssets::CoroutineController;
using hybrid::ManagedAssets::CoroutineRoot;
using hybrid::ManagedAssets::CoroutineState;

// A sequence of `steps` frames that counts how often it was advanced.
host::Routine Frames(int steps, int* advanced) {
  // The counter moves before each yield and once more after the loop, so a sequence run to its end
  // leaves steps + 1: two steps count 3, and zero steps count 1 without yielding at all.
  for (int i = 0; i < steps; ++i) {
    ++*advanced;
    co_yield nullptr;
  }
  ++*advanced;
}

// The start calls take a shared enumerator, so the routine is moved into a heap object that lives
// as long as its last holder.
std::shared_ptr<host::IEnumerator> Boxed(host::Routine r) { return std::make_shared<host::Routine>(std::move(r)); }

// CoroutineRoot is a singleton, so TearDown destroys it; tests that expect id 0 or a single
// controller made depend on beginning with a new one.
class CoroutineRootTest : public ::testing::Test {
 protected:
  void SetUp() override { host::Debug::SetConsoleEnabled(false); }
  void TearDown() override {
    CoroutineRoot::Destroy();
    host::Debug::SetConsoleEnabled(true);
  }
  CoroutineRoot& Root() { return *CoroutineRoot::Instance(); }

  // A step of 0.125 s is a binary fraction, so sums such as 0.25 and 0.75 are exact and can be
  // compared without a tolerance. The engine is built on the clock, which therefore has to be
  // declared first.
  host::ManualClock clock{0.125};
  host::Engine engine{clock};
};

TEST_F(CoroutineRootTest, IdsCountUpFromZeroAndAreNeverReusedThoughControllersAre) {
  int advanced = 0;
  std::vector<int32_t> ids;
  for (int i = 0; i < 3; ++i) {
    ids.push_back(Root().StartCoroutineEx(Boxed(Frames(1, &advanced)), nullptr, false));
    // The routine has to finish before the next start; otherwise its controller would still be in
    // use and a second one would be needed.
    engine.StepFrames(2);
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(Root().ControllersMade(), 1u);  // one controller, recycled twice
  EXPECT_EQ(Root().RegisteredCount(), 0u);
  // Routine 0 did finish, but its id is no longer registered, and an unregistered id reads as not
  // done.
  EXPECT_FALSE(Root().IsCoroutineDone(0));
  int32_t gone = 1;
  // Stopping an unknown id returns false and leaves the variable as it was, whereas a successful
  // stop sets it to -1.
  EXPECT_FALSE(Root().StopCoroutine(gone, true));
  EXPECT_EQ(gone, 1);
}

TEST_F(CoroutineRootTest, TheCompletionCallbackRunsBeforeTheIdIsUnregistered) {
  int advanced = 0;
  // The callback reads this variable by reference. That works because the routine ends on a later
  // step, after the start call's result has been assigned; inside the start call it would still be
  // -1.
  int32_t id = -1;
  bool doneInside = false;
  int calls = 0;
  id = Root().StartCoroutineEx(Boxed(Frames(2, &advanced)), [&] {
    ++calls;
    doneInside = Root().IsCoroutineDone(id);
  });
  EXPECT_EQ(advanced, 1);  // the first step runs inside the start call
  EXPECT_TRUE(Root().IsCoroutineRunning(id));
  engine.StepFrames(3);
  EXPECT_EQ(advanced, 3);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(doneInside);
  EXPECT_EQ(Root().GetCoroutineController(id), nullptr);
}

TEST_F(CoroutineRootTest, StopEndsTheRoutineOnItsNextDriverStep) {
  struct Case {
    const char* name;
    bool callEnd;
    int expectedCalls;
  };
  for (const Case& c : {Case{"without the callback", false, 0}, Case{"with the callback", true, 1}}) {
    SCOPED_TRACE(c.name);
    int advanced = 0;
    int calls = 0;
    int32_t id = Root().StartCoroutineEx(Boxed(Frames(100, &advanced)), [&] { ++calls; });
    // StopCoroutine overwrites the id it is given with -1, so a copy is needed to ask about the
    // routine afterwards.
    const int32_t kept = id;
    engine.Step();
    const int before = advanced;
    EXPECT_TRUE(Root().StopCoroutine(id, c.callEnd));
    EXPECT_EQ(id, -1);
    EXPECT_TRUE(Root().IsCoroutineDone(kept));  // until the driver's next step
    // On this step the driver notices the stop, runs the callback if callEnd asked for it, and
    // unregisters the id.
    engine.Step();
    EXPECT_EQ(advanced, before);  // the sequence is not advanced again
    EXPECT_EQ(calls, c.expectedCalls);
    EXPECT_FALSE(Root().IsCoroutineDone(kept));
    EXPECT_EQ(Root().RegisteredCount(), 0u);
  }
}

TEST_F(CoroutineRootTest, APausedRoutineKeepsItsPlaceAndContinuesTheFrameAfterResume) {
  int advanced = 0;
  const int32_t id = Root().StartCoroutineEx(Boxed(Frames(10, &advanced)));
  CoroutineController* c = Root().GetCoroutineController(id);
  ASSERT_NE(c, nullptr);
  c->Pause();
  EXPECT_TRUE(Root().IsCoroutinePaused(id));
  engine.StepFrames(5);
  EXPECT_EQ(advanced, 1);
  c->Resume();
  // Resume does not advance the sequence by itself; the count goes from 1 to 2 on the step that
  // follows.
  EXPECT_EQ(advanced, 1);
  engine.Step();
  EXPECT_EQ(advanced, 2);
  c->ReStart();  // Ready: the sequence goes on, but it no longer counts as running
  EXPECT_FALSE(Root().IsCoroutineRunning(id));
  engine.Step();
  EXPECT_EQ(advanced, 3);
}

TEST_F(CoroutineRootTest, TickNowFinishingAtOnceCompletesInsideTheStartCall) {
  int advanced = 0;
  int calls = 0;
  // With no yield the sequence ends on its first advance, so the callback and the unregistering
  // are both over before the id is returned. The caller gets a valid number, 0, that no longer
  // names a routine.
  const int32_t id = Root().StartCoroutineEx(Boxed(Frames(0, &advanced)), [&] { ++calls; }, true);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(advanced, 1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Root().RegisteredCount(), 0u);
  engine.StepFrames(2);
  EXPECT_EQ(advanced, 1);  // nothing was handed to the host
}

TEST_F(CoroutineRootTest, WaitFramesCountsEndOfFrameWaits) {
  std::vector<int> at;
  Root().StartCoroutineWaitFrames(0, [&] { at.push_back(-1); });
  EXPECT_EQ(at, (std::vector<int>{-1}));  // before the start call returns
  engine.Step();
  // The start frame is read between two steps, so the wait begins outside a running frame. With a
  // start of 1, the first wait ends in frame 2 and the callback runs in frame 3, which records 2.
  const int start = host::Time::frameCount();
  Root().StartCoroutineWaitFrames(2, [&] { at.push_back(host::Time::frameCount() - start); });
  engine.Step();  // the first wait ends at the end of this frame
  EXPECT_EQ(at.size(), 1u);
  engine.Step();  // the second at the end of the next
  EXPECT_EQ(at, (std::vector<int>{-1, 2}));
}

TEST_F(CoroutineRootTest, RepeatCallsEveryIntervalAndOnceAtTheEnd) {
  struct Call {
    float elapsed, remaining;
    bool end;
    // The defaulted comparison tests the floats for exact equality, which the 0.125 s step allows.
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
  Root().StartCoroutineRepeat(1.0f, 0.25f, [&](float e, float r, bool end) { calls.push_back({e, r, end}); }, false);
  // Twelve steps make 1.5 s, past the 1 s duration, so a surplus call would show up. An interval
  // of 0.25 s takes two steps; at 1 s the closing call comes in place of a fourth interval call
  // and carries zeros.
  engine.StepFrames(12);
  EXPECT_EQ(calls, (std::vector<Call>{{0.25f, 0.75f, false}, {0.5f, 0.5f, false}, {0.75f, 0.25f, false}, {0, 0, true}}));

  calls.clear();
  // A duration of zero skips the interval calls and makes the closing call before the start call
  // returns.
  Root().StartCoroutineRepeat(0.0f, 0.25f, [&](float e, float r, bool end) { calls.push_back({e, r, end}); }, false);
  EXPECT_EQ(calls, (std::vector<Call>{{0, 0, true}}));

  calls.clear();
  // An interval of zero calls back on each frame, beginning with elapsed 0: two calls fit into
  // 0.25 s at 0.125 s a step, then comes the closing one.
  Root().StartCoroutineRepeat(0.25f, 0.0f, [&](float e, float r, bool end) { calls.push_back({e, r, end}); }, false);
  engine.StepFrames(3);
  EXPECT_EQ(calls, (std::vector<Call>{{0, 0.25f, false}, {0.125f, 0.125f, false}, {0, 0, true}}));
}

TEST_F(CoroutineRootTest, WaitTimeFollowsScaledOrRealTime) {
  host::Time::SetTimeScale(0);
  int scaled = 0, real = 0;
  Root().StartCoroutineWaitTime(0.5f, [&] { ++scaled; }, false);
  Root().StartCoroutineWaitTime(0.5f, [&] { ++real; }, true);
  // Eight steps are 1 s of real time, enough for the 0.5 s real wait, while at scale 0 the scaled
  // wait gains nothing and stays pending until the scale is set back.
  engine.StepFrames(8);
  EXPECT_EQ(scaled, 0);
  EXPECT_EQ(real, 1);
  host::Time::SetTimeScale(1);
  engine.StepFrames(8);
  EXPECT_EQ(scaled, 1);
}

TEST_F(CoroutineRootTest, PredicateAndAsyncStartersCallOnceTheirConditionHolds) {
  bool ready = false;
  int predicateCalls = 0;
  Root().StartCoroutineWaitPredicate([&] { return ready; }, [&] { ++predicateCalls; });
  int emptyPredicateCalls = 0;
  // An empty predicate counts as already true, so the callback runs inside the start call.
  Root().StartCoroutineWaitPredicate(nullptr, [&] { ++emptyPredicateCalls; });
  EXPECT_EQ(emptyPredicateCalls, 1);

  auto op = std::make_shared<host::AsyncOperation>();
  std::shared_ptr<host::AsyncOperation> seen;
  Root().StartCoroutineAsyncOperation(op, [&](const std::shared_ptr<host::AsyncOperation>& o) { seen = o; });
  engine.StepFrames(3);
  EXPECT_EQ(predicateCalls, 0);
  EXPECT_EQ(seen, nullptr);
  ready = true;
  op->Complete();
  engine.StepFrames(2);
  EXPECT_EQ(predicateCalls, 1);
  EXPECT_EQ(seen, op);
}

TEST_F(CoroutineRootTest, AStopWithTheCallbackDoesNotCallAWrappedFunction) {
  int calls = 0;
  int32_t id = Root().StartCoroutineWaitFrames(5, [&] { ++calls; });
  // The stop succeeds and asks for the callback, yet the function given to a wait starter stays
  // uncalled: it belongs to the wait being cut short and is not a completion callback.
  EXPECT_TRUE(Root().StopCoroutine(id, true));
  // Eight steps outlast the five frames of the wait, so a late call would be caught.
  engine.StepFrames(8);
  EXPECT_EQ(calls, 0);
}

// The first advance succeeds and the second throws, so the failure arises while the engine steps
// and not inside the start call.
host::Routine Throws(int* advanced) {
  ++*advanced;
  co_yield nullptr;
  throw std::runtime_error("step failed");
}

TEST_F(CoroutineRootTest, AFailingStepEndsTheRoutineWithoutItsCallbackAndFreesItsId) {
  int advanced = 0;
  int calls = 0;
  std::vector<std::string> errors;
  const int token = host::Debug::AddHandler([&](const std::string& m, const std::string&, host::LogType t) {
    if (t == host::LogType::Exception) errors.push_back(m);
  });
  const int32_t id = Root().StartCoroutineEx(Boxed(Throws(&advanced)), [&] { ++calls; });
  engine.StepFrames(2);
  // The handler holds a reference to the local errors list, so it must be removed before the test
  // returns.
  host::Debug::RemoveHandler(token);
  EXPECT_EQ(calls, 0);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("step failed"), std::string::npos);
  EXPECT_EQ(Root().GetCoroutineController(id), nullptr);
  // The controller is back in the pool and serves the next routine.
  const int32_t next = Root().StartCoroutineEx(Boxed(Frames(0, &advanced)));
  // A failed routine uses up its id like any other: the next one is one higher, though the
  // controller is reused.
  EXPECT_EQ(next, id + 1);
  EXPECT_EQ(Root().ControllersMade(), 1u);
}

TEST_F(CoroutineRootTest, ACallbackMayStartTheNextRoutineOnTheSameController) {
  int advanced = 0;
  std::vector<int32_t> finished;
  // The function is declared before it is assigned so that the lambda can refer to itself. It and
  // the captured locals must outlive the steps below.
  std::function<void()> chain;
  int remaining = 3;
  chain = [&] {
    finished.push_back(remaining);
    // The next start happens inside the completion callback of the routine that is just ending.
    // Counting down from 3 gives two further starts, so three routines in all, with two advances
    // each.
    if (--remaining > 0) Root().StartCoroutineEx(Boxed(Frames(1, &advanced)), chain);
  };
  Root().StartCoroutineEx(Boxed(Frames(1, &advanced)), chain);
  engine.StepFrames(6);
  EXPECT_EQ(finished, (std::vector<int32_t>{3, 2, 1}));
  EXPECT_EQ(advanced, 6);
  EXPECT_EQ(Root().RegisteredCount(), 0u);
}

TEST_F(CoroutineRootTest, RemovingAControllerTwiceRecyclesItOnce) {
  int advanced = 0;
  const int32_t id = Root().StartCoroutineEx(Boxed(Frames(50, &advanced)));
  CoroutineController* c = Root().GetCoroutineController(id);
  Root().RemoveCoroutineController(c);
  // Repeated removals, by pointer or by id, must do nothing. A controller put into the pool twice
  // would be handed to both routines started next, which the comparison of a and b would reveal.
  Root().RemoveCoroutineController(c);
  Root().RemoveCoroutineController(id);
  const int32_t a = Root().StartCoroutineEx(Boxed(Frames(50, &advanced)));
  const int32_t b = Root().StartCoroutineEx(Boxed(Frames(50, &advanced)));
  EXPECT_NE(Root().GetCoroutineController(a), Root().GetCoroutineController(b));
  // The removed routine's driver no longer steps anything.
  const int before = advanced;
  // The two new routines add one advance each; a third would mean that the removed routine is
  // still being driven.
  engine.Step();
  EXPECT_EQ(advanced, before + 2);
}

}  // namespace coroutine_root_test
