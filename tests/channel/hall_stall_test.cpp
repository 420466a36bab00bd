// The game-hall link against a hall that accepts the link and then never
// reads: the outgoing queue stays bounded, a write that cannot go out fails
// the link, and closing never holds the main thread longer than the close
// limit. The link's worker keeps real time, so these tests measure it on the
// steady clock (bounded waits, no fixed sleeps).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/channel/hall_test_support.h"

namespace {

using hall_test::HallFixture;
using hall_test::HallReading;
using hall_test::HallServer;
using hybrid::HallWebSocket;
using hybrid::QQGameMgr;

class HallStallTest : public HallFixture {
 protected:
  // A message big enough to fill the socket buffers quickly.
  static std::string Chunk() { return std::string(64 * 1024, 'x'); }

  // Sends chunks until the link's writes have stalled: every offer refused
  // for 100 ms on end (the socket buffers are full and the queue with them),
  // or `most` chunks accepted. The count accepted.
  static int FillUntilStalled(HallWebSocket& link, int most = 1024) {
    int accepted = 0;
    auto refusedSince = std::chrono::steady_clock::now();
    while (accepted < most && link.IsOpen()) {
      if (link.Send(Chunk())) {
        ++accepted;
        refusedSince = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - refusedSince > std::chrono::milliseconds(100)) {
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    return accepted;
  }

  // Runs `close` off the test thread and waits for it at most `limit`; when
  // it is still blocked then, the hall drops the link so that the test can
  // end, and the wait counts as failed.
  static std::chrono::duration<double> TimeBounded(HallServer& hall, const std::function<void()>& close,
                                                   std::chrono::seconds limit, bool& returned) {
    const auto start = std::chrono::steady_clock::now();
    std::future<void> done = std::async(std::launch::async, close);
    returned = done.wait_for(limit) == std::future_status::ready;
    if (!returned) hall.Drop();
    done.get();
    return std::chrono::steady_clock::now() - start;
  }
};

TEST_F(HallStallTest, TheOutgoingQueueIsBounded) {
  HallServer hall(std::nullopt, HallReading::NeverReads);
  StartWith(HallArgs(hall.port()));
  ASSERT_TRUE(StepUntilLog(Info(QQGameMgr::kLogOpened)));

  // Up to 64 MiB offered; the queue takes about its megabyte beyond what
  // the socket buffers absorb.
  const int accepted = FillUntilStalled(*Mgr().webSocket);
  EXPECT_LT(accepted, 1024);
  EXPECT_FALSE(Mgr().webSocket->Send("x"));
  EXPECT_TRUE(Mgr().IsOpen());

  // The manager tells that a command was dropped.
  host::testing_support::LogCapture warnings(host::LogType::Warning);
  Mgr().pay("1");
  EXPECT_EQ(CountLog("[WARNING]" + std::string(QQGameMgr::kLogSendQueueFull)), 1);
  EXPECT_EQ(warnings.messages, std::vector<std::string>{std::string(QQGameMgr::kLogSendQueueFull)});
}

TEST_F(HallStallTest, CloseReturnsWithinTheLimitWhenTheHallNeverReads) {
  HallServer hall(std::nullopt, HallReading::NeverReads);
  StartWith(HallArgs(hall.port()));
  ASSERT_TRUE(StepUntilLog(Info(QQGameMgr::kLogOpened)));
  FillUntilStalled(*Mgr().webSocket);

  // The exit announcement finds the queue full.
  host::testing_support::LogCapture warnings(host::LogType::Warning);
  bool returned = false;
  const auto took = TimeBounded(hall, [this] { Mgr().OnClose(); }, std::chrono::seconds(5), returned);
  EXPECT_TRUE(returned) << "the close waited for a hall that does not read";
  EXPECT_LT(took.count(), 2.0);
  EXPECT_EQ(Mgr().webSocket, nullptr);
  EXPECT_FALSE(Mgr().IsOpen());
  engine_->StepFrames(3);
  EXPECT_FALSE(HasLog(Info(QQGameMgr::kLogError)));
  EXPECT_EQ(warnings.messages.size(), 1u);
}

TEST_F(HallStallTest, DroppingAStalledLinkReturnsWithinTheLimit) {
  HallServer hall(std::nullopt, HallReading::NeverReads);
  auto link = std::make_unique<HallWebSocket>("127.0.0.1", hall.port(), "/websocket/ABC", HallWebSocket::Handlers{});
  link->Open();
  ASSERT_TRUE(StepUntil([&] { return link->IsOpen(); }));
  FillUntilStalled(*link);

  // The destructor alone, without a Close() first.
  bool returned = false;
  const auto took = TimeBounded(hall, [&] { link.reset(); }, std::chrono::seconds(5), returned);
  EXPECT_TRUE(returned);
  EXPECT_LT(took.count(), 2.0);
}

TEST_F(HallStallTest, AWriteThatCannotGoOutFailsTheLink) {
  HallServer hall(std::nullopt, HallReading::NeverReads);
  int errors = 0;
  bool hadResponse = true;
  HallWebSocket::Handlers handlers;
  handlers.onError = [&](const std::optional<HallWebSocket::HandshakeResponse>& response) {
    ++errors;
    hadResponse = response.has_value();
  };
  HallWebSocket::Limits limits;
  limits.write = std::chrono::milliseconds(300);
  HallWebSocket link("127.0.0.1", hall.port(), "/websocket/ABC", std::move(handlers), limits);
  link.Open();
  ASSERT_TRUE(StepUntil([&] { return link.IsOpen(); }));

  const auto start = std::chrono::steady_clock::now();
  FillUntilStalled(link);
  ASSERT_TRUE(StepUntil([&] { return errors > 0; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, limits.write);
  EXPECT_EQ(errors, 1);
  EXPECT_FALSE(hadResponse);
  EXPECT_FALSE(link.IsOpen());
  EXPECT_FALSE(link.Send("after the failure"));
}

TEST_F(HallStallTest, AHallThatReadsStillGetsTheQueueBeforeTheCloseFrame) {
  HallServer hall;
  StartWith(HallArgs(hall.port()));
  ASSERT_TRUE(StepUntilLog(Info(QQGameMgr::kLogOpened)));
  for (int i = 0; i < 8; ++i) Mgr().SendMessageToHall("m" + std::to_string(i));
  Mgr().OnClose();
  ASSERT_TRUE(hall.WaitFor([](const hall_test::HallRecord& r) { return r.closeCodes.size() == 1; }));
  const auto seen = hall.Snapshot();
  ASSERT_EQ(seen.messages.size(), 9u);
  EXPECT_EQ(seen.messages.front(), "m0");
  EXPECT_EQ(seen.messages.back(), QQGameMgr::kGameExitCommand);
  EXPECT_EQ(seen.closeCodes, std::vector<int>{1000});
}

}  // namespace
