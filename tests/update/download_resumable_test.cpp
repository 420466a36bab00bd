// The resumable download against the development server: where each range
// starts, what ends up in the file, and how stalls, resets, missing lengths
// and servers that ignore ranges are survived. Time is the manual clock's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "download_test_support.h"
#include "hybrid/update/download/file_download_handler.h"
#include "hybrid/update/download/single_uwr_download_unit.h"

namespace {

using namespace download_test;
using hybrid::ALDownload;
using hybrid::SingleUWRDownloadUnit;

constexpr const char* kPackage = "/Apk/game.apk";

// What the callbacks of one download reported. calls stays 0 until the completion callback runs,
// which is what the tests wait for.
struct Outcome {
  int calls = 0;
  std::optional<std::string> error;
  std::vector<float> progress;
};

class ResumableDownload : public DownloadFixture {
 protected:
  void SetUp() override {
    DownloadFixture::SetUp();
    // The resume offsets in the tests follow from this length and from the local file's: a resumed
    // download asks again for the last 1024 local bytes.
    content_ = Pattern(200000);
    Put("Apk/game.apk", content_);
  }

  // Queues the package download into `local`; the test keeps the unit->
  std::shared_ptr<SingleUWRDownloadUnit> Queue(ALDownload& dl, const std::string& local, Outcome& out) {
    // The 7 passed as the last argument has to come back unchanged in each progress call; any_cast
    // throws if it arrives as another type.
    dl.DownLoadByWebRequest(
        Url(kPackage), local, [&out](float p, const std::any& param) {
          EXPECT_EQ(std::any_cast<int>(param), 7);
          out.progress.push_back(p);
        },
        [&out](const std::string&, const std::optional<std::string>& error, const std::any&) {
          ++out.calls;
          out.error = error;
        },
        nullptr, std::any(7));
    // The unit just queued is the last one waiting. It has to be fetched here, before an Update
    // can take it off the waiting list.
    return std::static_pointer_cast<SingleUWRDownloadUnit>(dl.Waiting().back());
  }

  std::string content_;
};

TEST_F(ResumableDownload, PartialFileResumesFromItsLengthLess1024) {
  Serve();
  const std::string local = LocalPath("game.apk");
  // 5000 local bytes less the 1024 fetched again gives the range start 3976.
  WriteAll(local, content_.substr(0, 5000));
  ALDownload dl;
  Outcome out;
  auto unit = Queue(dl, local, out);
  ASSERT_TRUE(FramesUntil(dl, [&] { return out.calls > 0; }));

  EXPECT_EQ(RangesOf(kPackage), std::vector<std::string>{"bytes=3976-"});
  EXPECT_EQ(out.error, std::nullopt);
  EXPECT_EQ(ReadAll(local), content_);
  // The counter is a position in the file, not the number of bytes received: 196024 bytes came
  // over the network, yet it ends at 200000.
  EXPECT_EQ(unit->m_nWriteFile, 200000);
  for (std::size_t i = 1; i < out.progress.size(); ++i) EXPECT_LE(out.progress[i - 1], out.progress[i]);
  for (float p : out.progress) EXPECT_LE(p, 1.0f);
  EXPECT_EQ(dl.HandlingCount(), 0u);
}

TEST_F(ResumableDownload, LocalCopyOfAnotherContentStartsAgainFromZero) {
  struct Case {
    const char* name;
    std::string local;
  };
  // The 1024 bytes fetched again are compared with the local ones. The first case differs in the
  // whole overlap, 3976 to 4999, the second just in its last byte, and the third has the full
  // length, so that its overlap begins at 198976.
  const std::vector<Case> cases{
      {"last 1024 bytes differ", content_.substr(0, 3976) + Garbage(1024)},
      {"one byte differs in the overlap", content_.substr(0, 4999) + "\x01"},
      {"another file of the same length", Garbage(200000)},
  };
  Serve();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One server answers all the cases, so without this the ranges of earlier cases would be
    // counted too.
    server().ClearRequests();
    const std::string local = LocalPath("other.apk");
    WriteAll(local, c.local);
    host::testing_support::LogCapture warnings(host::LogType::Warning);
    ALDownload dl;
    Outcome out;
    Queue(dl, local, out);
    ASSERT_TRUE(FramesUntil(dl, [&] { return out.calls > 0; }));
    const std::string first = "bytes=" + std::to_string(c.local.size() - 1024) + "-";
    // The first request finds the difference and the second fetches the whole file. A single
    // warning is expected for the restart.
    EXPECT_EQ(RangesOf(kPackage), (std::vector<std::string>{first, "bytes=0-"}));
    EXPECT_EQ(out.error, std::nullopt);
    EXPECT_EQ(ReadAll(local), content_);
    ASSERT_EQ(warnings.messages.size(), 1u);
    EXPECT_NE(warnings.messages[0].find("differs from"), std::string::npos) << warnings.messages[0];
    EXPECT_NE(warnings.messages[0].find("downloading it again from byte 0"), std::string::npos);
  }
}

