/*
 * Tests web requests end to end: a test registers routes on a loopback server, starts it, sends a
 * request and steps the engine by hand while a worker thread does the transfer and frames deliver
 * the results. The fixture's clock moves a fixed amount per frame, so engine time costs no real
 * time, and gates hold replies so a test can act in mid-request. Handlers run on server threads
 * and often write to test locals by reference, which are read once the request is done. The last
 * test feeds response head lines straight to the parser, without a network.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/core/engine.h"
#include "host/net/transfer.h"
#include "host/net/web_request.h"
#include "host/net/web_request_pump.h"
#include "host/platform/log.h"
#include "net_test_server.h"
#include "net_test_support.h"
#include "platform_test_support.h"

namespace {

using host::WebRequest;
using host::testing_support::Gate;
using host::testing_support::HttpRequest;
using host::testing_support::HttpResponse;
using host::testing_support::Pattern;
using host::testing_support::PatternByte;
using host::testing_support::StepFramesUntil;
using host::testing_support::TestServer;
using ::testing::HasSubstr;
using Result = host::WebRequest::Result;

// Records what a streaming handler is told, in order.
class RecordingHandler : public host::DownloadHandlerScript {
 public:
  // Has to be spelled out, because the constructor below suppresses the implicit one.
  RecordingHandler() = default;
  // The span does not own its memory: the caller's buffer must outlive the handler.
  explicit RecordingHandler(std::span<uint8_t> buffer) : DownloadHandlerScript(buffer) {}

  void ReceiveContentLength(uint64_t length) override { events.push_back("length " + std::to_string(length)); }
  bool ReceiveData(const uint8_t* data, size_t length) override {
    // Consecutive blocks collapse into one "data" entry, so the expected sequence does not depend
    // on how the network happened to split the body.
    if (events.empty() || events.back() != "data") events.push_back("data");
    body.append(reinterpret_cast<const char*>(data), length);
    // Shows how big a single delivery got, for the test that supplies its own buffer.
    largestBlock = std::max(largestBlock, length);
    return true;
  }
  void CompleteContent() override { events.push_back("complete"); }

  std::vector<std::string> events;
  std::string body;
  size_t largestBlock = 0;
};

// Each test gets its own clock, engine and server. Members are destroyed in reverse order: the
// operation first, then the server, which joins its threads, then the engine and last its clock.
class WebRequestTest : public ::testing::Test {
 protected:
  bool Run(const std::shared_ptr<WebRequest>& r, int maxFrames = 5000) {
    // Sends only while op is empty. After one request op still holds the finished operation, so a
    // test must reset it before running a second one; otherwise this would step frames for a
    // request that was never sent. A test that sent the request itself and stored op gets only the
    // stepping.
    if (!r->isDone() && !op) op = r->SendWebRequest();
    return StepFramesUntil(
        engine, [&] { return r->isDone(); }, maxFrames);
  }

  // Serves `body` (kept alive by the caller) at `path` with its length, in
  // blocks of 100,000 bytes.
  void ServeInBlocks(const std::string& path, const std::string& body) {
    http.Get(path, [&body](const HttpRequest&, HttpResponse& res) {
      res.length = body.size();
      res.stream = [&body](const auto& write) {
        // A body of 3 MiB (3145728 bytes) goes out as 31 full blocks and one of 45728 bytes. A
        // failed write means the client is gone, and passing false on makes the server close the
        // connection.
        for (size_t at = 0; at < body.size(); at += 100000)
          if (!write(body.data() + at, std::min<size_t>(100000, body.size() - at))) return false;
        return true;
      };
    });
  }

  // One frame is 1/30 s, so 60 steps make 2 s of engine time. Declared before the engine that is
  // built on it.
  host::ManualClock clock{1.0 / 30.0};
  host::Engine engine{clock};
  TestServer http;
  // Lets Run tell whether a request was sent, and gives tests the operation to inspect afterwards.
  std::shared_ptr<host::WebRequestAsyncOperation> op;
};

TEST_F(WebRequestTest, GetBuffersTheBodyAndTheResponseHead) {
  http.Get("/hello", [](const HttpRequest&, HttpResponse& res) {
    res.SetHeader("X-Answer", "42");
    res.SetContent("hello world", "text/plain");
  });
  http.Start();
  auto r = WebRequest::Get(http.Url("/hello"));
  op = r->SendWebRequest();
  // Sending does not finish the request, however fast the server is: no frame has been stepped
  // yet, so the state must still be InProgress.
  EXPECT_FALSE(r->isDone());
  EXPECT_EQ(r->result(), Result::InProgress);
  ASSERT_TRUE(Run(r));

  EXPECT_EQ(r->result(), Result::Success);
  EXPECT_FALSE(r->isNetworkError());
  EXPECT_FALSE(r->isHttpError());
  EXPECT_EQ(r->error(), "");
  EXPECT_EQ(r->responseCode(), 200);
  EXPECT_EQ(r->downloadHandler()->text(), "hello world");
  EXPECT_EQ(r->downloadedBytes(), 11u);
  EXPECT_FLOAT_EQ(r->downloadProgress(), 1.0f);
  // Stored as "X-Answer" and asked for in another case: header lookup must ignore case. An absent
  // header gives nullopt, which differs from a present but empty one.
  EXPECT_EQ(r->GetResponseHeader("x-answer"), "42");
  EXPECT_EQ(r->GetResponseHeader("CONTENT-TYPE"), "text/plain");
  EXPECT_EQ(r->GetResponseHeader("X-Missing"), std::nullopt);
  EXPECT_EQ(r->responseHeaders().at("Content-Length"), "11");
  EXPECT_TRUE(op->isDone());
  EXPECT_EQ(op->webRequest(), r);
  // The pump must have let go of the finished request.
  EXPECT_EQ(host::WebRequestPump::Of(engine).activeCount(), 0u);
}

// Adds no behaviour of its own; it only gives StartCoroutine an owner.
class NetRoutineRunner : public host::Component {
  HOST_COMPONENT(NetRoutineRunner, host::Component)
};

TEST_F(WebRequestTest, RoutineResumesInTheFrameTheRequestEnds) {
  http.Get("/v", [](const HttpRequest&, HttpResponse& res) { res.SetContent("1.2.3", "text/plain"); });
  http.Start();
  auto go = host::GameObject::Create("runner");
  auto* runner = go->AddComponent<NetRoutineRunner>();
  std::shared_ptr<WebRequest> request;
  std::string seen;
  int resumedFrame = -1;
  // The lambda captures nothing on purpose: a coroutine's captures live in the lambda object,
  // while its parameters are kept in the coroutine frame. The referenced locals outlive the
  // routine.
  auto routine = [](std::shared_ptr<WebRequest>& r, std::string url, std::string& seen, int& frame) -> host::Routine {
    r = WebRequest::Get(url);
    co_yield r->SendWebRequest();
    frame = host::Time::frameCount();
    seen = r->downloadHandler()->text();
  };
  runner->StartCoroutine(routine(request, http.Url("/v"), seen, resumedFrame));
  // Already set here because StartCoroutine runs the routine up to its first co_yield.
  ASSERT_TRUE(request);
  int doneFrame = -1;
  // Notes the first frame after which the request is done, to compare with the frame the routine
  // saw on resuming.
  for (int i = 0; i < 5000 && doneFrame < 0; ++i) {
    engine.Step();
    if (request->isDone()) doneFrame = host::Time::frameCount();
    host::WebRequestPump::Of(engine).WaitForActivity(0.01);
  }
  // Also guards the comparison below: both frame numbers start at -1 and would match if nothing
  // had ever finished.
  EXPECT_EQ(seen, "1.2.3");
  // The send operation completes in the network phase; the routine phase of
  // the same frame resumes the routine.
  EXPECT_EQ(resumedFrame, doneFrame);
}

TEST_F(WebRequestTest, StreamingHandlerGetsLengthThenBlocksInOrderThenCompletion) {
  const std::string body = Pattern(3u << 20);
  ServeInBlocks("/big", body);
  http.Start();
  auto r = WebRequest::Get(http.Url("/big"));
  auto handler = std::make_shared<RecordingHandler>();
  r->SetDownloadHandler(handler);
  op = r->SendWebRequest();
  std::vector<float> progress;
  ASSERT_TRUE(StepFramesUntil(engine, [&] {
    // Sampled before each frame and once more when the request is done, so the last entry is the
    // final progress.
    progress.push_back(r->downloadProgress());
    return r->isDone();
  }));

  EXPECT_EQ(r->result(), Result::Success);
  // The single "data" stands for all blocks in a row, so this checks that nothing came between
  // them, that the length came first and the completion last.
  EXPECT_EQ(handler->events, (std::vector<std::string>{"length " + std::to_string(body.size()), "data", "complete"}));
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of pattern.
  EXPECT_TRUE(handler->body == body);
  EXPECT_EQ(r->downloadedBytes(), body.size());
  // Progress may stand still between frames but must not go back.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_FLOAT_EQ(progress.back(), 1.0f);
}

TEST_F(WebRequestTest, HandlerWithItsOwnBufferGetsSlicesOfThatBuffer) {
  const std::string body = Pattern(300000);
  http.Get("/b", [&](const HttpRequest&, HttpResponse& res) { res.SetContent(body, "application/octet-stream"); });
  http.Start();
  // Only 1000 bytes for a body of 300000, so the data has to arrive in at least 300 calls.
  std::vector<uint8_t> buffer(1000);
  auto handler = std::make_shared<RecordingHandler>(std::span<uint8_t>(buffer));
  auto r = WebRequest::Get(http.Url("/b"));
  r->SetDownloadHandler(handler);
  ASSERT_TRUE(Run(r));
  EXPECT_EQ(r->result(), Result::Success);
  // Equality checks both sides: no block exceeded the supplied buffer, and at least one filled it.
  EXPECT_EQ(handler->largestBlock, 1000u);
  EXPECT_TRUE(handler->body == body);
}

TEST_F(WebRequestTest, RangeHeaderIsSentAndThePartialAnswerStreams) {
  const std::string body = Pattern(10000);
  std::string seenRange;
  http.Get("/file", [&](const HttpRequest& req, HttpResponse& res) {
    // Written on the server's thread; the test reads it only after the request has ended.
    seenRange = req.Header("Range");
    host::testing_support::ServeWithRanges(req, res, body);
  });
  http.Start();
  auto r = WebRequest::Get(http.Url("/file"));
  auto handler = std::make_shared<RecordingHandler>();
  r->SetDownloadHandler(handler);
  r->SetRequestHeader("Range", "bytes=3976-");
  ASSERT_TRUE(Run(r));

  EXPECT_EQ(seenRange, "bytes=3976-");
  EXPECT_EQ(r->responseCode(), 206);
  EXPECT_EQ(r->GetResponseHeader("Content-Range"), "bytes 3976-9999/10000");
  // The announced length is that of the part, 10000 - 3976 = 6024, not of the whole file.
  EXPECT_EQ(handler->events, (std::vector<std::string>{"length 6024", "data", "complete"}));
  EXPECT_TRUE(handler->body == body.substr(3976));
}

TEST_F(WebRequestTest, HeadGivesTheHeadersAndNoBody) {
  http.Get("/bundle.ab", [](const HttpRequest&, HttpResponse& res) {
    res.SetContent(std::string(123456, 'x'), "application/octet-stream");
  });
  http.Start();
  auto r = WebRequest::Head(http.Url("/bundle.ab"));
  // A HEAD request starts without a download handler, unlike GET, whose handler other tests use
  // without setting one.
  EXPECT_EQ(r->downloadHandler(), nullptr);
  ASSERT_TRUE(Run(r));
  EXPECT_EQ(r->result(), Result::Success);
  EXPECT_EQ(r->responseCode(), 200);
  // The server answers HEAD through the GET handler, so it announces the full size while sending
  // no body; the downloaded count must stay at zero all the same.
  EXPECT_EQ(r->GetResponseHeader("Content-Length"), "123456");
  EXPECT_EQ(r->downloadedBytes(), 0u);

  // A streaming handler on a HEAD request is told nothing.
  auto withHandler = WebRequest::Head(http.Url("/bundle.ab"));
  auto handler = std::make_shared<RecordingHandler>();
  withHandler->SetDownloadHandler(handler);
  // Without this Run would take the first request's operation for this one and never send it.
  op.reset();
  ASSERT_TRUE(Run(withHandler));
  EXPECT_EQ(withHandler->result(), Result::Success);
  // Not even the length is reported, although the reply carries a Content-Length.
  EXPECT_TRUE(handler->events.empty());
}

TEST_F(WebRequestTest, PostSendsTheFormEncoded) {
  std::string body, contentType;
  http.Post("/Resources_WebService.asmx/GetUrlByPacket2", [&](const HttpRequest& req, HttpResponse& res) {
    body = req.body;
    contentType = req.Header("Content-Type");
    res.SetContent("<string>OK|a|b</string>", "text/xml");
  });
  http.Start();
  host::WWWForm form;
  // The fields cover the encoding rules: a space, a number, reserved characters, and a two-byte
  // UTF-8 letter.
  form.AddField("szPacketName", "com.example game");
  form.AddField("nChannel", 35005);
  form.AddField("strMD5Key", "a+b&c=d/\xC3\xA9");
  auto r = WebRequest::Post(http.Url("/Resources_WebService.asmx/GetUrlByPacket2"), form);
  ASSERT_TRUE(Run(r));

  EXPECT_EQ(r->result(), Result::Success);
  EXPECT_EQ(contentType, "application/x-www-form-urlencoded");
  // Fields keep the order they were added in. The space becomes "+", a real plus becomes %2B so
  // the two stay distinct, the dot is left alone, and each UTF-8 byte is escaped separately as
  // %C3%A9.
  EXPECT_EQ(body, "szPacketName=com.example+game&nChannel=35005&strMD5Key=a%2Bb%26c%3Dd%2F%C3%A9");
  EXPECT_EQ(r->downloadHandler()->text(), "<string>OK|a|b</string>");
  // Upload progress counts the encoded form, not the raw field values.
  EXPECT_EQ(r->uploadedBytes(), body.size());
  EXPECT_FLOAT_EQ(r->uploadProgress(), 1.0f);
}

TEST_F(WebRequestTest, PostSendsARawBodyWithItsType) {
  std::string body, contentType, expect;
  http.Post("/raw", [&](const HttpRequest& req, HttpResponse& res) {
    body = req.body;
    contentType = req.Header("Content-Type");
    expect = req.Header("Expect");
    res.SetContent("ok", "text/plain");
  });
  http.Start();
  const std::string payload = Pattern(2u << 20);  // large enough that curl would ask "100-continue"
  auto r = WebRequest::Post(http.Url("/raw"), payload, "application/octet-stream");
  ASSERT_TRUE(Run(r));
  EXPECT_EQ(r->result(), Result::Success);
  EXPECT_TRUE(body == payload);
  EXPECT_EQ(contentType, "application/octet-stream");
  // The server reads the body without sending an interim 100 reply, so a client that asked for one
  // would sit waiting before it sent anything. Header gives "" when the header is absent.
  EXPECT_EQ(expect, "");
}

// Pairs a status with the full status line expected as the request's error text.
struct HttpErrorCase {
  int status;
  const char* error;
};

// Reuses the fixture's server and engine, and runs the test once per status listed below.
class WebRequestHttpErrorTest : public WebRequestTest, public ::testing::WithParamInterface<HttpErrorCase> {};

TEST_P(WebRequestHttpErrorTest, StatusAbove400IsAnHttpErrorWithTheStatusLine) {
  const int status = GetParam().status;
  http.Get("/x", [&](const HttpRequest&, HttpResponse& res) {
    res.status = status;
    res.SetContent("error page", "text/html");
  });
  http.Start();
  auto r = WebRequest::Get(http.Url("/x"));
  ASSERT_TRUE(Run(r));
  // The exchange itself worked, so this must be told apart from a connection failure: the HTTP
  // error flag is set, the network one is not, and the response code stays readable.
  EXPECT_EQ(r->result(), Result::ProtocolError);
  EXPECT_TRUE(r->isHttpError());
  EXPECT_FALSE(r->isNetworkError());
  EXPECT_EQ(r->responseCode(), status);
  EXPECT_EQ(r->error(), GetParam().error);
  EXPECT_EQ(r->downloadHandler()->text(), "error page");  // a buffer keeps the error body

  // A streaming handler never sees the error page.
  auto streamed = WebRequest::Get(http.Url("/x"));
  auto handler = std::make_shared<RecordingHandler>();
  streamed->SetDownloadHandler(handler);
  // Clears the first request's operation so that Run sends the second.
  op.reset();
  ASSERT_TRUE(Run(streamed));
  EXPECT_EQ(streamed->result(), Result::ProtocolError);
  // No length, data or completion: a handler that writes to a file must not take an error page for
  // content.
  EXPECT_TRUE(handler->events.empty());
}

// The reason phrases must match the ones the test server writes for these statuses.
INSTANTIATE_TEST_SUITE_P(Statuses, WebRequestHttpErrorTest,
                         ::testing::Values(HttpErrorCase{404, "HTTP/1.1 404 Not Found"},
                                           HttpErrorCase{403, "HTTP/1.1 403 Forbidden"},
                                           HttpErrorCase{500, "HTTP/1.1 500 Internal Server Error"},
                                           HttpErrorCase{503, "HTTP/1.1 503 Service Unavailable"}));

TEST_F(WebRequestTest, ConnectionRefusedIsANetworkError) {
  // A bound socket that does not listen refuses connections, and no other
  // program can take its port while the test holds it.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The address leaves the port at zero, so the kernel assigns a free one, read back below.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);

  // The socket is still open during the run and is closed only afterwards, which keeps the port
  // reserved for the whole attempt.
  auto r = WebRequest::Get("http://127.0.0.1:" + std::to_string(port) + "/AtuditMode.txt");
  ASSERT_TRUE(Run(r));
  ::close(fd);
  EXPECT_EQ(r->result(), Result::ConnectionError);
  EXPECT_TRUE(r->isNetworkError());
  EXPECT_FALSE(r->isHttpError());
  // No response arrived, so there is no status to report.
  EXPECT_EQ(r->responseCode(), 0);
  EXPECT_THAT(r->error(), HasSubstr("Couldn't connect to server"));
  EXPECT_TRUE(r->downloadHandler()->data().empty());
}

TEST_F(WebRequestTest, TruncatedBodyIsANetworkErrorAndNeverCompletes) {
  http.Get("/cut", [](const HttpRequest&, HttpResponse& res) {
    // Announces 1000 bytes so the client can tell that the 500 it gets are not all.
    res.length = 1000;
    res.stream = [](const auto& write) {
      write(std::string(500, 'a').data(), 500);
      return false;  // the connection drops after 500 of 1000 bytes
    };
  });
  http.Start();
  auto r = WebRequest::Get(http.Url("/cut"));
  auto handler = std::make_shared<RecordingHandler>();
  r->SetDownloadHandler(handler);
  ASSERT_TRUE(Run(r));
  EXPECT_EQ(r->result(), Result::ConnectionError);
  // Part of libcurl's message about the bytes still missing when the connection closed.
  EXPECT_THAT(r->error(), HasSubstr("remaining"));
  // The head arrived before the cut, so the status stays readable although the request failed.
  EXPECT_EQ(r->responseCode(), 200);
  EXPECT_EQ(handler->events.front(), "length 1000");
  EXPECT_EQ(std::count(handler->events.begin(), handler->events.end(), "complete"), 0);
  // What did arrive is still delivered; only the completion is withheld. A handler therefore has
  // to treat CompleteContent as the sole sign of a whole body.
  EXPECT_EQ(handler->body, std::string(500, 'a'));
}

TEST_F(WebRequestTest, AbortEndsAtOnceAndCompletesTheOperationOnce) {
  Gate& gate = http.NewGate();
  http.Get("/stall", [&](const HttpRequest&, HttpResponse& res) {
    gate.Hold();
    res.SetContent("late", "text/plain");
  });
  http.Start();
  auto r = WebRequest::Get(http.Url("/stall"));
  op = r->SendWebRequest();
  int completions = 0;
  op->AddCompleted([&](host::AsyncOperation&) { ++completions; });
  // Makes sure the request has reached the server, so the abort hits a transfer in flight and not
  // one still being set up.
  ASSERT_TRUE(gate.WaitUntilHeld());
  engine.StepFrames(3);
  EXPECT_FALSE(r->isDone());

  // No frame is stepped between this call and the checks: the abort must end the request and run
  // the completion callback before it returns.
  r->Abort();
  EXPECT_TRUE(r->isDone());
  EXPECT_TRUE(op->isDone());
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(r->result(), Result::ConnectionError);
  EXPECT_EQ(r->error(), "Request aborted");

  // Lets the late reply go out. Neither it nor the second Abort may run the callback again or
  // change the stored outcome.
  gate.Open();
  engine.StepFrames(3);
  r->Abort();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(r->error(), "Request aborted");
  EXPECT_EQ(r->downloadHandler()->text(), "");
}

TEST_F(WebRequestTest, TimeOutIsMeasuredOnTheEngineClock) {
  Gate& gate = http.NewGate();
  http.Get("/AtuditMode.txt", [&](const HttpRequest&, HttpResponse& res) {
    gate.Hold();
    res.SetContent("x|IOS", "text/plain");
  });
  http.Start();
  auto r = WebRequest::Get(http.Url("/AtuditMode.txt"));
  r->SetTimeout(2);
  op = r->SendWebRequest();  // engine time 0
  // With the reply held, only the timeout can end this request.
  ASSERT_TRUE(gate.WaitUntilHeld());
  // 59 frames of 1/30 s make about 1.97 s, just short of the limit of 2 s; the next frame reaches
  // it.
  engine.StepFrames(59);  // 59/30 s: no real waiting at all
  EXPECT_FALSE(r->isDone());
  engine.Step();  // 2 s
  EXPECT_TRUE(r->isDone());
  EXPECT_TRUE(op->isDone());
  EXPECT_EQ(r->result(), Result::ConnectionError);
  EXPECT_EQ(r->error(), "Request timeout");
}

TEST_F(WebRequestTest, NoTimeOutWaitsForTheServer) {
  Gate& gate = http.NewGate();
  http.Get("/slow", [&](const HttpRequest&, HttpResponse& res) {
    gate.Hold();
    res.SetContent("done", "text/plain");
  });
  http.Start();
  auto r = WebRequest::Get(http.Url("/slow"));
  op = r->SendWebRequest();
  ASSERT_TRUE(gate.WaitUntilHeld());
  // Each frame now counts as a minute, so ten frames cover 600 s of engine time without real
  // waiting.
  clock.SetFrameDelta(60.0);
  engine.StepFrames(10);  // ten minutes of engine time
  // No timeout was set, so engine time alone must not end the request.
  EXPECT_FALSE(r->isDone());
  gate.Open();
  ASSERT_TRUE(Run(r));
  EXPECT_EQ(r->downloadHandler()->text(), "done");
}

// Checks every byte against the pattern as it streams by.
class PatternChecker : public host::DownloadHandlerScript {
 public:
  bool ReceiveData(const uint8_t* data, size_t length) override {
    // received is the body offset of data[0], so it may only advance after the loop. A lost or
    // repeated block shifts everything after it and shows up as mismatches.
    for (size_t i = 0; i < length; ++i)
      if (data[i] != PatternByte(received + i)) ++mismatches;
    received += length;
    return true;
  }
  void CompleteContent() override { completed = true; }
  uint64_t received = 0;
  uint64_t mismatches = 0;
  bool completed = false;
};

TEST_F(WebRequestTest, LargeBodyThroughASlowConsumerStaysWithinTheBufferBound) {
  // Static constants, so the stream lambda can use them without capturing anything.
  static constexpr size_t kSize = 32u << 20;
  static constexpr size_t kChunk = 256u << 10;
  http.Get("/apk", [&](const HttpRequest&, HttpResponse& res) {
    res.length = kSize;
    res.stream = [](const auto& write) {
      // Builds 128 chunks of 256 KiB one at a time, each from its own offset in the pattern, so
      // the server never holds the whole 32 MiB.
      for (size_t at = 0; at < kSize; at += kChunk) {
        std::string chunk = Pattern(kChunk, at);
        if (!write(chunk.data(), chunk.size())) return false;
      }
      return true;
    };
  });
  http.Start();
  auto r = WebRequest::Get(http.Url("/apk"));
  auto handler = std::make_shared<PatternChecker>();
  r->SetDownloadHandler(handler);
  // The rest of the test relies on this default: the body is eight times the limit.
  ASSERT_EQ(r->bufferLimit(), 4u << 20);
  op = r->SendWebRequest();
  // Steps a frame only when the worker has paused or holds the rest of the body, which makes the
  // consumer slow regardless of machine speed.
  ASSERT_TRUE(host::testing_support::DrainOnlyWhenFull(engine, *r, kSize));

  EXPECT_EQ(r->result(), Result::Success);
  EXPECT_TRUE(handler->completed);
  EXPECT_EQ(handler->received, kSize);
  EXPECT_EQ(handler->mismatches, 0u);
  const auto stats = r->bufferStats();
  EXPECT_EQ(stats.limit, 4u << 20);
  // Together with the next check: the buffer never grows past its limit, yet it is filled to more
  // than three quarters of it.
  EXPECT_LE(stats.highWater, 4u << 20);
  EXPECT_GT(stats.highWater, 3u << 20);
  // The body fills the buffer 32 / 4 = 8 times, and the last fill may end the body without a
  // pause, which leaves at least seven.
  EXPECT_GE(stats.pauses, 7);  // about once per 4 MiB
}

// SHA-256 in lower-case hex, for the digest the transfer thread takes.
std::string WebRequestTestSha256(const std::string& bytes) {
  // Sized for the largest digest OpenSSL produces; n then tells how many bytes are in use, 32 for
  // SHA-256.
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < n; ++i) {
    static const char* kHex = "0123456789abcdef";
    // High half first, so the byte 0xBA becomes "ba".
    hex += kHex[md[i] >> 4];
    hex += kHex[md[i] & 15];
  }
  return hex;
}

TEST_F(WebRequestTest, BodyDigestCoversEveryByteOnceEvenWhenTheBufferFillsAndNothingElse) {
  // A body bigger than the buffer: blocks refused while it is full come
  // again and must not be digested twice.
  const std::string body = Pattern(3u << 20);
  ServeInBlocks("/big", body);
  http.Get("/small", [](const HttpRequest&, HttpResponse& res) { res.SetContent("abc", "text/plain"); });
  http.Start();

  auto r = WebRequest::Get(http.Url("/big"));
  auto handler = std::make_shared<RecordingHandler>();
  r->SetDownloadHandler(handler);
  // The body is twelve times this limit, so the buffer is bound to fill.
  r->SetBufferLimit(256u << 10);
  r->SetBodyDigest(true);
  // Asking for a digest does not produce one: it stays empty until the body has been received.
  EXPECT_EQ(r->bodySha256(), std::nullopt);
  op = r->SendWebRequest();
  ASSERT_TRUE(host::testing_support::DrainOnlyWhenFull(engine, *r, body.size()));
  ASSERT_EQ(r->result(), Result::Success);
  // Shows that the worker really did pause; without that the test would not cover refused blocks
  // coming again.
  EXPECT_GE(r->bufferStats().pauses, 1);
  EXPECT_TRUE(handler->body == body);
  EXPECT_EQ(r->bodySha256(), WebRequestTestSha256(body));

  // Buffered in memory, and a known small answer.
  auto small = WebRequest::Get(http.Url("/small"));
  small->SetBodyDigest(true);
  // Emptied so that Run sends the next request.
  op = nullptr;
  ASSERT_TRUE(Run(small));
  // The published SHA-256 of "abc", which checks the result without relying on the helper above.
  EXPECT_EQ(small->bodySha256(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // Without asking, and for a failed request: none.
  auto plain = WebRequest::Get(http.Url("/small"));
  op = nullptr;
  ASSERT_TRUE(Run(plain));
  EXPECT_EQ(plain->bodySha256(), std::nullopt);
  // No such route, so the server answers 404 with a short text body; that body must not get a
  // digest.
  auto missing = WebRequest::Get(http.Url("/nothing"));
  missing->SetBodyDigest(true);
  op = nullptr;
  ASSERT_TRUE(Run(missing));
  EXPECT_TRUE(missing->isHttpError());
  EXPECT_EQ(missing->bodySha256(), std::nullopt);
  // Asking once sent is a configuration change like any other.
  EXPECT_THROW(missing->SetBodyDigest(false), std::logic_error);
}

TEST_F(WebRequestTest, BytesMoveBetweenFramesNotPerFrame) {
  // 2 MiB stays below the default buffer limit of 4 MiB, so the worker can fetch it all without
  // any frame emptying the buffer.
  const std::string body = Pattern(2u << 20);
  http.Get("/b", [&](const HttpRequest&, HttpResponse& res) { res.SetContent(body, "application/octet-stream"); });
  http.Start();
  auto r = WebRequest::Get(http.Url("/b"));
  op = r->SendWebRequest();
  // No frame runs: the worker still fetches the whole body.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The loop waits in real time and steps no frame. The deadline makes a stuck transfer fail at
  // the assertion below, not hang.
  while (r->bufferStats().highWater < body.size() && std::chrono::steady_clock::now() < until)
    host::WebRequestPump::Of(engine).WaitForActivity(0.01);
  ASSERT_EQ(r->bufferStats().highWater, body.size());
  // One frame hands it all over (the end may trail the last block by one).
  StepFramesUntil(
      engine, [&] { return r->isDone(); }, 200);
  EXPECT_EQ(r->result(), Result::Success);
  EXPECT_TRUE(r->downloadHandler()->text() == body);
  // Frames are counted from the engine's start, so this bounds the whole delivery at two frames,
  // however many blocks the body came in.
  EXPECT_LE(host::Time::frameCount(), 2);
}

TEST_F(WebRequestTest, SequentialRequestsReuseTheConnection) {
  std::vector<int> ports;
  http.Get("/k", [&](const HttpRequest& req, HttpResponse& res) {
    // The client's port identifies the TCP connection: a new connection would normally come from
    // another port.
    ports.push_back(req.remotePort);
    res.SetContent("k", "text/plain");
  });
  http.Start();
  // Each request ends before the next is sent, so the connection is idle and free to be used
  // again.
  for (int i = 0; i < 3; ++i) {
    auto r = WebRequest::Get(http.Url("/k"));
    op.reset();
    ASSERT_TRUE(Run(r));
    ASSERT_EQ(r->result(), Result::Success);
  }
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0], ports[1]);
  EXPECT_EQ(ports[1], ports[2]);
}

TEST_F(WebRequestTest, RedirectsAreFollowedAndTheFinalHeadCounts) {
  http.Get("/old", [](const HttpRequest&, HttpResponse& res) {
    res.status = 302;
    res.SetHeader("Location", "/new");
    res.SetContent("moved", "text/plain");  // never reaches the handler
    res.SetHeader("X-Hop", "old");
  });
  http.Get("/new", [](const HttpRequest&, HttpResponse& res) { res.SetContent("new body", "text/plain"); });
  http.Start();
  // With the default settings the redirect is followed and only the second reply is visible.
  auto followed = WebRequest::Get(http.Url("/old"));
  auto handler = std::make_shared<RecordingHandler>();
  followed->SetDownloadHandler(handler);
  ASSERT_TRUE(Run(followed));
  EXPECT_EQ(followed->responseCode(), 200);
  // The headers of the first reply must not leak into the final head.
  EXPECT_EQ(followed->GetResponseHeader("X-Hop"), std::nullopt);
  // The length 8 is that of "new body"; the redirect's own body of 5 bytes leaves no event.
  EXPECT_EQ(handler->events, (std::vector<std::string>{"length 8", "data", "complete"}));
  EXPECT_EQ(handler->body, "new body");

  auto kept = WebRequest::Get(http.Url("/old"));
  // With a limit of 0 the redirect itself is the answer: a success with status 302, its own
  // headers and its own body.
  kept->SetRedirectLimit(0);
  op.reset();
  ASSERT_TRUE(Run(kept));
  EXPECT_EQ(kept->result(), Result::Success);
  EXPECT_EQ(kept->responseCode(), 302);
  EXPECT_EQ(kept->GetResponseHeader("Location"), "/new");
  EXPECT_EQ(kept->downloadHandler()->text(), "moved");
}

// Whatever libcurl follows, the head a caller sees belongs to the body it
// gets: its Content-Length counts that body and its own headers come along.
TEST_F(WebRequestTest, TheHeadPublishedIsThatOfTheDeliveredBody) {
  for (int status : {300, 301, 302, 303, 305, 306, 307, 308}) {
    http.Get("/from" + std::to_string(status), [status](const HttpRequest&, HttpResponse& res) {
      res.status = status;
      res.SetHeader("Location", "/to");
      res.SetHeader("X-Hop", "redirect");
      // 30 bytes against the 5 of "final", so a Content-Length taken from the wrong reply cannot
      // match by chance.
      res.SetContent("the redirect's own longer body", "text/plain");
    });
  }
  http.Get("/to", [](const HttpRequest&, HttpResponse& res) {
    res.SetHeader("X-Hop", "final");
    res.SetContent("final", "text/plain");
  });
  http.Start();
  for (int status : {300, 301, 302, 303, 305, 306, 307, 308}) {
    SCOPED_TRACE(status);
    auto r = WebRequest::Get(http.Url("/from" + std::to_string(status)));
    op.reset();
    ASSERT_TRUE(Run(r));
    // The test does not fix which statuses are followed. The body received tells which reply was
    // delivered, and the length, header and status must all come from that same reply.
    const std::string body = r->downloadHandler()->text();
    EXPECT_EQ(r->GetResponseHeader("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(r->GetResponseHeader("X-Hop"), body == "final" ? "final" : "redirect");
    EXPECT_EQ(r->responseCode(), body == "final" ? 200 : status);
  }
}

// A buffered body stops at its limit with a clear error, announced or not.
TEST_F(WebRequestTest, BufferedBodyLimitEndsTheRequestWithAClearError) {
  // Static: the server may still be writing the last refused body when the
  // test body returns.
  static const std::string body(3000, 'b');
  http.Get("/sized", [&](const HttpRequest&, HttpResponse& res) { res.SetContent(body, "text/plain"); });
  http.Get("/chunked", [&](const HttpRequest&, HttpResponse& res) {
    // Chunked replies carry no length, so the limit can only be noticed while the bytes add up.
    res.framing = HttpResponse::Framing::Chunked;
    res.stream = [&](const auto& write) {
      // Thirty chunks of 100 bytes make the 3000.
      for (size_t at = 0; at < body.size(); at += 100)
        if (!write(body.data() + at, 100)) return false;
      return true;
    };
  });
  http.Start();
  EXPECT_EQ(host::DownloadHandlerBuffer::defaultBodyLimit(), 256u << 20);
  struct Case {
    const char* path;
    uint64_t limit;
    bool fits;
  };
  // A body of exactly the limit fits, and one byte over fails: 3000 against 3000 and against 2999.
  // The sized route announces too much up front, while the chunked one goes over on the way.
  const Case cases[] = {{"/sized", 1000, false}, {"/chunked", 1000, false}, {"/sized", 3000, true},
                        {"/chunked", 3000, true}, {"/chunked", 2999, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.limit));
    auto r = WebRequest::Get(http.Url(c.path));
    auto buffer = std::make_shared<host::DownloadHandlerBuffer>(c.limit);
    r->SetDownloadHandler(buffer);
    op.reset();
    ASSERT_TRUE(Run(r));
    if (c.fits) {
      EXPECT_EQ(r->result(), Result::Success);
      EXPECT_EQ(buffer->data().size(), body.size());
    } else {
      EXPECT_EQ(r->result(), Result::DataProcessingError);
      EXPECT_EQ(r->error(), "Download body exceeds the limit of " + std::to_string(c.limit) + " bytes");
      // Some bytes may have been kept before the failure, but never more than the limit.
      EXPECT_LE(buffer->data().size(), c.limit);
    }
  }
  // The process-wide default applies to the buffers Get makes.
  host::DownloadHandlerBuffer::SetDefaultBodyLimit(100);
  auto r = WebRequest::Get(http.Url("/chunked"));
  // Zero restores the built-in default. The setting is shared by the process, so leaving 100 in
  // place would break later tests.
  host::DownloadHandlerBuffer::SetDefaultBodyLimit(0);
  EXPECT_EQ(host::DownloadHandlerBuffer::defaultBodyLimit(), 256u << 20);
  op.reset();
  ASSERT_TRUE(Run(r));
  EXPECT_EQ(r->error(), "Download body exceeds the limit of 100 bytes");
}

// Refuses data that comes before a length, as a resumable file download
// must (it cannot place bytes it cannot count).
class NeedsLength : public host::DownloadHandlerScript {
 public:
  void ReceiveContentLength(uint64_t) override { haveLength = true; }
  // Returning false refuses the block and ends the request.
  bool ReceiveData(const uint8_t*, size_t) override { return haveLength; }
  void CompleteContent() override { completed = true; }
  bool haveLength = false;
  bool completed = false;
};

TEST_F(WebRequestTest, HandlerRefusingDataStopsWithADataProcessingError) {
  http.Get("/chunked", [](const HttpRequest&, HttpResponse& res) {
    res.framing = HttpResponse::Framing::Chunked;
    // Without a stream the server sends the body as one chunk, and with chunked framing it
    // announces no length.
    res.body = std::string(3000, 'c');
  });
  http.Start();
  auto r = WebRequest::Get(http.Url("/chunked"));
  auto handler = std::make_shared<NeedsLength>();
  r->SetDownloadHandler(handler);
  ASSERT_TRUE(Run(r));
  EXPECT_EQ(r->result(), Result::DataProcessingError);
  // A refusal by the handler counts under the network error flag too, although the connection
  // worked.
  EXPECT_TRUE(r->isNetworkError());
  EXPECT_FALSE(r->isHttpError());
  EXPECT_EQ(r->error(), "Download handler refused the data");
  EXPECT_FALSE(handler->haveLength);
  // A refused body must not be completed, but the send operation still has to end, or whoever
  // waits on it would wait for good.
  EXPECT_FALSE(handler->completed);
  EXPECT_TRUE(op->isDone());
}

class ThrowingHandler : public host::DownloadHandlerScript {
 public:
  // Throws on the first block, from within the delivery of data.
  bool ReceiveData(const uint8_t*, size_t) override { throw std::runtime_error("disk full"); }
};

TEST_F(WebRequestTest, HandlerThrowingEndsItsRequestOnlyAndIsLogged) {
  http.Get("/a", [](const HttpRequest&, HttpResponse& res) { res.SetContent("aaaa", "text/plain"); });
  http.Start();
  // Collects messages of the exception type, so the test can check that the failure was reported
  // exactly once.
  host::testing_support::LogCapture exceptions(host::LogType::Exception);
  auto failing = WebRequest::Get(http.Url("/a"));
  failing->SetDownloadHandler(std::make_shared<ThrowingHandler>());
  auto fine = WebRequest::Get(http.Url("/a"));
  // Both requests are in flight together, so one handler's exception could disturb the other's
  // delivery if it were not contained.
  failing->SendWebRequest();
  fine->SendWebRequest();
  ASSERT_TRUE(StepFramesUntil(engine, [&] { return failing->isDone() && fine->isDone(); }));
  EXPECT_EQ(failing->result(), Result::DataProcessingError);
  EXPECT_EQ(failing->error(), "Download handler failed");
  EXPECT_EQ(fine->result(), Result::Success);
  ASSERT_EQ(exceptions.messages.size(), 1u);
  // The request's own error is a general text; the exception's message appears in the log.
  EXPECT_THAT(exceptions.messages[0], HasSubstr("disk full"));
}

TEST_F(WebRequestTest, ConfigurationIsFixedOnceSent) {
  http.Get("/c", [](const HttpRequest&, HttpResponse& res) { res.SetContent("c", "text/plain"); });
  http.Start();
  auto r = WebRequest::Get(http.Url("/c"));
  // A line break in a value would start a new header line on the wire, so it has to be refused
  // when set.
  EXPECT_THROW(r->SetRequestHeader("X-Evil", "a\r\nInjected: 1"), std::invalid_argument);
  EXPECT_THROW(r->SetRequestHeader("Bad\nName", "v"), std::invalid_argument);
  r->SetRequestHeader("X-Client", "one");
  // Same name in another case: this replaces the earlier value and adds no second header.
  r->SetRequestHeader("x-client", "two");
  EXPECT_EQ(r->GetRequestHeader("X-CLIENT"), "two");
  op = r->SendWebRequest();
  // A request object is good for one send. From here on, each attempt to change it throws too.
  EXPECT_THROW(r->SendWebRequest(), std::logic_error);
  EXPECT_THROW(r->SetRequestHeader("X-Late", "v"), std::logic_error);
  EXPECT_THROW(r->SetTimeout(3), std::logic_error);
  EXPECT_THROW(r->SetDownloadHandler(nullptr), std::logic_error);
  ASSERT_TRUE(Run(r));
  // After the end this only drops the handler; the result stays readable.
  r->Dispose();
  EXPECT_EQ(r->downloadHandler(), nullptr);
  EXPECT_EQ(r->result(), Result::Success);
}

TEST_F(WebRequestTest, DisposeOfARunningRequestAbortsIt) {
  Gate& gate = http.NewGate();
  http.Get("/d", [&](const HttpRequest&, HttpResponse& res) {
    gate.Hold();
    res.SetContent("d", "text/plain");
  });
  http.Start();
  auto r = WebRequest::Get(http.Url("/d"));
  op = r->SendWebRequest();
  ASSERT_TRUE(gate.WaitUntilHeld());
  // While the request runs this acts like Abort as well: the operation is done on return, with no
  // frame in between.
  r->Dispose();
  EXPECT_TRUE(op->isDone());
  EXPECT_EQ(r->error(), "Request aborted");
  EXPECT_EQ(r->downloadHandler(), nullptr);
  EXPECT_THROW(r->SendWebRequest(), std::logic_error);
  // Releases the server's handler, then steps frames so that a late reply can reach the client,
  // which must cope with a request already disposed of.
  gate.Open();
  engine.StepFrames(2);
}

// The send operation holds its request while it is in flight: a caller that
// keeps only the operation (a routine's `co_yield`) still hears the end.
TEST_F(WebRequestTest, TheSendOperationKeepsItsRequestAliveWhileInFlight) {
  Gate& gate = http.NewGate();
  http.Get("/q", [&](const HttpRequest&, HttpResponse& res) {
    gate.Hold();
    res.SetContent("q", "text/plain");
  });
  http.Start();
  int completions = 0;
  std::string seen;
  // Watches the request's lifetime without prolonging it.
  std::weak_ptr<WebRequest> weak;
  {
    auto r = WebRequest::Get(http.Url("/q"));
    weak = r;
    op = r->SendWebRequest();
    op->AddCompleted([&](host::AsyncOperation& done) {
      ++completions;
      // Still set while the callback runs, so a caller that kept only the operation can read the
      // result here. It is released only afterwards.
      auto request = static_cast<host::WebRequestAsyncOperation&>(done).webRequest();
      if (request) seen = request->downloadHandler()->text();
    });
    // Waits inside the scope, so the request is known to be on its way when the last outside
    // pointer goes.
    ASSERT_TRUE(gate.WaitUntilHeld());
  }
  EXPECT_NE(op->webRequest(), nullptr);
  gate.Open();
  ASSERT_TRUE(StepFramesUntil(engine, [&] { return op->isDone(); }));
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(seen, "q");
  // Ended: the operation lets go, and nothing else held the request.
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(op->webRequest(), nullptr);
  EXPECT_EQ(host::WebRequestPump::Of(engine).activeCount(), 0u);

  // Sent and forgotten: it runs to its end and is freed then.
  {
    // The gate was opened above and stays open, so this reply is not held back.
    auto r = WebRequest::Get(http.Url("/q"));
    weak = r;
    r->SendWebRequest();
  }
  EXPECT_FALSE(weak.expired());
  // Expiry is the only sign left to wait for, since nobody holds the request or its operation.
  ASSERT_TRUE(StepFramesUntil(engine, [&] { return weak.expired(); }));
}

TEST_F(WebRequestTest, RoutineYieldingOnlyTheSendOperationResumes) {
  http.Get("/r", [](const HttpRequest&, HttpResponse& res) { res.SetContent("r", "text/plain"); });
  http.Start();
  auto go = host::GameObject::Create("runner");
  auto* runner = go->AddComponent<NetRoutineRunner>();
  bool resumed = false;
  auto routine = [](std::string url, bool& resumed) -> host::Routine {
    // Only the operation outlives this statement.
    auto send = WebRequest::Get(url)->SendWebRequest();
    co_yield send;
    resumed = true;
  };
  auto c = runner->StartCoroutine(routine(http.Url("/r"), resumed));
  ASSERT_TRUE(StepFramesUntil(engine, [&] { return resumed; }));
  // The routine has run to its end and is no longer registered with the engine.
  EXPECT_FALSE(engine.routines().IsRunning(c));
}

// Abort and Dispose remain the ways to cancel a request.
TEST_F(WebRequestTest, AbortEndsARequestNobodyElseHolds) {
  Gate& gate = http.NewGate();
  http.Get("/a", [&](const HttpRequest&, HttpResponse& res) {
    gate.Hold();
    res.SetContent("a", "text/plain");
  });
  http.Start();
  int completions = 0;
  // The pointer from Get is gone at the end of this statement; after that the request is reachable
  // only through op.
  op = WebRequest::Get(http.Url("/a"))->SendWebRequest();
  op->AddCompleted([&](host::AsyncOperation&) { ++completions; });
  ASSERT_TRUE(gate.WaitUntilHeld());
  op->webRequest()->Abort();
  EXPECT_TRUE(op->isDone());
  EXPECT_EQ(completions, 1);
  // Once ended, the operation releases its request, on the abort path as on the normal one.
  EXPECT_EQ(op->webRequest(), nullptr);
  gate.Open();
  engine.StepFrames(2);
  EXPECT_EQ(host::WebRequestPump::Of(engine).activeCount(), 0u);
}

// Builds its own engine in an inner scope, because the fixture's would live until after the
// checks.
TEST(WebRequestPumpTest, RequestsOutlivingTheEngineEndAsAborted) {
  TestServer http;
  Gate& gate = http.NewGate();
  http.Get("/e", [&](const HttpRequest&, HttpResponse& res) {
    gate.Hold();
    res.SetContent("e", "text/plain");
  });
  http.Start();
  std::shared_ptr<WebRequest> r;
  int completions = 0;
  {
    host::ManualClock clock;
    host::Engine engine(clock);
    r = WebRequest::Get(http.Url("/e"));
    r->SendWebRequest()->AddCompleted([&](host::AsyncOperation&) { ++completions; });
    // Leaving the scope destroys the engine while the reply is still held, so the request cannot
    // have ended normally.
    ASSERT_TRUE(gate.WaitUntilHeld());
  }
  EXPECT_TRUE(r->isDone());
  EXPECT_EQ(r->result(), Result::ConnectionError);
  EXPECT_EQ(r->error(), "Request aborted");
  // The request is marked as ended, but the completion callback must not run while the engine is
  // being torn down.
  EXPECT_EQ(completions, 0);
  gate.Open();
}

TEST(WebRequestPumpTest, WaitForActivityWakesOnNewsAndOtherwiseWaitsItsTime) {
  TestServer http;
  Gate& gate = http.NewGate();
  http.Get("/w", [&](const HttpRequest&, HttpResponse& res) {
    gate.Hold();
    res.SetContent("w", "text/plain");
  });
  http.Start();
  host::ManualClock clock;
  host::Engine engine(clock);
  auto& pump = host::WebRequestPump::Of(engine);
  engine.Step();

  auto t0 = std::chrono::steady_clock::now();
  // Nothing has been sent, so the wait runs out and returns false. The check below allows 5 ms
  // less than the 50 ms asked for.
  EXPECT_FALSE(pump.WaitForActivity(0.05));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(45));

  auto r = WebRequest::Get(http.Url("/w"));
  r->SendWebRequest();
  ASSERT_TRUE(gate.WaitUntilHeld());
  // Without this, earlier news could satisfy the wait below before the reply arrives.
  engine.Step();  // takes whatever came so far
  gate.Open();
  t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(pump.WaitForActivity(30));
  // Well below the 30 s allowed, so the wait ended because of the reply and not by running out.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
  ASSERT_TRUE(StepFramesUntil(engine, [&] { return r->isDone(); }));
  EXPECT_EQ(r->downloadHandler()->text(), "w");
}

TEST(WebRequestPumpTest, IdleWaiterPacesARealClockEngineOnTheNetwork) {
  TestServer http;
  Gate& gate = http.NewGate();
  http.Get("/i", [&](const HttpRequest&, HttpResponse& res) {
    gate.Hold();
    res.SetContent("i", "text/plain");
  });
  http.Start();
  host::RealClock clock;
  host::Engine engine(clock);
  engine.SetTargetFrameRate(1);  // a whole second per frame unless the network wakes it
  // Hands the frame pacing wait to the pump, so network news can cut it short.
  host::WebRequestPump::Of(engine).InstallIdleWaiter();
  auto r = WebRequest::Get(http.Url("/i"));
  r->SendWebRequest();
  ASSERT_TRUE(gate.WaitUntilHeld());
  // Opens the gate from another thread, since this one is inside engine.Step at that time.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate.Open();
  });
  auto t0 = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration tookUntilDone{};
  engine.AddHook(host::FramePhase::EndOfFrame, [&] {
    // A zero duration means not yet recorded, so only the first frame that ends with the request
    // done is kept.
    if (r->isDone() && tookUntilDone == std::chrono::steady_clock::duration{})
      tookUntilDone = std::chrono::steady_clock::now() - t0;
  });
  for (int i = 0; i < 10 && !r->isDone(); ++i) engine.Step();
  // Comes before any check that could leave the test: destroying a thread that was not joined
  // would terminate the process.
  opener.join();
  // Needed for the time check too: had the request never ended, the duration would still be zero
  // and would pass.
  EXPECT_EQ(r->result(), Result::Success);
  // The frame's pacing wait ended when the answer came, not after a second.
  EXPECT_LT(tookUntilDone, std::chrono::milliseconds(900));
}

TEST(ResponseHeadLinesTest, StatusLinesStartOverHeadersAreTrimmedAndFoldedAndLongStatusesAreNone) {
  host::ResponseHead head;
  using host::HeadLine;
  // A line that starts with a blank continues the previous header; with none before it there is
  // nothing to extend.
  EXPECT_EQ(host::ReadHeadLine(head, " folded before any header\r\n"), HeadLine::Ignored);
  // An interim reply is read like any other head; the next status line then replaces its status.
  EXPECT_EQ(host::ReadHeadLine(head, "HTTP/1.1 100 Continue\r\n"), HeadLine::Status);
  EXPECT_EQ(head.status, 100);
  EXPECT_EQ(host::ReadHeadLine(head, "\r\n"), HeadLine::End);
  EXPECT_EQ(host::ReadHeadLine(head, "HTTP/1.1 206 Partial Content\r\n"), HeadLine::Status);
  // Blanks before the colon, and around the value, are dropped.
  EXPECT_EQ(host::ReadHeadLine(head, "Content-Range :\t bytes 0-9/10 \r\n"), HeadLine::Header);
  EXPECT_EQ(host::ReadHeadLine(head, "X-Long: one\r\n"), HeadLine::Header);
  // A folded line joins the last header with a single space, so "one" and "two" become "one two".
  EXPECT_EQ(host::ReadHeadLine(head, "\t two \r\n"), HeadLine::Header);
  EXPECT_EQ(host::ReadHeadLine(head, "no colon here\r\n"), HeadLine::Ignored);
  EXPECT_EQ(head.status, 206);
  EXPECT_EQ(head.statusLine, "HTTP/1.1 206 Partial Content");
  using Headers = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(head.headers, (Headers{{"Content-Range", "bytes 0-9/10"}, {"X-Long", "one two"}}));

  // The code must follow the version and have at most three digits: 20 is taken as it stands,
  // while missing, non-numeric, four-digit and overflowing codes give 0. Such lines still count as
  // status lines.
  const std::pair<const char*, long> statuses[] = {
      {"HTTP/2 200", 200},
      {"HTTP/1.1 404 Not Found", 404},
      {"HTTP/1.1 20 Short", 20},
      {"HTTP/1.1", 0},
      {"HTTP/1.1 OK", 0},
      {"HTTP/1.1 2000 Four digits", 0},
      {"HTTP/1.1 99999999999999999999999 Overflowing", 0},
  };
  for (const auto& [line, status] : statuses) {
    EXPECT_EQ(host::ReadHeadLine(head, line), HeadLine::Status) << line;
    EXPECT_EQ(head.status, status) << line;
    // Each status line empties the headers gathered so far, which keeps those of an interim reply
    // or a redirect out of the final head.
    EXPECT_TRUE(head.headers.empty()) << line;
  }

  EXPECT_EQ(host::ReadContentLength("0"), 0u);
  EXPECT_EQ(host::ReadContentLength("000123"), 123u);
  // Nineteen digits, already beyond the signed 64-bit range, so the value has to be unsigned. The
  // 20-digit number in the list below is refused, although it would still fit.
  EXPECT_EQ(host::ReadContentLength("9999999999999999999"), 9999999999999999999u);
  // Only plain decimal digits count: signs, blanks, trailing letters and an empty value give no
  // length rather than a partial number.
  for (const char* value : {"", "-1", "+1", "1 2", "12a", "0x10", "10000000000000000000"})
    EXPECT_EQ(host::ReadContentLength(value), std::nullopt) << value;
}

}  // namespace
