// The stall limit of single and multi downloads: a request that receives
// nothing for 30 seconds of engine real time is given up and retried like a
// failed one (within the five requests of a unit), while a slow body that
// keeps coming is never cut.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "download_test_support.h"
#include "hybrid/update/download/multi_download_unit.h"
#include "hybrid/update/download/single_download_unit.h"

namespace download_stall_test {

using namespace download_test;
using hybrid::ALDownload;
using hybrid::DownloadBytes;

struct Written {
  int calls = 0;
  std::optional<std::string> error;
};

class StalledDownload : public DownloadFixture {
 protected:
  void SetUp() override {
    DownloadFixture::SetUp();
    body_ = Pattern(60000);
    Put("ab_ad/Res/1.0.1.zip", body_);
    Put("ab_ad/Res/Version/1.0.1.txt", Pattern(3000, 7));
    Put("ab_ad/Res/Version/1.0.2.txt", Pattern(4000, 9));
    Serve();
  }
  void Zip(ALDownload& dl, Written& w) {
    dl.DownLoadEx(Url("/ab_ad/Res/1.0.1.zip"), LocalPath("ab_ad/1.0.1.zip"), nullptr,
                  [&w](const std::string&, const std::optional<std::string>& error, const std::any&) {
                    ++w.calls;
                    w.error = error;
                  },
                  std::any());
  }
  std::string body_;
};

TEST_F(StalledDownload, ABodyThatStopsIsAskedForAgainAfterThirtySecondsAndLandsWhole) {
  server().AddFault("/ab_ad/Res/1.0.1.zip:stall=20000,times=1");
  host::testing_support::LogCapture warnings(host::LogType::Warning);
  ALDownload dl;
  Written w;
  Zip(dl, w);
  ASSERT_TRUE(FramesUntil(dl, [&] { return server().StalledCount() == 1; }));
  const double stalledAt = Now();
  // Not before the limit.
  ASSERT_TRUE(FramesUntil(dl, [&] { return Now() - stalledAt >= 29.0; }));
  EXPECT_EQ(server().CountRequests("/ab_ad/Res/1.0.1.zip"), 1u);
  EXPECT_EQ(w.calls, 0);
  ASSERT_TRUE(FramesUntil(dl, [&] { return w.calls > 0; }));
  server().ReleaseStalls();
  EXPECT_EQ(w.error, std::nullopt);
  EXPECT_LE(Now() - stalledAt, 33.0);
  EXPECT_EQ(server().CountRequests("/ab_ad/Res/1.0.1.zip"), 2u);
  EXPECT_EQ(ReadAll(LocalPath("ab_ad/1.0.1.zip")), body_);
  EXPECT_TRUE(PartFiles(Local()).empty());
  ASSERT_EQ(warnings.messages.size(), 1u);
  EXPECT_NE(warnings.messages[0].find("the server sent nothing for 30 seconds"), std::string::npos)
      << warnings.messages[0];
}

TEST_F(StalledDownload, AServerThatNeverSendsFailsTheUnitAfterFiveRequestsAndNothingLands) {
  // Headers, then silence; every time.
  server().AddFault("/ab_ad/Res/1.0.1.zip:stall=0");
  host::testing_support::LogCapture warnings(host::LogType::Warning);
  ALDownload dl;
  Written w;
  Zip(dl, w);
  ASSERT_TRUE(FramesUntil(dl, [&] { return w.calls > 0; }, 6000));
  server().ReleaseStalls();
  EXPECT_EQ(w.error, std::optional<std::string>("the server sent nothing for 30 seconds"));
  EXPECT_EQ(server().CountRequests("/ab_ad/Res/1.0.1.zip"), 5u);
  EXPECT_NEAR(Now(), 150.0, 3.0);
  EXPECT_FALSE(fs::exists(LocalPath("ab_ad/1.0.1.zip")));
  EXPECT_TRUE(PartFiles(Local()).empty());
  EXPECT_EQ(warnings.messages.size(), 5u);
}

TEST_F(StalledDownload, ASlowBodyThatKeepsComingIsNotAStall) {
  // About 6 s of real time, which frames of 1/30 s with waits of 5 ms make
  // into well over 30 s of engine time; a stall would need 4.5 s of real
  // time without a byte, far more than the gaps of the paced body even on
  // a loaded machine.
  server().AddFault("/ab_ad/Res/1.0.1.zip:rate=10000");
  ALDownload dl;
  Written w;
  Zip(dl, w);
  ASSERT_TRUE(FramesUntil(dl, [&] { return w.calls > 0; }, 100000, 0.005));
  EXPECT_EQ(w.error, std::nullopt);
  EXPECT_GT(Now(), 30.0);
  EXPECT_EQ(server().CountRequests("/ab_ad/Res/1.0.1.zip"), 1u);
  EXPECT_EQ(ReadAll(LocalPath("ab_ad/1.0.1.zip")), body_);
}

TEST_F(StalledDownload, AMultiDownloadAsksForTheStalledAddressAgain) {
  server().AddFault("/ab_ad/Res/Version/1.0.2.txt:stall=100,times=1");
  host::testing_support::LogCapture warnings(host::LogType::Warning);
  ALDownload dl;
  std::optional<std::vector<std::string>> bodies;
  std::optional<std::string> error = "not called";
  dl.Download(std::vector<std::string>{Url("/ab_ad/Res/Version/1.0.1.txt"), Url("/ab_ad/Res/Version/1.0.2.txt")},
              nullptr,
              [&](const std::vector<std::string>&, const std::vector<DownloadBytes>* b, const std::optional<std::string>&,
                  const std::optional<std::string>& e, const std::any&) {
                error = e;
                if (b) {
                  bodies.emplace();
                  for (const auto& bytes : *b) bodies->push_back(Text(bytes));
                }
              },
              std::any());
  ASSERT_TRUE(FramesUntil(dl, [&] { return error != std::optional<std::string>("not called"); }, 3000));
  server().ReleaseStalls();
  EXPECT_EQ(error, std::nullopt);
  ASSERT_TRUE(bodies);
  EXPECT_EQ(*bodies, (std::vector<std::string>{Pattern(3000, 7), Pattern(4000, 9)}));
  EXPECT_EQ(server().CountRequests("/ab_ad/Res/Version/1.0.2.txt"), 2u);
  ASSERT_EQ(warnings.messages.size(), 1u);
  EXPECT_NE(warnings.messages[0].find("1.0.2.txt"), std::string::npos) << warnings.messages[0];
}

}  // namespace download_stall_test
