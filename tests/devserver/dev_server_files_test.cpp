// Files over real HTTP: whole files, ranges, HEAD, missing and refused
// paths, the audit-mode file, the request log, start and stop.
#include <gtest/gtest.h>

#include <filesystem>

#include "devserver/dev_server.h"
#include "devserver_test_support.h"

namespace {

using namespace devserver;
using namespace devserver::testing_support;

// The empty subclass gives these tests a suite name of their own, which TempDir also builds into
// the folder name. Each test runs on a fresh fixture object and so gets its own tree and server.
class DevServerFiles : public ServedTree {};

TEST_F(DevServerFiles, ServesWholeFilesWithTheirLength) {
  const std::string content = Pattern(70000);
  Put("ab_ad/Res/1.0.1.zip", content);
  Serve();
  const Fetched f = Fetch(Url("/ab_ad/Res/1.0.1.zip"));
  ASSERT_EQ(f.code, CURLE_OK);
  EXPECT_EQ(f.status, 200);
  EXPECT_EQ(f.Header("content-length"), "70000");
  EXPECT_EQ(f.Header("accept-ranges"), "bytes");
  EXPECT_EQ(f.Header("content-type"), "application/zip");
  // Content-Range belongs to 206 and 416 answers; a plain 200 must come without it.
  EXPECT_FALSE(f.Has("content-range"));
  EXPECT_EQ(f.body, content);
}

TEST_F(DevServerFiles, AnswersSingleRanges) {
  Put("VersionList.txt", "0123456789");
  Serve();
  struct Case {
    const char* range;
    long status;
    const char* body;
    const char* contentRange;  // nullptr: none
  };
  // All rows ask for parts of the same ten bytes, offsets 0 to 9. A suffix range counts from the
  // end: "-4" starts at 10 - 4 = 6 and gives "bytes 6-9/10", while "-100" is longer than the file
  // and is cut to the whole of it. An end past the file is cut to 9, but a start at 10 or later
  // has no byte to send and gets 416 with only the size.
  const Case cases[] = {
      {"bytes=0-3", 206, "0123", "bytes 0-3/10"},
      {"bytes=7-", 206, "789", "bytes 7-9/10"},
      {"bytes=-4", 206, "6789", "bytes 6-9/10"},
      {"bytes=5-100", 206, "56789", "bytes 5-9/10"},
      {"bytes=-100", 206, "0123456789", "bytes 0-9/10"},
      {"bytes=10-", 416, nullptr, "bytes */10"},
      {"bytes=25-30", 416, nullptr, "bytes */10"},
      {"bytes=0-1,4-5", 200, "0123456789", nullptr},  // several ranges: the whole file
  };
  for (const Case& c : cases) {
    FetchOptions o;
    o.range = std::string(c.range).substr(6);  // curl adds "bytes="
    const Fetched f = Fetch(Url("/VersionList.txt"), o);
    ASSERT_EQ(f.code, CURLE_OK) << c.range;
    EXPECT_EQ(f.status, c.status) << c.range;
    // Rows with a null body are the 416 answers, whose body text and length are left open.
    if (c.body) {
      EXPECT_EQ(f.body, c.body) << c.range;
      EXPECT_EQ(f.Header("content-length"), std::to_string(std::string(c.body).size())) << c.range;
    }
    // Fetched::Header gives an empty string for a header that did not come, so "" here means there
    // must be no Content-Range.
    EXPECT_EQ(f.Header("content-range"), c.contentRange ? c.contentRange : "") << c.range;
  }
  // The log holds each Range header as it was sent.
  const auto records = server_->Requests();
  // One record per row, in the order sent; the size is asserted first because the lines below
  // index into the list. Record 5 is the "bytes=10-" row.
  ASSERT_EQ(records.size(), std::size(cases));
  EXPECT_EQ(records[0].range, "bytes=0-3");
  EXPECT_EQ(records[5].status, 416);
}

TEST_F(DevServerFiles, HeadAnswersTheLengthWithoutABody) {
  Put("ab_ad/Res/big.bin", Pattern(5000));
  Serve();
  FetchOptions head;
  head.method = "HEAD";
  const Fetched f = Fetch(Url("/ab_ad/Res/big.bin"), head);
  ASSERT_EQ(f.code, CURLE_OK);
  EXPECT_EQ(f.status, 200);
  EXPECT_EQ(f.Header("content-length"), "5000");
  EXPECT_TRUE(f.body.empty());

  // The same options object is used again, so this is still a HEAD. From offset 3976 to the end of
  // 5000 bytes there are 5000 - 3976 = 1024.
  head.range = "3976-";
  const Fetched partial = Fetch(Url("/ab_ad/Res/big.bin"), head);
  EXPECT_EQ(partial.status, 206);
  EXPECT_EQ(partial.Header("content-length"), "1024");
  EXPECT_EQ(partial.Header("content-range"), "bytes 3976-4999/5000");

  const auto records = server_->Requests();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].method, "HEAD");
  // bytesSent counts body bytes really sent, not the announced length, so it is 0 although
  // Content-Length said 5000.
  EXPECT_EQ(records[0].bytesSent, 0);
}

