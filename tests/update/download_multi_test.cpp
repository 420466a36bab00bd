// Multi downloads: addresses fetched one after another, the shared budget of
// five requests, progress per address, the bytes counted, and the files
// written in order up to the first that cannot be.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "download_test_support.h"
#include "hybrid/update/download/multi_download_unit.h"

namespace {

using namespace download_test;
using hybrid::ALDownload;
using hybrid::DownloadBytes;
using hybrid::MultiDownloadUnit;

// What the last completion callback reported, and how many calls there were, so a test can tell
// one report from two. An unset bodies means the callback got a null pointer; a set but empty one
// means it got a list without entries.
struct MultiOutcome {
  int calls = 0;
  std::vector<std::string> urls;
  std::optional<std::vector<std::string>> bodies;
  std::optional<std::string> failedUrl;
  std::optional<std::string> error;
};

// The returned callback keeps a reference to o, so o has to exist for as long as the callback can
// still run.
hybrid::OnMultiDownload_NormalCompleted RecordNormal(MultiOutcome& o) {
  return [&o](const std::vector<std::string>& urls, const std::vector<DownloadBytes>* bytes,
              const std::optional<std::string>& failedUrl, const std::optional<std::string>& error, const std::any&) {
    ++o.calls;
    o.urls = urls;
    o.bodies.reset();
    if (bytes) {
      o.bodies.emplace();
      for (const auto& b : *bytes) o.bodies->push_back(Text(b));
    }
    o.failedUrl = failedUrl;
    o.error = error;
  };
}

// The write form of the callback carries no bodies, so o.bodies stays as it was.
hybrid::OnMultiDownload_WriteCompleted RecordWrite(MultiOutcome& o) {
  return [&o](const std::vector<std::string>& urls, const std::optional<std::string>& failedUrl,
              const std::optional<std::string>& error, const std::any&) {
    ++o.calls;
    o.urls = urls;
    o.failedUrl = failedUrl;
    o.error = error;
  };
}

class MultiDownload : public DownloadFixture {
 protected:
  void SetUp() override {
    DownloadFixture::SetUp();
    for (int i = 1; i <= 6; ++i) {
      // Each body has its own length and its own seed, so bodies delivered in the wrong order
      // cannot compare equal.
      bodies_.push_back(Pattern(1000 * i, static_cast<std::uint64_t>(i) * 977));
      Put("ab_ad/Res/Version/1.0." + std::to_string(i) + ".txt", bodies_.back());
    }
  }
  // Counts from 1, while bodies_ counts from 0: the body behind ListPath(i) is bodies_[i - 1].
  std::string ListPath(int i) const { return "/ab_ad/Res/Version/1.0." + std::to_string(i) + ".txt"; }
  std::vector<std::string> Urls(int n) const {
    std::vector<std::string> urls;
    for (int i = 1; i <= n; ++i) urls.push_back(Url(ListPath(i)));
    return urls;
  }
  std::vector<std::string> bodies_;
};

TEST_F(MultiDownload, BodiesInOrderWithProgressPerAddressAndAllBytesCounted) {
  Serve();
  MultiOutcome o;
  std::vector<float> progress;
  MultiDownloadUnit unit(Urls(3), std::nullopt, [&](float p) { progress.push_back(p); }, nullptr, RecordNormal(o), {});
  ASSERT_TRUE(Drive(unit));
  ASSERT_EQ(o.calls, 1);
  EXPECT_EQ(o.urls, Urls(3));
  ASSERT_TRUE(o.bodies);
  EXPECT_EQ(*o.bodies, (std::vector<std::string>{bodies_[0], bodies_[1], bodies_[2]}));
  EXPECT_EQ(o.failedUrl, std::nullopt);
  EXPECT_EQ(o.error, std::nullopt);
  EXPECT_EQ(unit.m_iRepeatCount, 3);
  EXPECT_EQ(unit.m_iDownloadIndex, 3);
  // Each request's progress over the number of addresses.
  ASSERT_FALSE(progress.empty());
  // Progress is not added up over the addresses. A request that is complete reports 1.0 / 3, and
  // the next address starts again from the bottom, so no value passes a third; the 1e-6 allows for
  // float rounding.
  for (float p : progress) EXPECT_LE(p, 1.0f / 3.0f + 1e-6f);
  EXPECT_EQ(unit.GetBytesDownloaded(), 1000 + 2000 + 3000);  // the last body once, not twice
}

TEST_F(MultiDownload, FailedRequestIsRepeatedForTheSameAddress) {
  // The first two requests for address 1 fail and the third succeeds. With the one for address 2
  // that makes four requests, which stays within the shared budget of five.
  Serve().AddFault(ListPath(1) + ":fail=2");
  ALDownload dl;
  MultiOutcome o;
  EXPECT_TRUE(dl.Download(Urls(2), nullptr, RecordNormal(o), {}));
  ASSERT_TRUE(FramesUntil(dl, [&] { return o.calls > 0; }));
  EXPECT_EQ(o.error, std::nullopt);
  ASSERT_TRUE(o.bodies);
  EXPECT_EQ(*o.bodies, (std::vector<std::string>{bodies_[0], bodies_[1]}));
  EXPECT_EQ(server().CountRequests(ListPath(1)), 3u);
  EXPECT_EQ(server().CountRequests(ListPath(2)), 1u);
}

TEST_F(MultiDownload, AfterFiveRequestsInAllTheFirstErrorEndsTheUnit) {
  // Addresses 1 to 5 use one request each and so spend the whole budget. The fault on address 6
  // would be gone on a second try, but its request is already the sixth, so the first error is
  // final and the five bodies that did arrive are not handed over.
  Serve().AddFault(ListPath(6) + ":fail=1,status=503");
  MultiOutcome o;
  MultiDownloadUnit unit(Urls(6), std::nullopt, nullptr, nullptr, RecordNormal(o), {});
  ASSERT_TRUE(Drive(unit));
  EXPECT_EQ(o.bodies, std::nullopt);
  EXPECT_EQ(o.failedUrl, Url(ListPath(6)));
  EXPECT_EQ(o.error, "HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(unit.m_iRepeatCount, 6);
  EXPECT_EQ(server().CountRequests(ListPath(6)), 1u);
}

TEST_F(MultiDownload, FilesAreWrittenInOrderUpToTheFirstFailure) {
  Serve();
  ALDownload dl;
  MultiOutcome o;
  const std::vector<std::string> paths = {LocalPath("1.0.1/UpdateList.txt"), LocalPath("taken"),
                                          LocalPath("1.0.3/UpdateList.txt")};
  // The folder is not empty, so putting a file in its place fails on the second path, after the
  // first file has been written and before the third is tried.
  fs::create_directories(Local() / "taken" / "inner");  // cannot become a file
  EXPECT_TRUE(dl.Download(std::optional(Urls(3)), std::optional(paths), nullptr, RecordWrite(o), {}));
  ASSERT_TRUE(FramesUntil(dl, [&] { return o.calls > 0; }));
  // All three bodies arrived; the address reported is the one whose file could not be written.
  EXPECT_EQ(o.failedUrl, Url(ListPath(2)));
  ASSERT_TRUE(o.error.has_value());
  EXPECT_NE(o.error->find("taken"), std::string::npos) << *o.error;
  EXPECT_EQ(ReadAll(paths[0]), bodies_[0]);
  EXPECT_TRUE(fs::is_directory(Local() / "taken" / "inner"));
  EXPECT_FALSE(fs::exists(paths[2]));
}

TEST_F(MultiDownload, AllFilesWrittenReportTwoNulls) {
  Serve();
  ALDownload dl;
  MultiOutcome o;
  const std::vector<std::string> paths = {LocalPath("a/UpdateList.txt"), LocalPath("b/UpdateList.txt")};
  EXPECT_TRUE(dl.Download(std::optional(Urls(2)), std::optional(paths), nullptr, RecordWrite(o), {}));
  ASSERT_TRUE(FramesUntil(dl, [&] { return o.calls > 0; }));
  EXPECT_EQ(o.failedUrl, std::nullopt);
  EXPECT_EQ(o.error, std::nullopt);
  EXPECT_EQ(ReadAll(paths[0]), bodies_[0]);
  EXPECT_EQ(ReadAll(paths[1]), bodies_[1]);
}

TEST_F(MultiDownload, FailureReportsTheCurrentAddressToTheWriteCallback) {
  Serve();
  ALDownload dl;
  MultiOutcome o;
  std::vector<std::string> urls = Urls(2);
  // Address 1 takes one request of the budget, which leaves four for this one. The 404 is
  // therefore retried three times before it is reported.
  urls[1] = Url("/ab_ad/Res/Version/missing.txt");
  EXPECT_TRUE(dl.Download(std::optional(urls), std::optional(std::vector<std::string>{LocalPath("a"), LocalPath("b")}),
                          nullptr, RecordWrite(o), {}));
  ASSERT_TRUE(FramesUntil(dl, [&] { return o.calls > 0; }));
  EXPECT_EQ(o.failedUrl, urls[1]);
  EXPECT_EQ(o.error, "HTTP/1.1 404 Not Found");
  EXPECT_EQ(server().CountRequests("/ab_ad/Res/Version/missing.txt"), 4u);  // 1 + 4 = five requests in all
  EXPECT_FALSE(fs::exists(LocalPath("a")));  // nothing is written unless all arrived
}

TEST_F(MultiDownload, NoAddressesIsDoneAtOnce) {
  ALDownload dl;
  MultiOutcome o;
  // No server is started here, because an empty list must complete without a request.
  EXPECT_TRUE(dl.Download(std::vector<std::string>{}, nullptr, RecordNormal(o), {}));
  dl.Update();  // started
  dl.Update();  // completed and ended
  ASSERT_EQ(o.calls, 1);
  ASSERT_TRUE(o.bodies);
  EXPECT_TRUE(o.bodies->empty());
  EXPECT_EQ(o.error, std::nullopt);
}

TEST(MultiDownloadQueue, MismatchedFileListsAreRefusedAndNothingIsQueued) {
  using List = std::optional<std::vector<std::string>>;
  struct Case {
    const char* name;
    List urls, paths;
  };
  // An empty list is refused here even when both lists are empty, unlike in the form without
  // paths, where no addresses is a valid download that completes with no bodies.
  const std::vector<std::string> two = {"a", "b"}, one = {"a"}, none;
  const Case cases[] = {
      {"no addresses", std::nullopt, two}, {"no paths", two, std::nullopt}, {"empty addresses", none, none},
      {"empty paths", two, none},          {"lengths differ", two, one},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ALDownload dl;
    EXPECT_FALSE(dl.Download(c.urls, c.paths, nullptr, nullptr, {}));
    EXPECT_EQ(dl.WaitingCount(), 0u);
  }
  // The counterpart to the refused cases: two lists of equal length are queued. Update is not
  // called, so the made-up addresses are not fetched.
  ALDownload dl;
  EXPECT_TRUE(dl.Download(List(two), List(two), nullptr, nullptr, {}));
  EXPECT_EQ(dl.WaitingCount(), 1u);
}

}  // namespace
