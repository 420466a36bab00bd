// Frame pacing around the end of a request: the frame in which a request
// ends does not wait for network news, so a poller that reacts one frame
// later (a download unit ending, the scheduler starting the next one) is not
// held back by a whole frame's wait per request. Real waits: the behaviour
// is the pump's real-time wait.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "host/core/engine.h"
#include "host/net/web_request.h"
#include "host/net/web_request_pump.h"
#include "net_test_server.h"

namespace {

using host::WebRequest;
using host::testing_support::HttpRequest;
using host::testing_support::HttpResponse;
using host::testing_support::TestServer;

TEST(WebRequestPumpPacingTest, TheEndOfARequestIsNewsForThatFrameOnly) {
  TestServer http;
  http.Get("/e", [](const HttpRequest&, HttpResponse& res) { res.SetContent("e", "text/plain"); });
  http.Start();
  host::ManualClock clock;
  host::Engine engine(clock);
  auto& pump = host::WebRequestPump::Of(engine);
  auto r = WebRequest::Get(http.Url("/e"));
  r->SendWebRequest();
  // The worker is given time to take the whole answer before each frame, so
  // the frame that sees the end sees all of it and the worker has nothing
  // left to say afterwards.
  for (int i = 0; i < 100 && !r->isDone(); ++i) {
    pump.WaitForActivity(1.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    engine.Step();
  }
  ASSERT_TRUE(r->isDone());
  EXPECT_EQ(r->result(), WebRequest::Result::Success);
  // Nothing more comes from the network, yet the wait after the frame that
  // saw the end returns at once...
  EXPECT_TRUE(pump.WaitForActivity(0));
  // ...and later frames wait their time again.
  engine.Step();
  engine.Step();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(pump.WaitForActivity(0.05));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(45));
}

}  // namespace
