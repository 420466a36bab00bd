// Fault switches over real HTTP. The server works in real time, so the
// stalls, delays and rates here are short (a few tenths of a second) and
// the timing assertions loose; waits that a test controls use
// WaitForStalls / ReleaseStalls instead of sleeping.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "devserver/dev_server.h"
#include "devserver_test_support.h"

namespace {

using namespace devserver;
using namespace devserver::testing_support;

// Serves a 100000-byte archive, the target of the "*.zip" rules, and a small text file that those
// rules do not match. The text file thus doubles as a control. The archive's bytes are kept in
// content_, so a cut body can be compared with the exact part it should hold.
class DevServerFaults : public ServedTree {
 protected:
  void SetUp() override {
    ServedTree::SetUp();
    content_ = Pattern(100000);
    Put("ab_ad/Res/1.0.1.zip", content_);
    Put("VersionList.txt", "1.0.1|100000\n");
  }
  std::string content_;
};

TEST_F(DevServerFaults, ResetCutsTheBodyAfterNBytes) {
  DevServer& server = Serve();
  server.AddFault("*.zip:reset=5000");
  const Fetched f = Fetch(Url("/ab_ad/Res/1.0.1.zip"));
  // Status and Content-Length go out before the cut, so the client has been promised 100000 bytes
  // and gets 5000. That mismatch lets curl report an error.
  EXPECT_NE(f.code, CURLE_OK);  // an error, not a short success
  EXPECT_EQ(f.status, 200);
  EXPECT_EQ(f.Header("content-length"), "100000");
  EXPECT_EQ(f.body, content_.substr(0, 5000));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].bytesSent, 5000);
  // Other paths are not affected.
  EXPECT_EQ(Fetch(Url("/VersionList.txt")).code, CURLE_OK);
}

TEST_F(DevServerFaults, ResetWithinARangeCountsFromTheRangeStart) {
  DevServer& server = Serve();
  server.AddFault("*.zip:reset=100");
  FetchOptions o;
  o.range = "50000-";
  const Fetched f = Fetch(Url("/ab_ad/Res/1.0.1.zip"), o);
  EXPECT_NE(f.code, CURLE_OK);
  EXPECT_EQ(f.status, 206);
  // The range begins at byte 50000 and the reset counts 100 bytes of the body sent, so the client
  // holds bytes 50000 to 50099 of the file.
  EXPECT_EQ(f.body, content_.substr(50000, 100));
}

TEST_F(DevServerFaults, ChunkedOmitsTheContentLength) {
  DevServer& server = Serve();
  server.AddFault("*.zip:chunked=1");
  const Fetched f = Fetch(Url("/ab_ad/Res/1.0.1.zip"));
  ASSERT_EQ(f.code, CURLE_OK);
  EXPECT_EQ(f.status, 200);
  EXPECT_FALSE(f.Has("content-length"));
  EXPECT_EQ(f.Header("transfer-encoding"), "chunked");
  EXPECT_EQ(f.body, content_);

  // Chunked and reset together: the body ends without its last chunk.
  server.ClearFaults();
  // Without a Content-Length the missing last chunk is the only thing that tells the client that
  // these 3000 bytes are not the whole body.
  server.AddFault("*.zip:chunked=1,reset=3000");
  const Fetched cut = Fetch(Url("/ab_ad/Res/1.0.1.zip"));
  EXPECT_NE(cut.code, CURLE_OK);
  EXPECT_EQ(cut.body, content_.substr(0, 3000));
}

TEST_F(DevServerFaults, FailsTheFirstNRequestsThenServes) {
  DevServer& server = Serve();
  server.AddFault("/VersionList.txt:fail=2,status=500");
  EXPECT_EQ(Fetch(Url("/VersionList.txt")).status, 500);
  EXPECT_EQ(Fetch(Url("/VersionList.txt")).status, 500);
  const Fetched ok = Fetch(Url("/VersionList.txt"));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "1.0.1|100000\n");
  // Failed requests are recorded like served ones: two answers of 500 and one of 200 make 3.
  EXPECT_EQ(server.CountRequests("/VersionList.txt"), 3u);
  EXPECT_EQ(server.Requests()[0].status, 500);
  // The failures were not spent on other paths.
  EXPECT_EQ(Fetch(Url("/ab_ad/Res/1.0.1.zip")).status, 200);
}

TEST_F(DevServerFaults, RateLimitIsRoughlyHonoured) {
  DevServer& server = Serve();
  // 100000 bytes at 200000 bytes per second take 0.5 seconds. The lower bound of 0.4 leaves room
  // for bursts, and the upper one of 5 for a busy machine.
  server.AddFault("*.zip:rate=200000");  // 100000 bytes: about half a second
  const Fetched f = Fetch(Url("/ab_ad/Res/1.0.1.zip"));
  ASSERT_EQ(f.code, CURLE_OK);
  EXPECT_EQ(f.body, content_);
  EXPECT_GE(f.seconds, 0.4);
  EXPECT_LT(f.seconds, 5.0);
  const Fetched fast = Fetch(Url("/VersionList.txt"));
  EXPECT_LT(fast.seconds, 0.4);
}

