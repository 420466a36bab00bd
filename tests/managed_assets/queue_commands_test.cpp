// Command queues: one command at a time in queue order, commands without a
// finish test completing inside one Excute, nested queues, and Clear.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/core/engine.h"
#include "host/platform/log.h"
#include "hybrid/managed_assets/coroutine/coroutine_root.h"
#include "hybrid/managed_assets/coroutine/queue_commands.h"

namespace queue_commands_test {

using hybrid::ManagedAssets::Command;
using hybrid::ManagedAssets::CoroutineRoot;
using hybrid::ManagedAssets::QueueCommands;

class QueueCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { host::Debug::SetConsoleEnabled(false); }
  void TearDown() override {
    CoroutineRoot::Destroy();
    host::Debug::SetConsoleEnabled(true);
  }

  // A command that logs "name" when it starts and is finished after
  // `frames` finish tests that answered "not yet".
  std::shared_ptr<Command> Named(const std::string& name, int frames) {
    auto c = std::make_shared<Command>();
    c->data = frames;
    c->cmd = [this, name](Command&) { log.push_back(name); };
    if (frames >= 0)
      c->finishFunc = [this, name](Command& self) {
        int& left = std::any_cast<int&>(self.data);
        if (left-- > 0) return false;
        log.push_back(name + " done");
        return true;
      };
    return c;
  }

  std::vector<std::string> log;
  host::ManualClock clock;
  host::Engine engine{clock};
};

TEST_F(QueueCommandsTest, CommandsWithoutAFinishTestAllRunInsideOneExcute) {
  auto queue = std::make_shared<QueueCommands>();
  queue->Enqueue(Named("a", -1), false);
  queue->Enqueue(Named("b", -1), false);
  queue->Enqueue(Named("c", -1), false);
  EXPECT_TRUE(log.empty());
  queue->Excute();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(queue->Count(), 0u);
  EXPECT_FALSE(queue->MoveNext());
}

TEST_F(QueueCommandsTest, CommandsRunOneAtATimeInQueueOrder) {
  auto queue = std::make_shared<QueueCommands>();
  queue->Enqueue(Named("a", 3), true);
  queue->Enqueue(Named("b", 1), true);  // a is in progress: b waits
  queue->Enqueue(Named("c", -1), true);
  EXPECT_EQ(log, (std::vector<std::string>{"a"}));
  EXPECT_TRUE(queue->isRunning());
  EXPECT_TRUE(queue->MoveNext());
  engine.StepFrames(10);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "a done", "b", "b done", "c"}));
  EXPECT_FALSE(queue->isRunning());
  EXPECT_FALSE(queue->MoveNext());
  EXPECT_EQ(CoroutineRoot::Instance()->RegisteredCount(), 0u);
}

TEST_F(QueueCommandsTest, AFirstTickThatFinishesKeepsTheLaterCommandInProgress) {
  // "a" answers "not yet" once inside Excute and "done" at the start call's
  // immediate tick; its completion starts "b", which must stay the command
  // in progress.
  auto queue = std::make_shared<QueueCommands>();
  queue->Enqueue(Named("a", 1), false);
  queue->Enqueue(Named("b", 5), false);
  queue->Excute();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "a done", "b"}));
  EXPECT_TRUE(queue->isRunning());
  queue->Enqueue(Named("c", -1), true);
  EXPECT_EQ(log.size(), 3u);  // c waits for b
  engine.StepFrames(10);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "a done", "b", "b done", "c"}));
}

TEST_F(QueueCommandsTest, ANestedQueueHoldsItsOuterQueueUntilItIsDrained) {
  auto inner = std::make_shared<QueueCommands>();
  inner->cmd = [this](Command& self) {
    log.push_back("inner");
    static_cast<QueueCommands&>(self).Excute();
  };
  inner->Enqueue(Named("i1", 2), false);
  inner->Enqueue(Named("i2", 2), false);
  auto outer = std::make_shared<QueueCommands>();
  outer->Enqueue(inner, false);
  outer->Enqueue(Named("after", -1), false);
  outer->Excute();
  engine.StepFrames(20);
  EXPECT_EQ(log, (std::vector<std::string>{"inner", "i1", "i1 done", "i2", "i2 done", "after"}));
}

TEST_F(QueueCommandsTest, ClearStopsTheCommandInProgressAndHandsOverTheRest) {
  auto queue = std::make_shared<QueueCommands>();
  queue->Enqueue(Named("a", 100), true);
  queue->Enqueue(Named("b", -1), false);
  queue->Enqueue(Named("c", -1), false);
  engine.Step();
  size_t handedOver = 0;
  queue->Clear([&](std::deque<std::shared_ptr<Command>>& rest) { handedOver = rest.size(); });
  EXPECT_EQ(handedOver, 2u);
  EXPECT_EQ(queue->Count(), 0u);
  engine.StepFrames(5);
  EXPECT_EQ(log, (std::vector<std::string>{"a"}));  // the queue did not resume
  EXPECT_FALSE(queue->isRunning());
  EXPECT_EQ(CoroutineRoot::Instance()->RegisteredCount(), 0u);
}

TEST_F(QueueCommandsTest, AQueueReleasedWhileItsCommandRunsIsNotResumed) {
  auto queue = std::make_shared<QueueCommands>();
  queue->Enqueue(Named("a", 2), true);
  queue->Enqueue(Named("b", -1), false);
  queue.reset();
  engine.StepFrames(6);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "a done"}));
}

}  // namespace queue_commands_test
