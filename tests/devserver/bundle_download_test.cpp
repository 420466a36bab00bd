// Bundle downloads from the development server: an opened bundle from the
// download handler, the hash-keyed cache that spares the network on a
// second request, and damaged downloads that end as errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "devserver/dev_server.h"
#include "devserver_test_support.h"
#include "host/assets/asset.h"
#include "host/assets/asset_bundle.h"
#include "host/assets/bundle_file.h"
#include "host/core/engine.h"
#include "host/net/download_handler_bundle.h"
#include "host/net/web_request.h"
#include "host/net/web_request_pump.h"
#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/platform/log.h"

namespace {

namespace fs = std::filesystem;
using devserver::testing_support::WriteFile;
using host::AssetBundle;
using host::WebRequestAssetBundle;

// Builds a bundle with a single text entry in memory and returns it as a string, the form in which
// Serve takes file contents. The tests later ask for the entry "Config/Note.txt" by its short
// name, "Note".
std::string BundleDownloadBytes(const std::string& name, const std::string& text) {
  std::vector<host::bundle_file::SourceEntry> entries = {
      {"Config/Note.txt", "TextAsset", host::bundle_file::kNoEntry, std::vector<uint8_t>(text.begin(), text.end())}};
  auto bytes = host::bundle_file::Write(name, entries);
  return std::string(bytes.begin(), bytes.end());
}

// Gives every test its own temporary folder, with "www" as the server's root and "cache" as the
// application's cache path. Files written by Serve are fetched over HTTP by requests that Run
// drives, so the tests can change the server's copy and the cached copy independently.
class BundleDownloadTest : public ::testing::Test {
 protected:
  // The application state is global, so it is reset before this test's paths are configured. The
  // "www" folder is created before the server that has it as root is started.
  void SetUp() override {
    host::Application::ResetForTests();
    host::AppSettings settings;
    const std::string root = dir_.path().generic_string();
    settings.dataPath = root + "/data";
    settings.temporaryCachePath = root + "/cache";
    host::Application::Configure(settings);
    fs::create_directories(dir_.path() / "www");
    devserver::DevServerOptions options;
    options.root = dir_.path() / "www";
    server_ = std::make_unique<devserver::DevServer>(options);
    server_->Start();
  }
  // The engine goes first, while the server is still running and the application paths are still
  // configured. The final reset keeps this test's paths from reaching the next one.
  void TearDown() override {
    engine_.reset();
    server_->Stop();
    host::Application::ResetForTests();
  }

  void Serve(const std::string& file, const std::string& bytes) { WriteFile(dir_.path() / "www" / file, bytes); }

  // Sends the request and steps frames until it has ended.
  void Run(const std::shared_ptr<host::WebRequest>& request) {
    // Requests make progress through engine steps on this thread, so waiting without calling Step
    // would not finish one. The loop stops after 5000 rounds, which turns a request that never
    // ends into a failed assertion instead of a hang.
    request->SendWebRequest();
    for (int i = 0; i < 5000 && !request->isDone(); ++i) {
      engine_->Step();
      host::WebRequestPump::Of(*engine_).WaitForActivity(0.01);
    }
    // A fatal assertion in a helper returns from the helper only; the calling test goes on to its
    // own checks of the result.
    ASSERT_TRUE(request->isDone());
  }

  // Members are destroyed in reverse order of declaration: the folder outlives the server that
  // reads from it, and the clock outlives the engine constructed with it. Keep this order when
  // adding members.
  devserver::testing_support::TempDir dir_;
  std::unique_ptr<devserver::DevServer> server_;
  host::ManualClock clock_;
  std::unique_ptr<host::Engine> engine_ = std::make_unique<host::Engine>(clock_);
};

TEST_F(BundleDownloadTest, TheHandlerDeliversAnOpenedBundle) {
  Serve("MAB/ui.ab", BundleDownloadBytes("ui.ab", "downloaded"));
  auto request = WebRequestAssetBundle::GetAssetBundle(server_->UrlOf("/MAB/ui.ab"));
  Run(request);
  ASSERT_EQ(request->result(), host::WebRequest::Result::Success) << request->error();
  auto bundle = host::DownloadHandlerAssetBundle::GetContent(*request);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->bundleName(), "ui.ab");
  EXPECT_EQ(bundle->LoadAsset<host::TextAsset>("Note")->text(), "downloaded");
  // The bundle has not been unloaded yet, so it is the one entry in the global list of loaded
  // bundles.
  EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles().size(), 1u);
  EXPECT_FLOAT_EQ(request->downloadProgress(), 1.0f);
  // Without a hash nothing is cached.
  EXPECT_FALSE(fs::exists(dir_.path() / "cache/BundleCache"));
}