TEST_F(ResumableDownload, PartialAnswerThatIsNotTheRangeAskedForStartsAgainFromZero) {
  struct Case {
    const char* name;
    // Builds a 206 answer that does not fit the request for bytes=3976-. Wrong data at that offset
    // would damage the file, so each of these has to lead to a restart.
    std::function<std::string(const std::string& body)> reply;  // the answer to the first request
  };
  const std::vector<Case> cases{
      {"starts at byte 0",
       [](const std::string& body) {
         return ScriptedHttpServer::Reply("206 Partial Content", "Content-Range: bytes 0-199999/200000\r\n", body);
       }},
      {"ends before the end of the file",
       [](const std::string& body) {
         // 3976 to 9999 is 6024 bytes, so the header and the body agree; what is wrong is that the
         // range stops short of byte 199999.
         return ScriptedHttpServer::Reply("206 Partial Content", "Content-Range: bytes 3976-9999/200000\r\n",
                                          body.substr(3976, 6024));
       }},
      {"total disagrees with the range",
       [](const std::string& body) {
         // The body is the right one, but a range that ends at 199999 does not reach the end of a
         // file of 300000 bytes.
         return ScriptedHttpServer::Reply("206 Partial Content", "Content-Range: bytes 3976-199999/300000\r\n",
                                          body.substr(3976));
       }},
      {"length disagrees with the range",
       [](const std::string& body) {
         // The header promises 196024 bytes and the body has 100.
         return ScriptedHttpServer::Reply("206 Partial Content", "Content-Range: bytes 3976-199999/200000\r\n",
                                          body.substr(3976, 100));
       }},
      {"no Content-Range",
       [](const std::string& body) { return ScriptedHttpServer::Reply("206 Partial Content", "", body.substr(3976)); }},
      {"unreadable Content-Range",
       [](const std::string& body) {
         return ScriptedHttpServer::Reply("206 Partial Content", "Content-Range: items 3976-199999/200000\r\n",
                                          body.substr(3976));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = content_;
    ScriptedHttpServer server([&](const std::string& range, std::size_t index) {
      // Only the first answer is the bad one. Later requests get a proper range reply, so the
      // restart from byte 0 can finish.
      return index == 0 ? c.reply(body) : ScriptedHttpServer::RangeReply(range, body);
    });
    const std::string local = LocalPath("ranged.apk");
    WriteAll(local, content_.substr(0, 5000));
    host::testing_support::LogCapture warnings(host::LogType::Warning);
    ALDownload dl;
    Outcome out;
    dl.DownLoadByWebRequest(
        server.Url(kPackage), local, nullptr,
        [&out](const std::string&, const std::optional<std::string>& error, const std::any&) {
          ++out.calls;
          out.error = error;
        },
        nullptr, {});
    ASSERT_TRUE(FramesUntil(dl, [&] { return out.calls > 0; }));
    EXPECT_EQ(server.Ranges(), (std::vector<std::string>{"bytes=3976-", "bytes=0-"}));
    EXPECT_EQ(out.error, std::nullopt);
    EXPECT_EQ(ReadAll(local), content_);
    ASSERT_EQ(warnings.messages.size(), 1u);
    EXPECT_NE(warnings.messages[0].find("answered 206 with Content-Range"), std::string::npos)
        << warnings.messages[0];
  }
}

TEST_F(ResumableDownload, PartialAnswerWithAnUnknownTotalIsAccepted) {
  const std::string body = content_;
  ScriptedHttpServer server([&](const std::string&, std::size_t) {
    // HTTP allows a star where the total is not known. The start and the length can still be
    // checked, and the single range expected below shows that no restart took place.
    return ScriptedHttpServer::Reply("206 Partial Content", "Content-Range: bytes 3976-199999/*\r\n",
                                     body.substr(3976));
  });
  const std::string local = LocalPath("star.apk");
  WriteAll(local, content_.substr(0, 5000));
  ALDownload dl;
  Outcome out;
  dl.DownLoadByWebRequest(
      server.Url(kPackage), local, nullptr,
      [&out](const std::string&, const std::optional<std::string>& error, const std::any&) {
        ++out.calls;
        out.error = error;
      },
      nullptr, {});
  ASSERT_TRUE(FramesUntil(dl, [&] { return out.calls > 0; }));
  EXPECT_EQ(server.Ranges(), std::vector<std::string>{"bytes=3976-"});
  EXPECT_EQ(ReadAll(local), content_);
}

TEST_F(ResumableDownload, MissingFileStartsAtZeroInANewFolder) {
  Serve();
  // Neither the file nor its folder exists, so the download has to make the folder before it can
  // write.
  const std::string local = LocalPath("Apk/new/game.apk");
  ALDownload dl;
  Outcome out;
  Queue(dl, local, out);
  ASSERT_TRUE(FramesUntil(dl, [&] { return out.calls > 0; }));
  EXPECT_EQ(RangesOf(kPackage), std::vector<std::string>{"bytes=0-"});
  EXPECT_EQ(out.error, std::nullopt);
  EXPECT_EQ(ReadAll(local), content_);
}

TEST_F(ResumableDownload, CompleteFileFetchesItsLast1024BytesAgain) {
  Serve();
  const std::string local = LocalPath("game.apk");
  WriteAll(local, content_);
  ALDownload dl;
  Outcome out;
  auto unit = Queue(dl, local, out);
  ASSERT_TRUE(FramesUntil(dl, [&] { return out.calls > 0; }));

  // 200000 - 1024 = 198976. A complete local file is not taken as finished unasked: its last 1024
  // bytes are requested and compared, and that one request completes the download.
  EXPECT_EQ(RangesOf(kPackage), std::vector<std::string>{"bytes=198976-"});
  ASSERT_EQ(server().Requests().size(), 1u);
  EXPECT_EQ(server().Requests()[0].status, 206);
  EXPECT_EQ(server().Requests()[0].bytesSent, 1024);
  EXPECT_EQ(out.error, std::nullopt);
  EXPECT_EQ(ReadAll(local), content_);
  EXPECT_EQ(unit->m_iRepeatCount, 1);
}

TEST_F(ResumableDownload, NoContentLengthIsRefusedAndRetriedEveryHalfSecond) {
  // A chunked answer carries no Content-Length, and the download takes no data before it knows the
  // length.
  Serve().AddFault("/Apk/*:chunked=1");
  const std::string local = LocalPath("game.apk");
  ALDownload dl;
  Outcome out;
  auto unit = Queue(dl, local, out);

  // Note the frame time of every new request over four seconds.
  std::vector<double> starts;
  int seen = 0;
  while (Now() < 4.0) {
    Frame(dl, 0.01);
    // The unit's counter goes up with each request, so a change marks the frame in which a new one
    // began.
    if (unit->m_iRepeatCount != seen) {
      seen = unit->m_iRepeatCount;
      starts.push_back(Now());
    }
  }
  ASSERT_GE(starts.size(), 4u);
  // The loop begins at 2, so the gap between the first two requests is not held to the half
  // second.
  for (std::size_t i = 2; i < starts.size(); ++i)
    EXPECT_GE(starts[i] - starts[i - 1], 0.5 - 1e-6) << "request " << i;
  // Four seconds hold eight half-second gaps, which with the first request makes nine at most.
  EXPECT_LE(starts.size(), 9u);  // at most one retry per half second
  EXPECT_EQ(out.calls, 0);       // it never gives up by itself
  EXPECT_FALSE(unit->IsCompleted());
  // The file is there because it was opened for the download, but it is still empty.
  EXPECT_EQ(fs::file_size(local), 0u);  // the refused data never reached the file
  EXPECT_EQ(unit->m_nWriteFile, 0);

  // Once the server sends lengths again the same unit finishes.
  server().ClearFaults();
  ASSERT_TRUE(FramesUntil(dl, [&] { return out.calls > 0; }));
  EXPECT_EQ(out.error, std::nullopt);
  EXPECT_EQ(ReadAll(local), content_);
}

TEST_F(ResumableDownload, StallOfMoreThan30SecondsRestartsTheRangeAtTheOffset) {
  Serve().AddFault("/Apk/*:stall=50000,times=1");  // holds until released or stopped
  const std::string local = LocalPath("game.apk");
  ALDownload dl;
  Outcome out;
  auto unit = Queue(dl, local, out);
  // The server sends 50000 bytes and then goes silent, so the unit's last receive time stands
  // still from here on.
  ASSERT_TRUE(FramesUntil(dl, [&] { return unit->m_nWriteFile == 50000; }));
  const double lastData = unit->m_fRecvDataTime;
  ASSERT_GT(lastData, 0);

  // Thirty seconds without data are tolerated...
  clock.SetFrameDelta(0.25);
  while (Now() + 0.25 <= lastData + 30.0 + 1e-9) Frame(dl, 0.0005);
  // Frames of 0.25 s bring the clock to exactly 30 s after the last data, the longest silence that
  // must not cause a restart.
  EXPECT_NEAR(Now() - lastData, 30.0, 1e-9);
  EXPECT_EQ(server().CountRequests(kPackage), 1u);
  EXPECT_EQ(unit->m_iRepeatCount, 1);

  // ...more than thirty restart the range from where the data stopped.
  while (unit->m_iRepeatCount == 1 && Now() < lastData + 35) Frame(dl, 0.0005);
  // The next frame is at 30.25 s, past the limit. The upper bound of 30.5 leaves room for one
  // frame more, and the loop's own limit of 35 s ends it if no restart comes.
  EXPECT_GT(Now() - lastData, 30.0);
  EXPECT_LE(Now() - lastData, 30.5);
  clock.SetFrameDelta(1.0 / 30.0);
  ASSERT_TRUE(FramesUntil(dl, [&] { return out.calls > 0; }));
  // The second range starts at 50000 itself, without stepping back 1024 bytes: the overlap is for
  // a file found on disk, not for bytes this unit has just written.
  EXPECT_EQ(RangesOf(kPackage), (std::vector<std::string>{"bytes=0-", "bytes=50000-"}));
  EXPECT_EQ(out.error, std::nullopt);
  EXPECT_EQ(ReadAll(local), content_);
  server().ReleaseStalls();
}

TEST_F(ResumableDownload, ResetMidBodyContinuesFromTheOffset) {
  Serve().AddFault("/Apk/*:reset=30000,times=1");
  const std::string local = LocalPath("game.apk");
  ALDownload dl;
  Outcome out;
  Queue(dl, local, out);
  ASSERT_TRUE(FramesUntil(dl, [&] { return out.calls > 0; }));
  const auto ranges = RangesOf(kPackage);
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0], "bytes=0-");
  // The new range is checked against what the server really sent, and then against the number the
  // fault was set to. As after a stall, there is no overlap.
  EXPECT_EQ(ranges[1], "bytes=" + std::to_string(server().Requests()[0].bytesSent) + "-");
  EXPECT_EQ(ranges[1], "bytes=30000-");
  EXPECT_EQ(out.error, std::nullopt);
  EXPECT_EQ(ReadAll(local), content_);
}