TEST_F(DevServerFiles, MissingFilesAndFoldersAre404) {
  Put("ab_ad/AtuditMode.txt", "x");
  Serve();
  // Put has created the folder "ab_ad", so these paths cover a missing file, an existing folder
  // with and without its slash, and the root itself. No folder is listed.
  for (const char* path : {"/nothing.txt", "/ab_ad", "/ab_ad/", "/"}) {
    const Fetched f = Fetch(Url(path));
    // Fetch does not set curl's fail-on-error option, so a 404 is still a completed transfer; only
    // a broken connection would fail here.
    ASSERT_EQ(f.code, CURLE_OK) << path;
    EXPECT_EQ(f.status, 404) << path;
  }
}

TEST_F(DevServerFiles, PathsLeavingTheFolderAreRefused) {
  Put("ab_ad/a.txt", "inside");
  // Root() is the "tree" folder inside dir_, so this file lies exactly one ".." above what is
  // served.
  WriteFile(dir_.path() / "secret.txt", "outside");
  // The link lies inside the tree but points at its parent. "/escape/secret.txt" holds no "..", so
  // looking at the text of the path alone would not catch it.
  std::filesystem::create_directory_symlink(dir_.path(), Root() / "escape");
  Serve();
  FetchOptions asIs;
  // Without this, curl folds "/../" away before sending, and the server would be asked for
  // "/secret.txt" instead.
  asIs.pathAsIs = true;
  // The same escape in several spellings: plain dots, percent-encoded dots (%2e), an encoded slash
  // (%2f), an encoded backslash (%5c), the link, and a name with a drive-like colon. The expected
  // 403 also tells a refusal from a file that is merely missing, which gives 404.
  for (const char* path : {"/../secret.txt", "/ab_ad/../../secret.txt", "/%2e%2e/secret.txt",
                           "/ab_ad/..%2f..%2fsecret.txt", "/..%5csecret.txt", "/escape/secret.txt",
                           "/ab_ad/c:secret.txt"}) {
    const Fetched f = Fetch(Url(path), asIs);
    ASSERT_EQ(f.code, CURLE_OK) << path;
    EXPECT_EQ(f.status, 403) << path;
    EXPECT_EQ(f.body.find("outside"), std::string::npos) << path;
  }
  // "." segments and doubled separators stay inside and are fine.
  EXPECT_EQ(Fetch(Url("/./ab_ad//a.txt"), asIs).body, "inside");
  server_->Stop();
  const auto lines = LogLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("refused a path outside the served folder: /../secret.txt") != std::string::npos;
  }));
}

TEST_F(DevServerFiles, AuditModeFileIsServedWhateverTheNocacheQuery) {
  Put("ab_ad/AtuditMode.txt", "1|Andaroid|x");
  Serve();
  // The stamps are one second apart, so the two requests differ in their query alone.
  for (const char* stamp : {"2024%2F1%2F2%2010%3A00%3A00", "2024%2F1%2F2%2010%3A00%3A01"}) {
    const Fetched f = Fetch(Url(std::string("/ab_ad/AtuditMode.txt?nocache=") + stamp));
    EXPECT_EQ(f.status, 200);
    EXPECT_EQ(f.body, "1|Andaroid|x");
  }
  // Counting compares the path without its query, so both requests match the one pattern.
  EXPECT_EQ(server_->CountRequests("/ab_ad/AtuditMode.txt"), 2u);
  const auto records = server_->Requests();
  // The record keeps both forms: path has the query cut off, target is the request as sent, with
  // its percent escapes still in place.
  EXPECT_EQ(records[0].path, "/ab_ad/AtuditMode.txt");
  EXPECT_EQ(records[0].target, "/ab_ad/AtuditMode.txt?nocache=2024%2F1%2F2%2010%3A00%3A00");
}