// The request count is the evidence here: it stays at 1 for a cache hit and rises to 2 when a
// different hash forces a download. The differing texts "version one" and "version two" show which
// copy was opened.
TEST_F(BundleDownloadTest, ASecondRequestWithTheSameHashReadsNoNetwork) {
  Serve("MAB/ui.ab", BundleDownloadBytes("ui.ab", "version one"));
  auto hash = *host::Hash128::Parse("0123456789abcdef0123456789abcdef");
  const std::string url = server_->UrlOf("/MAB/ui.ab");

  auto first = WebRequestAssetBundle::GetAssetBundle(url, hash);
  Run(first);
  ASSERT_EQ(first->result(), host::WebRequest::Result::Success) << first->error();
  EXPECT_EQ(server_->CountRequests("/MAB/ui.ab"), 1u);
  // The path is built as cache folder, then "BundleCache", then the last part of the URL, then the
  // hash in hexadecimal. Because the hash is the file name, two versions of one bundle can lie
  // side by side.
  const std::string cached = WebRequestAssetBundle::CachePath(url, hash);
  EXPECT_EQ(cached, (dir_.path() / "cache/BundleCache/ui.ab/0123456789abcdef0123456789abcdef").generic_string());
  EXPECT_TRUE(WebRequestAssetBundle::IsCached(url, hash));
  // Unloaded before the second request, so that the text read later does not come from the bundle
  // object opened here.
  host::DownloadHandlerAssetBundle::GetContent(*first)->Unload(true);

  // The server's copy changes; the hash says the cached one is still right.
  Serve("MAB/ui.ab", BundleDownloadBytes("ui.ab", "version two"));
  auto second = WebRequestAssetBundle::GetAssetBundle(url, hash);
  Run(second);
  ASSERT_EQ(second->result(), host::WebRequest::Result::Success) << second->error();
  EXPECT_EQ(server_->CountRequests("/MAB/ui.ab"), 1u);
  auto bundle = host::DownloadHandlerAssetBundle::GetContent(*second);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->LoadAsset<host::TextAsset>("Note")->text(), "version one");
  bundle->Unload(true);

  // A new hash downloads again, and is kept beside the first.
  auto other = *host::Hash128::Parse("ffffffffffffffffffffffffffffffff");
  auto third = WebRequestAssetBundle::GetAssetBundle(url, other);
  Run(third);
  ASSERT_EQ(third->result(), host::WebRequest::Result::Success) << third->error();
  EXPECT_EQ(server_->CountRequests("/MAB/ui.ab"), 2u);
  EXPECT_EQ(host::DownloadHandlerAssetBundle::GetContent(*third)->LoadAsset<host::TextAsset>("Note")->text(),
            "version two");
  // The older version must survive the download of the newer one, and has to be checked before
  // ClearCache removes it.
  EXPECT_TRUE(WebRequestAssetBundle::IsCached(url, hash));
  EXPECT_TRUE(WebRequestAssetBundle::ClearCache());
  EXPECT_FALSE(WebRequestAssetBundle::IsCached(url, hash));
}

// Feeds in URLs whose last part is a parent folder, plain or percent-encoded, has backslashes, is
// empty, or carries dots in the query. Only the computed path is examined; nothing is requested or
// written.
TEST_F(BundleDownloadTest, CacheNamesNeverLeaveTheCacheFolder) {
  auto hash = *host::Hash128::Parse("0123456789abcdef0123456789abcdef");
  const fs::path root = dir_.path() / "cache/BundleCache";
  for (const char* url : {"http://h/a/..", "http://h/%2e%2e", "http://h/x/..\\..\\evil", "http://h/", "..",
                          "http://h/a b?c=../../d"}) {
    SCOPED_TRACE(url);
    fs::path p = WebRequestAssetBundle::CachePath(url, hash);
    // Two steps up from the hash file must give the cache root, so the URL contributes exactly one
    // folder level. This comparison is purely textual: "BundleCache/../hash" would pass it as
    // well, which is why the folder names ".." and "." are ruled out separately.
    EXPECT_EQ(p.parent_path().parent_path(), root.generic_string());
    EXPECT_NE(p.parent_path().filename(), "..");
    EXPECT_NE(p.parent_path().filename(), ".");
  }
}