TEST_F(ResumableDownload, ServerIgnoringTheRangeRewritesTheFileFromZero) {
  struct Case {
    const char* name;
    std::size_t localBytes;
  };
  // The first range would start at 3976 or at 298976. The longer file also has to be cut, or
  // 100000 old bytes would remain behind the 200000 of the body.
  for (const Case c : {Case{"shorter local file", 5000}, Case{"longer local file", 300000}}) {
    SCOPED_TRACE(c.name);
    RangeIgnoringServer plain(content_);
    const std::string local = LocalPath(std::string("ignored_") + std::to_string(c.localBytes) + ".apk");
    WriteAll(local, Garbage(c.localBytes));
    host::testing_support::LogCapture warnings(host::LogType::Warning);
    ALDownload dl;
    Outcome out;
    dl.DownLoadByWebRequest(
        plain.Url(kPackage), local, nullptr,
        [&out](const std::string&, const std::optional<std::string>& error, const std::any&) {
          ++out.calls;
          out.error = error;
        },
        nullptr, {});
    ASSERT_TRUE(FramesUntil(dl, [&] { return out.calls > 0; }));
    // There is one request only: the 200 answer already holds the whole body, so it is written
    // from byte 0 instead of being asked for again.
    EXPECT_EQ(plain.Ranges(), std::vector<std::string>{"bytes=" + std::to_string(c.localBytes - 1024) + "-"});
    EXPECT_EQ(out.error, std::nullopt);
    EXPECT_EQ(ReadAll(local), content_);  // never the whole body at the resume offset
    ASSERT_EQ(warnings.messages.size(), 1u);
    EXPECT_NE(warnings.messages[0].find("answered 200 to a range"), std::string::npos);
  }
}