TEST_F(DevServerFiles, CountsRequestsByPatternAndWritesTheLogFile) {
  Put("VersionList.txt", "1.0.1|100\n");
  Put("ab_ad/Res/1.0.1.zip", Pattern(100));
  Put("ab_ad/Res/Version/1.0.1.txt", "a\t1\t0\n");
  DevServerOptions o;
  // The log lies beside the served tree, not in it, so it cannot be fetched through the server.
  o.requestLogFile = dir_.path() / "requests.log";
  Serve(std::move(o));
  Fetch(Url("/VersionList.txt"));
  Fetch(Url("/ab_ad/Res/Version/1.0.1.txt"));
  FetchOptions range;
  range.range = "10-";
  // Offsets 10 to 99 of a 100-byte file make the 90 bytes expected in record 2 and in the log
  // line.
  Fetch(Url("/ab_ad/Res/1.0.1.zip"), range);
  Fetch(Url("/ab_ad/Res/1.0.1.zip"));
  Fetch(Url("/missing.zip"));

  // The missing zip counts as well, because requests are counted whatever their status: the range,
  // the whole file and the 404 make 3. Without a wildcard the pattern is a prefix, so
  // "/ab_ad/Res/" takes the version text and the two zip requests.
  EXPECT_EQ(server_->CountRequests("*.zip"), 3u);
  EXPECT_EQ(server_->CountRequests("/ab_ad/Res/"), 3u);
  EXPECT_EQ(server_->CountRequests("*"), 5u);
  EXPECT_EQ(server_->CountRequests("/nothing"), 0u);
  const auto records = server_->Requests();
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[2].status, 206);
  EXPECT_EQ(records[2].bytesSent, 90);
  EXPECT_EQ(records[3].bytesSent, 100);
  EXPECT_EQ(records[4].status, 404);

  server_->Stop();  // every answer has ended, so every line is written
  const std::string log = ReadFile(dir_.path() / "requests.log");
  // Fields are separated by tabs: method, path, range, status and bytes, with "-" where no Range
  // was sent. The search starts at the tab before the method, so the field in front of it is not
  // checked.
  EXPECT_NE(log.find("\tGET\t/ab_ad/Res/1.0.1.zip\tbytes=10-\t206\t90\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\tGET\t/missing.zip\t-\t404\t"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 5);

  server_->ClearRequests();
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(DevServerFiles, RequestsTheLibraryAnswersItselfAreRecordedToo) {
  Put("a.txt", "abc");
  Serve();
  FetchOptions bad;
  bad.range = "x-y";  // no numbers at all: the HTTP library refuses it before any handler
  const Fetched f = Fetch(Url("/a.txt"), bad);
  EXPECT_EQ(f.status, 416);
  FetchOptions post;
  post.postForm = "a=1";
  EXPECT_EQ(Fetch(Url("/a.txt"), post).status, 404);  // only the web service takes posts
  const auto records = server_->Requests();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].status, 416);
  EXPECT_EQ(records[0].range, "bytes=x-y");
  EXPECT_EQ(records[1].method, "POST");
  EXPECT_EQ(records[1].status, 404);
}

TEST_F(DevServerFiles, StopsAndStartsAgain) {
  Put("a.txt", "abc");
  DevServer& server = Serve();
  // Kept in a variable because port() goes back to 0 once the server has stopped, and the old
  // number is needed to show that nothing answers there any more.
  const int first = server.port();
  EXPECT_GT(first, 0);
  EXPECT_EQ(server.BaseUrl(), "http://127.0.0.1:" + std::to_string(first) + "/");
  server.Stop();
  EXPECT_FALSE(server.IsRunning());
  EXPECT_EQ(server.port(), 0);
  const Fetched refused = Fetch("http://127.0.0.1:" + std::to_string(first) + "/a.txt");
  EXPECT_NE(refused.code, CURLE_OK);
  server.Start();
  // The address is asked for again after the restart, so the test does not depend on getting the
  // same port twice.
  EXPECT_EQ(Fetch(server.UrlOf("/a.txt")).body, "abc");
}

TEST_F(DevServerFiles, KeepAliveServesSeveralRequestsOnOneConnection) {
  Put("a.txt", "abc");
  DevServerOptions o;
  o.keepAliveSeconds = 1;
  DevServer& server = Serve(std::move(o));
  // Fetch makes and destroys a curl handle per call, which also closes its connection. Reuse can
  // only be seen with one handle kept over both transfers.
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, server.UrlOf("/a.txt").c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // The body is thrown away; without a write callback curl would print it to standard output.
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) -> size_t { return size * n; });
  long connects[2] = {0, 0};
  for (long& c : connects) {
    ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
    // This number covers the last transfer only: 1 when it had to open a connection, 0 when it
    // used an open one.
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &c);
  }
  curl_easy_cleanup(curl);
  EXPECT_EQ(connects[0], 1);
  EXPECT_EQ(connects[1], 0);  // the second request went over the first connection
  EXPECT_EQ(server.CountRequests("/a.txt"), 2u);
}

TEST_F(DevServerFiles, StartFailsOnABusyPortOrAMissingFolder) {
  Put("a.txt", "abc");
  DevServer& first = Serve();
  DevServerOptions same;
  same.root = Root();
  same.port = first.port();
  DevServer second(same);
  // Building a server on a taken port is fine; the failure comes from Start, and the object then
  // reports that it is not running.
  EXPECT_THROW(second.Start(), std::runtime_error);
  EXPECT_FALSE(second.IsRunning());

  DevServerOptions missing;
  missing.root = dir_.path() / "no-such-folder";
  DevServer third(missing);
  EXPECT_THROW(third.Start(), std::runtime_error);
  // The first server is untouched by both.
  EXPECT_EQ(Fetch(first.UrlOf("/a.txt")).body, "abc");
}

}  // namespace
