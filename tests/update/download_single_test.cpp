// Single downloads against the development server: in memory, into a file
// (streamed beside the target and renamed at the end), immediate retries up
// to five requests, and what a failure leaves behind.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "download_test_support.h"
#include "hybrid/update/download/single_download_unit.h"

namespace {

using namespace download_test;
using hybrid::ALDownload;
using hybrid::DownloadBytes;
using hybrid::SingleDownloadUnit;

// Checks what a single download hands to its callbacks, writes to disk and asks of the server.
// Normal and Write hold the last result of an in-memory and a file callback, and the Record()
// overloads build callbacks that fill them. Most tests queue through ALDownload and run frames
// until the call count rises, then compare the record with the server's request count and the
// local folder. One test drives a SingleDownloadUnit directly.
struct Normal {
  int calls = 0;
  std::string url;
  std::optional<std::string> body;  // nullopt: the body was null
  std::optional<std::string> error;
  std::any param;
};

struct Write {
  int calls = 0;
  std::string url;
  std::optional<std::string> error;
  std::any param;
};

hybrid::OnSingleDownload_NormalCompleted Record(Normal& n) {
  // Holds the recorder by reference, so the recorder must still exist when the callback runs.
  // Counting calls lets a test notice a second report, which the other fields would merely
  // overwrite.
  return [&n](const std::string& url, const DownloadBytes* bytes, const std::optional<std::string>& error,
              const std::any& param) {
    ++n.calls;
    n.url = url;
    // Copies the text, so the check does not depend on the bytes outliving the callback. An empty
    // body becomes an empty string and stays distinct from a null one.
    n.body = bytes ? std::optional(Text(*bytes)) : std::nullopt;
    n.error = error;
    n.param = param;
  };
}

hybrid::OnSingleDownload_WriteCompleted Record(Write& w) {
  return [&w](const std::string& url, const std::optional<std::string>& error, const std::any& param) {
    ++w.calls;
    w.url = url;
    w.error = error;
    w.param = param;
  };
}

class SingleDownload : public DownloadFixture {
 protected:
  void SetUp() override {
    DownloadFixture::SetUp();
    list_ = "1.0.1|100000\n1.0.2|2000\n";
    Put("VersionList.txt", list_);
    archive_ = Pattern(300000);
    Put("ab_ad/Res/1.0.2.zip", archive_);
  }
  std::string list_, archive_;
};

TEST_F(SingleDownload, InMemoryHandsOverTheBody) {
  Serve();
  ALDownload dl;
  Normal n;
  std::vector<float> progress;
  dl.Download(Url("/VersionList.txt"), [&](float p) { progress.push_back(p); }, Record(n), std::any(42));
  ASSERT_TRUE(FramesUntil(dl, [&] { return n.calls > 0; }));
  EXPECT_EQ(n.calls, 1);
  EXPECT_EQ(n.url, Url("/VersionList.txt"));
  EXPECT_EQ(n.body, list_);
  EXPECT_EQ(n.error, std::nullopt);
  // any_cast throws if the parameter comes back as another type, so this checks type and value.
  EXPECT_EQ(std::any_cast<int>(n.param), 42);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 1.0f);
  EXPECT_EQ(server().CountRequests("/VersionList.txt"), 1u);
}