TEST_F(ResumableDownload, LocalFileLongerThanTheRemoteStartsAgainFromZero) {
  // 3 GiB of holes: the range offset no longer fits 32 bits.
  Serve();
  const std::string local = LocalPath("game.apk");
  {
    const int fd = ::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate sets the length without writing data, so the file takes up hardly any space where
    // the file system supports holes.
    ASSERT_EQ(::ftruncate(fd, 3221225472LL), 0);
    ::close(fd);
  }
  host::testing_support::LogCapture warnings(host::LogType::Warning);
  ALDownload dl;
  Outcome out;
  Queue(dl, local, out);
  ASSERT_TRUE(FramesUntil(dl, [&] { return out.calls > 0; }));
  // 3221225472 - 1024 = 3221224448, which is above 2147483647, the largest signed 32-bit value. A
  // narrower offset would show up as a wrong range here.
  EXPECT_EQ(RangesOf(kPackage), (std::vector<std::string>{"bytes=3221224448-", "bytes=0-"}));
  // The range starts behind the end of the 200000-byte file, so the server answers 416, and the
  // unit turns to byte 0 instead of repeating the same range.
  EXPECT_EQ(server().Requests()[0].status, 416);
  EXPECT_EQ(out.error, std::nullopt);
  EXPECT_EQ(fs::file_size(local), content_.size());  // cut to the body
  EXPECT_EQ(ReadAll(local), content_);
  EXPECT_EQ(warnings.messages.size(), 1u);
}

