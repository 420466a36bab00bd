// The bounded blocking queue: order, zero-wait and timed waits, blocking of
// producers and consumers, and many threads on one queue. The timing cases
// use short real waits, because the behaviour under test is a real-time wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "hybrid/foundation/log/thread_queue.h"

namespace log_test {

using hybrid::ThreadQueue;
using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot disturb a measured wait. Fractions
// of a millisecond are cut off.
long long MsSince(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

TEST(ThreadQueueTest, ItemsComeOutInPushOrder) {
  ThreadQueue<std::string> q(4);
  EXPECT_TRUE(q.Push("a", 0));
  EXPECT_TRUE(q.Push("b", 0));
  EXPECT_TRUE(q.Push("c", 0));
  EXPECT_EQ(q.GetSize(), 3);
  EXPECT_EQ(q.Pop(0), "a");
  EXPECT_EQ(q.Pop(0), "b");
  // Pushing between pops, after places have been freed, must not let the new item overtake "c",
  // which was queued earlier.
  EXPECT_TRUE(q.Push("d", 0));
  EXPECT_EQ(q.Pop(0), "c");
  EXPECT_EQ(q.Pop(0), "d");
  EXPECT_EQ(q.GetSize(), 0);
}

TEST(ThreadQueueTest, PopAvailableTakesWhatIsThereUpToTheLimitAndFreesThePlaces) {
  ThreadQueue<int> q(3);
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(q.Push(i, 0));
  // The leading 0 shows that PopAvailable appends to the vector and does not replace its content.
  std::vector<int> out = {0};
  EXPECT_EQ(q.PopAvailable(out, 2), 2);
  EXPECT_EQ(out, (std::vector<int>{0, 1, 2}));
  // Two of three places were freed and 3 is still queued, so 4 and 5 fit and 6 is refused.
  EXPECT_TRUE(q.Push(4, 0));
  EXPECT_TRUE(q.Push(5, 0));
  EXPECT_FALSE(q.Push(6, 0));
  EXPECT_EQ(q.PopAvailable(out, 10), 3);
  EXPECT_EQ(out, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(q.PopAvailable(out, 10), 0);
  EXPECT_EQ(q.GetSize(), 0);
}

TEST(ThreadQueueTest, FullQueueWithZeroWaitRefusesAtOnceAndKeepsItsItems) {
  ThreadQueue<std::string> q(2);
  ASSERT_TRUE(q.Push("1", 0));
  ASSERT_TRUE(q.Push("2", 0));
  auto t0 = Clock::now();
  EXPECT_FALSE(q.Push("3", 0));
  // The bound is loose enough for a busy machine and still rules out a real wait.
  EXPECT_LT(MsSince(t0), 20);
  // The refused push must neither add its item nor push out an old one, so "1" and "2" follow in
  // order and the queue is then empty.
  EXPECT_EQ(q.GetSize(), 2);
  EXPECT_EQ(q.Pop(0), "1");
  EXPECT_EQ(q.Pop(0), "2");
  EXPECT_EQ(q.Pop(0), std::nullopt);
}

TEST(ThreadQueueTest, FullQueueWithTimedWaitRefusesAfterTheWait) {
  ThreadQueue<std::string> q(2);
  ASSERT_TRUE(q.Push("1", 0));
  ASSERT_TRUE(q.Push("2", 0));
  auto t0 = Clock::now();
  EXPECT_FALSE(q.Push("3", 100));
  auto waited = MsSince(t0);
  // The lower bound sits just under the requested 100 ms to allow for rounding, and the upper one
  // is wide because a loaded machine may wake the thread late.
  EXPECT_GE(waited, 95);
  EXPECT_LT(waited, 1000);
  EXPECT_EQ(q.GetSize(), 2);
}

TEST(ThreadQueueTest, EmptyQueuePopAnswersNullAfterItsWait) {
  ThreadQueue<int> q(2);
  auto t0 = Clock::now();
  // Zero means no wait at all, and the empty result is nullopt, which cannot be mistaken for a
  // queued 0.
  EXPECT_EQ(q.Pop(0), std::nullopt);
  EXPECT_LT(MsSince(t0), 20);
  t0 = Clock::now();
  EXPECT_EQ(q.Pop(50), std::nullopt);
  EXPECT_GE(MsSince(t0), 45);
}

TEST(ThreadQueueTest, ZeroCapacityRefusesEverything) {
  ThreadQueue<int> q(0);
  EXPECT_FALSE(q.Push(1, 0));
  // No pop can ever make room in a queue without places, so the timed push must give up when its
  // time is over.
  EXPECT_FALSE(q.Push(1, 10));
  EXPECT_EQ(q.GetSize(), 0);
}

TEST(ThreadQueueTest, BlockedProducerGoesOnWhenAConsumerMakesRoom) {
  ThreadQueue<int> q(1);
  ASSERT_TRUE(q.Push(1, 0));
  std::atomic<bool> pushed{false};
  std::thread producer([&] {
    // A negative wait has no time limit, so this push returns only once there is room.
    EXPECT_TRUE(q.Push(2, -1));
    pushed = true;
  });
  // Gives the producer time to reach the full queue. If it is slow to start, the check below still
  // holds, because the only place remains taken until the Pop.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(pushed.load());
  EXPECT_EQ(q.Pop(-1), 1);
  producer.join();
  EXPECT_TRUE(pushed.load());
  EXPECT_EQ(q.Pop(0), 2);
}

TEST(ThreadQueueTest, BlockedConsumerGetsTheNextItem) {
  ThreadQueue<std::string> q(2);
  std::optional<std::string> got;
  // The result is stored by the consumer thread and read after the join, so it needs no lock.
  std::thread consumer([&] { got = q.Pop(-1); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(q.Push("late", 0));
  consumer.join();
  EXPECT_EQ(got, "late");
}

TEST(ThreadQueueTest, TimedPushSucceedsWhenRoomAppearsInTime) {
  ThreadQueue<int> q(1);
  ASSERT_TRUE(q.Push(1, 0));
  std::thread consumer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(q.Pop(0), 1);
  });
  // The place becomes free after about 20 ms. Finishing under 1500 ms shows that the push was
  // woken by the free place and did not sit out its 2000 ms.
  auto t0 = Clock::now();
  EXPECT_TRUE(q.Push(2, 2000));
  EXPECT_LT(MsSince(t0), 1500);
  consumer.join();
  EXPECT_EQ(q.Pop(0), 2);
}

// Several blocking producers and consumers on a small queue: every item
// arrives exactly once, and each consumer sees each producer's items in the
// order they were pushed.
TEST(ThreadQueueTest, ManyProducersAndConsumersLoseAndDuplicateNothing) {
  constexpr int kProducers = 4, kConsumers = 4, kPerProducer = 20000;
  // Only 8 places for 80000 items, so producers and consumers keep running into the full and the
  // empty queue.
  ThreadQueue<int> q(8);
  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p)
    threads.emplace_back([&, p] {
      // The value holds both producer and position: item 5 of producer 2 is 2 * 20000 + 5 = 40005,
      // and dividing by 20000 gives the producer back.
      for (int i = 0; i < kPerProducer; ++i) ASSERT_TRUE(q.Push(p * kPerProducer + i, -1));
    });
  // Each consumer appends only to its own vector, so recording needs no lock and adds no ordering
  // between the threads.
  std::vector<std::vector<int>> seen(kConsumers);
  std::atomic<int> remaining{kProducers * kPerProducer};
  for (int c = 0; c < kConsumers; ++c)
    threads.emplace_back([&, c] {
      // The count drops after an item is taken, so a consumer can still see it above zero when the
      // queue is already empty. An unlimited Pop could then block for good and the join would
      // hang.
      while (remaining.load() > 0) {
        // Timed, so consumers notice the end once the last item is taken.
        if (auto v = q.Pop(20)) {
          seen[c].push_back(*v);
          remaining.fetch_sub(1);
        }
      }
    });
  for (auto& t : threads) t.join();

  std::vector<int> count(kProducers * kPerProducer, 0);
  for (const auto& items : seen) {
    // Order is checked within one consumer's list, because nothing fixes how the lists of
    // different consumers relate in time.
    std::map<int, int> lastOfProducer;
    for (int v : items) {
      ++count[v];
      int producer = v / kPerProducer;
      auto it = lastOfProducer.find(producer);
      if (it != lastOfProducer.end()) {
        // Larger is enough: gaps are normal, since the items in between went to other consumers.
        EXPECT_LT(it->second, v);
      }
      lastOfProducer[producer] = v;
    }
  }
  for (int c : count) ASSERT_EQ(c, 1);
  EXPECT_EQ(q.GetSize(), 0);
}

// Producers that only offer without waiting, against one consumer, as the
// log writer uses the queue: what is accepted is delivered, in order per
// producer, and the refusals plus deliveries add up to the offers.
TEST(ThreadQueueTest, ZeroWaitProducersEitherDeliverOrAreRefused) {
  constexpr int kProducers = 4, kPerProducer = 20000;
  ThreadQueue<int> q(16);
  // Producers count their refusals together, and the counter is atomic because all four add to it.
  std::atomic<int> refused{0};
  std::atomic<bool> done{false};
  std::vector<int> got;
  std::thread consumer([&] {
    for (;;) {
      auto v = q.Pop(5);
      if (v)
        got.push_back(*v);
      else if (done.load())
        return;
    }
  });
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i)
        if (!q.Push(p * kPerProducer + i, 0)) refused.fetch_add(1);
    });
  for (auto& t : producers) t.join();
  // Set only after all producers have been joined, so no push can follow it.
  done = true;
  consumer.join();
  // Each of the 80000 offers must show up exactly once, either as a delivery or as a refusal.
  EXPECT_EQ(static_cast<int>(got.size()) + refused.load(), kProducers * kPerProducer);
  std::map<int, int> last;
  for (int v : got) {
    auto it = last.find(v / kPerProducer);
    if (it != last.end()) {
      // With a single consumer the whole list must rise per producer. Refused offers leave gaps,
      // so the values need not be consecutive.
      EXPECT_LT(it->second, v);
    }
    last[v / kPerProducer] = v;
  }
}

}  // namespace log_test
