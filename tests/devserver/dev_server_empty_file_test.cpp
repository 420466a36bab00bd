// Empty files over real HTTP: answered at once with "Content-Length: 0" in
// every fault mode, ranges on them as HTTP has it, and no busy loop.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "devserver/dev_server.h"
#include "devserver_test_support.h"

namespace {

using namespace devserver;
using namespace devserver::testing_support;

class DevServerEmptyFile : public ServedTree {
 protected:
  void SetUp() override {
    ServedTree::SetUp();
    Put("ab_ad/Res/1.0.1/empty.txt", "");
  }
  std::string EmptyUrl() const { return Url("/ab_ad/Res/1.0.1/empty.txt"); }
};

double EmptyFileCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST_F(DevServerEmptyFile, GetAnswersAtOnceWithLengthZeroInEveryFaultMode) {
  DevServer& server = Serve();
  struct Case {
    const char* fault;  // nullptr: none
    CURLcode code;
    long status;
    bool hasLength;  // chunked answers carry none
  };
  const Case cases[] = {
      {nullptr, CURLE_OK, 200, true},
      {"*/empty.txt:stall=0,stall_for=0.05", CURLE_OK, 200, true},
      {"*/empty.txt:delay=0.05", CURLE_OK, 200, true},
      {"*/empty.txt:rate=100", CURLE_OK, 200, true},
      {"*/empty.txt:stall=5000", CURLE_OK, 200, true},  // a stall point behind the end never comes
      {"*/empty.txt:chunked=1", CURLE_OK, 200, false},
      {"*/empty.txt:fail=1,status=503", CURLE_OK, 503, true},
  };
  for (const Case& c : cases) {
    server.ClearFaults();
    if (c.fault) server.AddFault(c.fault);
    FetchOptions o;
    o.timeoutMs = 3000;
    const Fetched f = Fetch(EmptyUrl(), o);
    const std::string name = c.fault ? c.fault : "no fault";
    EXPECT_EQ(f.code, c.code) << name;
    EXPECT_EQ(f.status, c.status) << name;
    if (c.status == 200) {
      EXPECT_TRUE(f.body.empty()) << name;
      EXPECT_EQ(f.Header("content-length"), c.hasLength ? "0" : "") << name;
    }
    EXPECT_LT(f.seconds, 2.0) << name;
  }
  // A reset at byte 0 cuts the answer before its (empty) body ends.
  server.ClearFaults();
  server.AddFault("*/empty.txt:reset=0");
  server.ClearRequests();
  const Fetched reset = Fetch(EmptyUrl());
  EXPECT_LT(reset.seconds, 2.0);
  ASSERT_TRUE(Eventually([&] { return server.Requests().size() == 1; }));
  EXPECT_EQ(server.Requests()[0].bytesSent, 0);
}

TEST_F(DevServerEmptyFile, HeadAndRanges) {
  Serve();
  FetchOptions head;
  head.method = "HEAD";
  const Fetched h = Fetch(EmptyUrl(), head);
  ASSERT_EQ(h.code, CURLE_OK);
  EXPECT_EQ(h.status, 200);
  EXPECT_EQ(h.Header("content-length"), "0");

  struct Case {
    const char* range;  // without "bytes="
    long status;
    const char* contentRange;
  };
  // No byte of an empty file can be selected: a range from a position is
  // unsatisfiable, a suffix selects the whole (empty) file.
  const Case cases[] = {{"0-", 416, "bytes */0"}, {"0-99", 416, "bytes */0"}, {"-5", 200, ""}};
  for (const Case& c : cases) {
    FetchOptions o;
    o.range = c.range;
    o.timeoutMs = 3000;
    const Fetched f = Fetch(EmptyUrl(), o);
    ASSERT_EQ(f.code, CURLE_OK) << c.range;
    EXPECT_EQ(f.status, c.status) << c.range;
    EXPECT_EQ(f.Header("content-range"), c.contentRange) << c.range;
    if (c.status == 200) {
      EXPECT_EQ(f.Header("content-length"), "0") << c.range;
      EXPECT_TRUE(f.body.empty()) << c.range;
    }
  }
}

TEST_F(DevServerEmptyFile, ServingItLeavesTheServerIdle) {
  Serve();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Fetch(EmptyUrl()).code, CURLE_OK);
  // Nothing may keep spinning on the answered requests.
  const double before = EmptyFileCpuSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LT(EmptyFileCpuSeconds() - before, 0.15);
}

}  // namespace