TEST_F(ResumableDownload, ErrorCallbackAfter100000AttemptsThenWaitsForRepeat) {
  Serve();
  const std::string local = LocalPath("blocked/game.apk");
  // Opening the local file fails before a request is sent, which is why the server sees none
  // although there are 100000 attempts.
  fs::create_directories(local);  // a folder where the file should be: every start fails
  ALDownload dl;
  std::vector<std::shared_ptr<SingleUWRDownloadUnit>> errors;
  Outcome out;
  dl.DownLoadByWebRequest(
      Url(kPackage), local, nullptr,
      [&out](const std::string&, const std::optional<std::string>& error, const std::any&) {
        ++out.calls;
        out.error = error;
      },
      [&errors](const std::shared_ptr<SingleUWRDownloadUnit>& unit) { errors.push_back(unit); }, {});
  auto unit = std::static_pointer_cast<SingleUWRDownloadUnit>(dl.Waiting().back());
  host::testing_support::LogCapture warnings(host::LogType::Warning);
  engine.Step();
  // 100002 Updates have to yield 100000 attempts, so at most two of them may pass without one. The
  // loop ends as soon as the error callback has run.
  for (int i = 0; i < 100002 && errors.empty(); ++i) dl.Update();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], unit);
  // The two counters differ: m_iRepeatCount keeps the attempts made so far, while m_nRepeatCount
  // is back at 0 when the error has been reported.
  EXPECT_EQ(unit->m_iRepeatCount, 100000);
  EXPECT_EQ(unit->m_nRepeatCount, 0);
  EXPECT_NE(unit->GetError().find("cannot open"), std::string::npos);
  EXPECT_EQ(server().Requests().size(), 0u);
  ASSERT_EQ(warnings.messages.size(), 1u);
  EXPECT_NE(warnings.messages[0].find("failed 100000 times"), std::string::npos);

  // It waits, trying, until someone repeats it.
  for (int i = 0; i < 100; ++i) dl.Update();
  // A hundred more Updates add no attempt, and the completion callback has not run: reaching the
  // limit pauses the download without ending it.
  EXPECT_EQ(unit->m_iRepeatCount, 100000);
  EXPECT_TRUE(unit->m_bIsTrying);
  EXPECT_EQ(out.calls, 0);

  // Removes the empty folder that blocked the path, so that the attempt after Repeat can open the
  // file.
  fs::remove(local);
  unit->Repeat();
  ASSERT_TRUE(FramesUntil(dl, [&] { return out.calls > 0; }));
  EXPECT_EQ(out.error, std::nullopt);
  EXPECT_EQ(ReadAll(local), content_);
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(ResumableDownload, ErrorHandleKeepsTheUnitAliveAndRepeatAfterTheEndDoesNothing) {
  Serve();
  const std::string local = LocalPath("blocked2/game.apk");
  fs::create_directories(local);  // every start fails
  // The error callback stores its shared pointer here, as a dialog waiting for the user's answer
  // would.
  std::shared_ptr<SingleUWRDownloadUnit> held;
  int ended = 0;
  {
    ALDownload dl;
    dl.DownLoadByWebRequest(
        Url(kPackage), local, nullptr,
        [&ended](const std::string&, const std::optional<std::string>&, const std::any&) { ++ended; },
        [&held](const std::shared_ptr<SingleUWRDownloadUnit>& unit) { held = unit; }, {});
    host::testing_support::LogCapture warnings(host::LogType::Warning);
    engine.Step();
    for (int i = 0; i < 100002 && !held; ++i) dl.Update();
    ASSERT_TRUE(held);
    // The user has not answered yet when the scheduler goes away.
    dl.Cleanup();
    // Cleanup ends the unit and reports that once, even though the unit is paused after its error.
    EXPECT_EQ(ended, 1);
  }
  // With the folder gone a start would now succeed, so a missing file and an empty request list
  // show that Repeat really did nothing.
  fs::remove(local);
  // The answer comes late: the unit is still there and stays ended.
  held->Repeat();
  // Each frame runs with a new, empty scheduler, to give anything still pending a chance to act.
  for (int i = 0; i < 10; ++i) Frame(*std::make_unique<ALDownload>());
  EXPECT_EQ(server().Requests().size(), 0u);
  EXPECT_FALSE(fs::exists(local));
  EXPECT_EQ(ended, 1);
  // The test's pointer is the last one: neither the scheduler nor a callback still holds the unit.
  EXPECT_EQ(held.use_count(), 1);
}