TEST_F(SingleDownload, FiveFailedRequestsReportTheErrorToBothCallbacks) {
  Serve().AddFault("/VersionList.txt:fail=5,status=503");
  Normal n;
  Write w;
  const std::string local = LocalPath("lists/VersionList.txt");
  // Built directly because this constructor takes a file callback and an in-memory callback
  // together; both must report the same failure.
  SingleDownloadUnit unit(Url("/VersionList.txt"), local, nullptr, nullptr, Record(w), Record(n), std::any(1));
  ASSERT_TRUE(Drive(unit));
  // The count includes the first request, so it equals the five requests the server saw.
  EXPECT_EQ(unit.m_iRepeatCount, 5);
  EXPECT_EQ(server().CountRequests("/VersionList.txt"), 5u);
  EXPECT_EQ(w.calls, 1);
  EXPECT_EQ(w.error, "HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(n.calls, 1);
  EXPECT_EQ(n.body, std::nullopt);
  EXPECT_EQ(n.error, "HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(unit.GetBytesDownloaded(), 0);
  // Nothing was written, not even the folder.
  EXPECT_FALSE(fs::exists(Local() / "lists"));
}

TEST_F(SingleDownload, FourFailuresAreRetriedAtOnceAndTheFifthRequestWins) {
  // Requests one to four get status 500 and the fifth succeeds, which is the last try the unit
  // has.
  Serve().AddFault("/ab_ad/Res/*:fail=4,status=500");
  ALDownload dl;
  Write w;
  const std::string local = LocalPath("1.0.2.zip");
  dl.DownLoadEx(Url("/ab_ad/Res/1.0.2.zip"), local, nullptr, Record(w), {});
  ASSERT_TRUE(FramesUntil(dl, [&] { return w.calls > 0; }));
  EXPECT_EQ(w.error, std::nullopt);
  EXPECT_EQ(server().CountRequests("/ab_ad/Res/1.0.2.zip"), 5u);
  EXPECT_EQ(ReadAll(local), archive_);
}

TEST_F(SingleDownload, FileBodyAppearsOnlyWholeAtTheEnd) {
  devserver::DevServer& s = Serve();
  // The server sends the first 100000 of 300000 bytes and then holds the rest until
  // ReleaseStalls(), which gives the test a fixed point to look at the disk.
  s.AddFault("/ab_ad/Res/*:stall=100000");
  ALDownload dl;
  Write w;
  std::vector<std::pair<float, int>> progress;
  const std::string local = LocalPath("ab_ad/new/folder/1.0.2.zip");
  dl.DownLoadEx(Url("/ab_ad/Res/1.0.2.zip"), local, [&](float p, const std::any& param) {
    progress.emplace_back(p, std::any_cast<int>(param));
  }, Record(w), std::any(5));
  // Taken before the first frame, while the unit is still in the waiting queue. The cast is
  // unchecked and relies on DownLoadEx() queuing a SingleDownloadUnit.
  auto unit = std::static_pointer_cast<SingleDownloadUnit>(dl.Waiting().back());
  EXPECT_TRUE(unit->StreamsToFile());
  ASSERT_TRUE(FramesUntil(dl, [&] { return unit->GetBytesDownloaded() == 100000; }));

  // Mid-body: the target is absent, the body so far sits in a temporary file
  // beside it.
  EXPECT_FALSE(fs::exists(local));
  const auto parts = PartFiles(Local());
  ASSERT_EQ(parts.size(), 1u);
  // rfind() with position 0 matches only at the start, so this is a prefix check: the target's
  // name, a dot, then more.
  EXPECT_EQ(parts[0].rfind("1.0.2.zip.", 0), 0u);
  // PartFiles() searches subfolders but returns bare names; joining the name to the target's
  // parent shows that the file lies beside it. The size shows that received bytes are already in
  // the file.
  EXPECT_EQ(fs::file_size(fs::path(local).parent_path() / parts[0]), 100000u);
  ASSERT_FALSE(progress.empty());
  // 100000 / 300000 is about 0.3333; the tolerance absorbs float rounding.
  EXPECT_NEAR(progress.back().first, 100000.0 / 300000.0, 1e-6);
  EXPECT_EQ(progress.back().second, 5);

  s.ReleaseStalls();
  ASSERT_TRUE(FramesUntil(dl, [&] { return w.calls > 0; }));
  EXPECT_EQ(w.error, std::nullopt);
  EXPECT_EQ(ReadAll(local), archive_);
  EXPECT_TRUE(PartFiles(Local()).empty());
}

TEST_F(SingleDownload, ExistingFileIsReplaced) {
  Serve();
  ALDownload dl;
  Write w;
  const std::string local = LocalPath("VersionList.txt");
  // The old content is 5000 bytes and the new list only 24, so a leftover tail would show up in
  // the comparison.
  WriteAll(local, Garbage(5000));
  dl.Download(Url("/VersionList.txt"), local, nullptr, Record(w), {});
  ASSERT_TRUE(FramesUntil(dl, [&] { return w.calls > 0; }));
  EXPECT_EQ(w.error, std::nullopt);
  EXPECT_EQ(ReadAll(local), list_);
}

TEST_F(SingleDownload, WriteFailureReportsItsTextAndLeavesNoTrace) {
  Serve();
  ALDownload dl;
  Write w;
  // A folder where the file should go: the rename over it fails.
  const std::string local = LocalPath("taken/1.0.2.zip");
  // The inner folder makes the obstacle non-empty, and the check at the end shows that the failed
  // rename left it in place.
  fs::create_directories(fs::path(local) / "inner");
  dl.DownLoadEx(Url("/ab_ad/Res/1.0.2.zip"), local, nullptr, Record(w), {});
  ASSERT_TRUE(FramesUntil(dl, [&] { return w.calls > 0; }));
  ASSERT_TRUE(w.error.has_value());
  EXPECT_NE(w.error->find("1.0.2.zip"), std::string::npos) << *w.error;
  // A write error ends the unit at once, unlike a failed request, which is repeated.
  EXPECT_EQ(server().CountRequests("/ab_ad/Res/1.0.2.zip"), 1u);  // the download itself worked
  EXPECT_TRUE(fs::is_directory(fs::path(local) / "inner"));
  EXPECT_TRUE(PartFiles(Local()).empty());
}

TEST_F(SingleDownload, FailedStreamedDownloadRemovesItsTemporaryFileAndFolders) {
  // Each connection breaks after 50000 of 300000 bytes, so every one of the five tries fails in
  // mid-body, after data has arrived.
  Serve().AddFault("/ab_ad/Res/*:reset=50000");
  ALDownload dl;
  Write w;
  const std::string local = LocalPath("deep/er/1.0.2.zip");
  dl.DownLoadEx(Url("/ab_ad/Res/1.0.2.zip"), local, nullptr, Record(w), {});
  ASSERT_TRUE(FramesUntil(dl, [&] { return w.calls > 0; }));
  ASSERT_TRUE(w.error.has_value());
  EXPECT_EQ(server().CountRequests("/ab_ad/Res/1.0.2.zip"), 5u);
  // Checks the topmost folder the download had to create; if it is gone, so are the subfolder and
  // anything left in it.
  EXPECT_FALSE(fs::exists(Local() / "deep"));
}

TEST_F(SingleDownload, MissingFileFailsWith404AfterFiveRequests) {
  Serve();
  ALDownload dl;
  Normal n;
  dl.Download(Url("/nothing.txt"), nullptr, Record(n), {});
  ASSERT_TRUE(FramesUntil(dl, [&] { return n.calls > 0; }));
  EXPECT_EQ(n.body, std::nullopt);
  EXPECT_EQ(n.error, "HTTP/1.1 404 Not Found");
  // A 404 is treated like other failures and uses up all five requests.
  EXPECT_EQ(server().CountRequests("/nothing.txt"), 5u);
}

}  // namespace