TEST_F(BundleDownloadTest, DamagedDownloadsAreErrorsAndNeverHalfBundles) {
  const std::string good = BundleDownloadBytes("ui.ab", "text");
  std::string badTable = good;
  // Only one byte differs from the good bundle and the total size is unchanged, so the refusal has
  // to come from reading the table, not from a length check.
  badTable[41] = '\x7f';  // the first entry's name length runs past the end
  struct Case {
    const char* what;
    std::string body;
    const char* reason;
  };
  // The reason is a fragment expected somewhere in the error message, so each case must fail at
  // its own check and not merely fail.
  const Case cases[] = {
      {"not a bundle", "<html>not found</html>, but with status 200", "bad magic"},
      {"bundle plus trailing bytes", good + "junk", "more bytes"},
      {"damaged table", badTable, "name runs past"},
  };
  auto hash = *host::Hash128::Parse("0123456789abcdef0123456789abcdef");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The counter gives the files the names bad0.ab, bad1.ab and bad2.ab. All cases share one
    // hash, so the differing names are what keep their cache paths apart.
    const std::string file = "MAB/bad" + std::to_string(n++) + ".ab";
    Serve(file, c.body);
    const std::string url = server_->UrlOf("/" + file);
    auto request = WebRequestAssetBundle::GetAssetBundle(url, hash);
    Run(request);
    // The transfer itself succeeds with status 200; the error arises when the received bytes are
    // opened as a bundle. That is why the result is not a network error.
    EXPECT_EQ(request->result(), host::WebRequest::Result::DataProcessingError);
    EXPECT_NE(request->error().find(c.reason), std::string::npos) << request->error();
    EXPECT_EQ(host::DownloadHandlerAssetBundle::GetContent(*request), nullptr);
    EXPECT_FALSE(WebRequestAssetBundle::IsCached(url, hash));
  }
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
}

TEST_F(BundleDownloadTest, AConnectionResetMidBodyIsAnErrorAndCachesNothing) {
  // The text is 200000 bytes long against a reset after 100000, so the connection is meant to
  // break well inside the body.
  const std::string big = BundleDownloadBytes("big.ab", std::string(200000, 'x'));
  Serve("MAB/big.ab", big);
  server_->AddFault("/MAB/big.ab:reset=100000");
  auto hash = *host::Hash128::Parse("0123456789abcdef0123456789abcdef");
  const std::string url = server_->UrlOf("/MAB/big.ab");
  auto request = WebRequestAssetBundle::GetAssetBundle(url, hash);
  Run(request);
  EXPECT_TRUE(request->isNetworkError());
  EXPECT_EQ(host::DownloadHandlerAssetBundle::GetContent(*request), nullptr);
  EXPECT_FALSE(WebRequestAssetBundle::IsCached(url, hash));
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
}

// The served file lacks its last 10 bytes, yet the server sends it as a complete chunked answer.
// With no Content-Length and a proper end, HTTP gives no sign of the loss, so it must be noticed
// when the bundle is opened: a processing error, not a network error.
TEST_F(BundleDownloadTest, AChunkedBodyThatEndsEarlyIsAnError) {
  const std::string good = BundleDownloadBytes("short.ab", std::string(5000, 'y'));
  Serve("MAB/short.ab", good.substr(0, good.size() - 10));
  server_->AddFault("/MAB/short.ab:chunked=1");
  // Console logging is switched off just for the run that is expected to fail, and switched on
  // again before the checks.
  host::Debug::SetConsoleEnabled(false);
  auto request = WebRequestAssetBundle::GetAssetBundle(server_->UrlOf("/MAB/short.ab"));
  Run(request);
  host::Debug::SetConsoleEnabled(true);
  EXPECT_EQ(request->result(), host::WebRequest::Result::DataProcessingError);
  EXPECT_EQ(host::DownloadHandlerAssetBundle::GetContent(*request), nullptr);
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
}

// Plants a bad file at the exact path the cache would use. The first request takes it as a hit, so
// the server counts 0 requests, and fails on opening it; the failure also removes the file. The
// second request then finds no cached copy and downloads. One request therefore fails before the
// cache recovers.
TEST_F(BundleDownloadTest, ACachedFileThatNoLongerChecksOutIsDroppedAndDownloadedAgain) {
  Serve("MAB/ui.ab", BundleDownloadBytes("ui.ab", "fresh"));
  auto hash = *host::Hash128::Parse("0123456789abcdef0123456789abcdef");
  const std::string url = server_->UrlOf("/MAB/ui.ab");
  WriteFile(WebRequestAssetBundle::CachePath(url, hash), "damaged on disk");
  auto first = WebRequestAssetBundle::GetAssetBundle(url, hash);
  Run(first);
  EXPECT_EQ(first->result(), host::WebRequest::Result::DataProcessingError);
  EXPECT_EQ(server_->CountRequests("/MAB/ui.ab"), 0u);
  EXPECT_FALSE(WebRequestAssetBundle::IsCached(url, hash));
  auto second = WebRequestAssetBundle::GetAssetBundle(url, hash);
  Run(second);
  ASSERT_EQ(second->result(), host::WebRequest::Result::Success) << second->error();
  EXPECT_EQ(server_->CountRequests("/MAB/ui.ab"), 1u);
  EXPECT_EQ(host::DownloadHandlerAssetBundle::GetContent(*second)->LoadAsset<host::TextAsset>("Note")->text(), "fresh");
}

}  // namespace