TEST_F(ResumableDownload, FlushesEvery5MiBAndReportsTheWholeLength) {
  const std::string big = Pattern(6000000);
  Put("Apk/big.apk", big);
  // Holding the answer 100000 bytes before its end lets the counters be read while the download is
  // still running.
  Serve().AddFault("/Apk/big.apk:stall=5900000,times=1");
  const std::string local = LocalPath("big.apk");
  ALDownload dl;
  bool ended = false;
  dl.DownLoadByWebRequest(
      Url("/Apk/big.apk"), local, nullptr,
      [&](const std::string&, const std::optional<std::string>&, const std::any&) { ended = true; }, nullptr, {});
  auto unit = std::static_pointer_cast<SingleUWRDownloadUnit>(dl.Waiting().back());
  ASSERT_TRUE(FramesUntil(dl, [&] { return unit->m_nWriteFile == 5900000; }));
  EXPECT_EQ(unit->m_byBuffer.size(), 1048576u);
  // The bytes since the last flush are counted from 0 again after each flush. With one flush at
  // 5242880 bytes or later, at most 5900000 - 5242880 = 657120 can be left.
  EXPECT_LE(unit->m_nSaveLen, 5900000 - SingleUWRDownloadUnit::conSaveLen);  // reset once it reached 5 MiB
  // This is the full length of the body, although just 5900000 bytes have been written so far.
  EXPECT_EQ(unit->GetBytesDownloaded(), 6000000);
  EXPECT_NEAR(unit->m_fDownloadProgress, 5900000.0 / 6000000.0, 1e-6);
  EXPECT_FALSE(ended);
}