TEST_F(DevServerFaults, TimedStallPausesThenContinues) {
  DevServer& server = Serve();
  server.AddFault("*.zip:stall=4096,stall_for=0.3");
  const Fetched f = Fetch(Url("/ab_ad/Res/1.0.1.zip"));
  ASSERT_EQ(f.code, CURLE_OK);
  EXPECT_EQ(f.body, content_);
  // The bound lies a little under the 0.3 seconds of the stall to allow for timer inaccuracy.
  EXPECT_GE(f.seconds, 0.25);
}

// A stall without stall_for has no time limit. Fetch blocks until the answer ends, so it runs on
// its own thread while this one watches the stall and releases it.
TEST_F(DevServerFaults, StallHoldsUntilReleased) {
  DevServer& server = Serve();
  server.AddFault("*.zip:stall=4096");
  // Written by the client thread during the transfer and read here meanwhile, hence atomic. The
  // plain Fetched result is read only after join, which makes that access ordered.
  std::atomic<std::size_t> received{0};
  Fetched f;
  std::thread client([&] {
    FetchOptions o;
    o.received = &received;
    f = Fetch(Url("/ab_ad/Res/1.0.1.zip"), o);
  });
  ASSERT_TRUE(server.WaitForStalls(1, std::chrono::seconds(5)));
  // The server can enter the stall before the client has read everything already sent, so the
  // count is polled until it reaches exactly 4096.
  EXPECT_TRUE(Eventually([&] { return received.load() == 4096; }));
  EXPECT_EQ(server.StalledCount(), 1u);
  server.ReleaseStalls();
  client.join();
  EXPECT_EQ(f.code, CURLE_OK);
  EXPECT_EQ(f.body, content_);
  EXPECT_EQ(server.StalledCount(), 0u);
}

TEST_F(DevServerFaults, StopEndsAStallAtOnce) {
  DevServer& server = Serve();
  server.AddFault("*.zip:stall=1000");
  Fetched f;
  std::thread client([&] { f = Fetch(Url("/ab_ad/Res/1.0.1.zip")); });
  ASSERT_TRUE(server.WaitForStalls(1, std::chrono::seconds(5)));
  // Only the call to Stop is timed; the client is joined after the measurement, so its own winding
  // up does not count.
  const auto start = std::chrono::steady_clock::now();
  server.Stop();
  const double stopSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  client.join();
  EXPECT_LT(stopSeconds, 2.0);
  EXPECT_NE(f.code, CURLE_OK);
  // The client keeps the 1000 bytes sent before the stall and sees an error, since the rest of the
  // announced body does not come.
  EXPECT_EQ(f.body, content_.substr(0, 1000));
}

TEST_F(DevServerFaults, DelayHoldsTheFirstByte) {
  DevServer& server = Serve();
  server.AddFault("/VersionList.txt:delay=0.3");
  const Fetched f = Fetch(Url("/VersionList.txt"));
  EXPECT_EQ(f.status, 200);
  EXPECT_GE(f.seconds, 0.25);
  // A delay without end is released like a stall.
  server.ClearFaults();
  server.AddFault("/VersionList.txt:delay=60");
  Fetched held;
  std::thread client([&] { held = Fetch(Url("/VersionList.txt")); });
  // The earlier fetch in this test already counted as 1, and ClearFaults does not reset the
  // records, so 2 means that the held request has arrived. It is counted while its answer is still
  // being delayed.
  ASSERT_TRUE(Eventually([&] { return server.CountRequests("/VersionList.txt") == 2; }));
  server.ReleaseStalls();
  client.join();
  EXPECT_EQ(held.status, 200);
  // Well under the 60 seconds of the rule, so the delay was ended by the release and did not run
  // out.
  EXPECT_LT(held.seconds, 30.0);
}

// The rule stays installed after its single use but no longer applies, so the second fetch is
// complete before RemoveFault is called.
TEST_F(DevServerFaults, TimesLimitsAFaultToTheFirstRequests) {
  DevServer& server = Serve();
  const int id = server.AddFault("*.zip:reset=10,times=1");
  EXPECT_NE(Fetch(Url("/ab_ad/Res/1.0.1.zip")).code, CURLE_OK);
  const Fetched second = Fetch(Url("/ab_ad/Res/1.0.1.zip"));
  EXPECT_EQ(second.code, CURLE_OK);
  EXPECT_EQ(second.body, content_);
  server.RemoveFault(id);
}

TEST_F(DevServerFaults, FaultsFromTheOptionsAndRemovalAtRunTime) {
  DevServerOptions o;
  // The rule would fail five requests and only one is spent before ClearFaults. The 200 that
  // follows therefore shows that clearing drops the remaining failures, including for rules that
  // came in through the options.
  o.faults.push_back(FaultRule::Parse("*.zip:fail=5,status=404"));
  DevServer& server = Serve(std::move(o));
  EXPECT_EQ(Fetch(Url("/ab_ad/Res/1.0.1.zip")).status, 404);
  server.ClearFaults();
  EXPECT_EQ(Fetch(Url("/ab_ad/Res/1.0.1.zip")).status, 200);
  EXPECT_THROW(server.AddFault("*.zip:explode=1"), std::invalid_argument);
}

}  // namespace