TEST(FileDownloadHandler, RefusesDataBeforeTheLengthAndCountsIn64Bits) {
  std::vector<std::uint8_t> buffer(16);
  // The handler starts as for a file resumed at 3000000000, an offset that a signed 32-bit integer
  // cannot hold.
  hybrid::FileDownloadHandler handler(3000000000LL, buffer);
  std::vector<float> progress;
  handler.dgReceiveData = [&](const std::uint8_t*, std::size_t, float p) { progress.push_back(p); };
  const std::uint8_t block[10] = {};
  // Without a length the block is refused, the offset does not move and the receiver is not
  // called, so nothing can reach the file.
  EXPECT_FALSE(handler.ReceiveData(block, 10));
  EXPECT_EQ(handler.offset, 3000000000LL);
  EXPECT_TRUE(progress.empty());

  handler.ReceiveContentLength(2000000000ULL);
  EXPECT_TRUE(handler.m_bRecvLength);
  // The length received covers only the rest of the file, so the start offset is added: 3000000000
  // + 2000000000.
  EXPECT_EQ(handler.downloadLength(), 5000000000LL);
  EXPECT_TRUE(handler.ReceiveData(block, 10));
  EXPECT_EQ(handler.offset, 3000000010LL);
  ASSERT_EQ(progress.size(), 1u);
  // Progress is measured over the whole file, not over this request: 3000000010 / 5000000000 is
  // about 0.6, although just ten bytes have arrived.
  EXPECT_NEAR(progress[0], 0.6f, 1e-6);

  // A receiver that fails refuses the block.
  handler.dgReceiveData = [](const std::uint8_t*, std::size_t, float) { throw std::runtime_error("disk full"); };
  // The receiver's exception does not leave ReceiveData; it is turned into the same false as any
  // refused block.
  EXPECT_FALSE(handler.ReceiveData(block, 10));
}

TEST(ContentRangeTest, RangesAnswerFirstLastAndTotalOrNothing) {
  struct Case {
    const char* text;
    // An unset total stands for the star of an unknown length. In rows that must not be read the
    // three values are not looked at.
    std::optional<std::int64_t> first, last, total;
    bool read;
  };
  // Numbers may have up to 18 digits, and any such number fits a signed 64-bit integer. Spaces
  // around the text are accepted, but a sign, a missing part, a reversed range or another unit
  // makes the whole text unreadable.
  const Case cases[] = {
      {"bytes 0-9/10", 0, 9, 10, true},
      {"  bytes 100-199/*  ", 100, 199, std::nullopt, true},
      {"bytes 5-5/3", 5, 5, 3, true},  // a total before the end is the caller's to refuse
      {"bytes 999999999999999999-999999999999999999/*", 999999999999999999, 999999999999999999, std::nullopt, true},
      {"bytes 1000000000000000000-1000000000000000001/*", {}, {}, {}, false},  // 19 digits
      {"bytes 9-0/10", {}, {}, {}, false},
      {"bytes -9/10", {}, {}, {}, false},
      {"bytes 0-9/", {}, {}, {}, false},
      {"bytes 0-9", {}, {}, {}, false},
      {"bytes 0/9-10", {}, {}, {}, false},
      {"bytes +0-9/10", {}, {}, {}, false},
      {"items 0-9/10", {}, {}, {}, false},
      {"", {}, {}, {}, false},
  };
  for (const Case& c : cases) {
    const auto range = hybrid::ParseContentRange(c.text);
    ASSERT_EQ(range.has_value(), c.read) << c.text;
    // A text that was rightly refused has no values to compare.
    if (!range) continue;
    EXPECT_EQ(range->first, c.first) << c.text;
    EXPECT_EQ(range->last, c.last) << c.text;
    EXPECT_EQ(range->total, c.total) << c.text;
  }
}

}  // namespace
