/*
 * Runs WebRequest against files on disk and expects the behaviour of an HTTP download: status
 * codes, headers, ranges and handler callbacks in the usual order. The fixture sends a request and
 * steps the engine until it is done, while a recording handler notes what it was told and collects
 * the bytes. The same read is repeated for several spellings of one address, followed by failures,
 * partial reads, empty files and a file larger than the buffer.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/core/engine.h"
#include "host/net/web_request.h"
#include "net_test_support.h"
#include "platform_test_support.h"

namespace {

using host::WebRequest;
using host::testing_support::Pattern;
using host::testing_support::StepFramesUntil;
using host::testing_support::TempDir;
using host::testing_support::WriteFile;
using Result = host::WebRequest::Result;

class Streamed : public host::DownloadHandlerScript {
 public:
  void ReceiveContentLength(uint64_t length) override { events.push_back("length " + std::to_string(length)); }
  bool ReceiveData(const uint8_t* data, size_t length) override {
    // Consecutive chunks become one "data" entry, because how a file is split into chunks is not
    // fixed. The order of the callbacks can then be compared exactly, whatever the chunk sizes.
    if (events.empty() || events.back() != "data") events.push_back("data");
    body.append(reinterpret_cast<const char*>(data), length);
    return true;
  }
  void CompleteContent() override { events.push_back("complete"); }
  std::vector<std::string> events;
  std::string body;
};

class LocalFileTest : public ::testing::Test {
 protected:
  // True means only that the request ended in time, with success or with an error, so tests check
  // result() separately.
  bool Run(const std::shared_ptr<WebRequest>& r) {
    r->SendWebRequest();
    return StepFramesUntil(engine, [&] { return r->isDone(); });
  }

  // The engine is built from the clock, so the clock has to be declared before it.
  host::ManualClock clock;
  host::Engine engine{clock};
  TempDir dir;
};

// Holds a function and not a finished address, because the temporary folder is known only once the
// test runs.
struct AddressCase {
  const char* name;
  std::string (*address)(const std::string& path);
};

class LocalAddressTest : public LocalFileTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(LocalAddressTest, ReadsTheFileLikeADownload) {
  // The space in the file name makes the escaped address differ from the plain file URL.
  const std::string path = dir / "MAB/my bundle.ab";
  const std::string content = Pattern(200000);
  WriteFile(path, content);
  auto r = WebRequest::Get(GetParam().address(path));
  auto handler = std::make_shared<Streamed>();
  r->SetDownloadHandler(handler);
  ASSERT_TRUE(Run(r));
  EXPECT_EQ(r->result(), Result::Success);
  EXPECT_EQ(r->responseCode(), 200);
  EXPECT_EQ(r->GetResponseHeader("Content-Length"), std::to_string(content.size()));
  EXPECT_EQ(handler->events, (std::vector<std::string>{"length 200000", "data", "complete"}));
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both 200000-byte strings.
  EXPECT_TRUE(handler->body == content);
  EXPECT_EQ(r->downloadedBytes(), content.size());
  EXPECT_FLOAT_EQ(r->downloadProgress(), 1.0f);
}

std::string FileUrl(const std::string& p) { return "file://" + p; }
// The path is absolute and brings its own leading slash, which separates the host name from the
// path.
std::string LocalhostUrl(const std::string& p) { return "file://localhost" + p; }
std::string EscapedUrl(const std::string& p) {
  std::string out = "file://";
  for (char c : p) out += c == ' ' ? std::string("%20") : std::string(1, c);
  return out;
}
std::string PlainPath(const std::string& p) { return p; }

INSTANTIATE_TEST_SUITE_P(Addresses, LocalAddressTest,
                         ::testing::Values(AddressCase{"FileUrl", &FileUrl}, AddressCase{"Localhost", &LocalhostUrl},
                                           AddressCase{"Escaped", &EscapedUrl}, AddressCase{"PlainPath", &PlainPath}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocalFileTest, MissingFileOrFolderCannotConnect) {
  std::filesystem::create_directories(dir / "folder");
  // A folder exists but cannot be read as a file, so it fails like a missing one. These errors
  // come before any response: the code stays 0 and the handler hears nothing, not even a length.
  for (const std::string& address : {FileUrl(dir / "missing.txt"), dir / "missing.txt", FileUrl(dir / "folder")}) {
    SCOPED_TRACE(address);
    auto r = WebRequest::Get(address);
    auto handler = std::make_shared<Streamed>();
    r->SetDownloadHandler(handler);
    ASSERT_TRUE(Run(r));
    EXPECT_EQ(r->result(), Result::ConnectionError);
    EXPECT_TRUE(r->isNetworkError());
    EXPECT_EQ(r->error(), "Cannot connect to destination host");
    EXPECT_EQ(r->responseCode(), 0);
    EXPECT_TRUE(handler->events.empty());
  }
}

TEST_F(LocalFileTest, RangeReadsTheTail) {
  const std::string content = Pattern(5000);
  WriteFile(dir / "app.apk", content);
  auto r = WebRequest::Get(FileUrl(dir / "app.apk"));
  auto handler = std::make_shared<Streamed>();
  r->SetDownloadHandler(handler);
  // Bytes 3976 to 4999 are 5000 - 3976 = 1024 bytes, and that is the length announced to the
  // handler, not the size of the file.
  r->SetRequestHeader("Range", "bytes=3976-");
  ASSERT_TRUE(Run(r));
  EXPECT_EQ(r->responseCode(), 206);
  EXPECT_EQ(r->GetResponseHeader("Content-Range"), "bytes 3976-4999/5000");
  EXPECT_EQ(handler->events, (std::vector<std::string>{"length 1024", "data", "complete"}));
  EXPECT_TRUE(handler->body == content.substr(3976));

  auto past = WebRequest::Get(FileUrl(dir / "app.apk"));
  // The last byte has index 4999, so 5000 is the first start that is out of range. The file was
  // found, hence a protocol error with a status and not a connection error.
  past->SetRequestHeader("Range", "bytes=5000-");
  ASSERT_TRUE(Run(past));
  EXPECT_EQ(past->result(), Result::ProtocolError);
  EXPECT_EQ(past->responseCode(), 416);
  EXPECT_EQ(past->error(), "HTTP/1.1 416 Range Not Satisfiable");
}

TEST_F(LocalFileTest, HeadAndEmptyFiles) {
  WriteFile(dir / "a.bin", std::string(777, 'a'));
  WriteFile(dir / "empty.txt", "");
  auto head = WebRequest::Head(dir / "a.bin");
  ASSERT_TRUE(Run(head));
  EXPECT_EQ(head->result(), Result::Success);
  // HEAD announces the size of the file without delivering any of it.
  EXPECT_EQ(head->GetResponseHeader("Content-Length"), "777");
  EXPECT_EQ(head->downloadedBytes(), 0u);

  auto empty = WebRequest::Get(dir / "empty.txt");
  auto handler = std::make_shared<Streamed>();
  empty->SetDownloadHandler(handler);
  ASSERT_TRUE(Run(empty));
  EXPECT_EQ(empty->result(), Result::Success);
  // An empty file still announces its length and completes; only the data callback is left out.
  EXPECT_EQ(handler->events, (std::vector<std::string>{"length 0", "complete"}));
}

TEST_F(LocalFileTest, LargeFileStaysWithinTheBufferBound) {
  const std::string content = Pattern(8u << 20);
  WriteFile(dir / "big.zip", content);
  auto r = WebRequest::Get(FileUrl(dir / "big.zip"));
  r->SetBufferLimit(1u << 20);
  r->SendWebRequest();
  ASSERT_TRUE(host::testing_support::DrainOnlyWhenFull(engine, *r, content.size()));
  EXPECT_EQ(r->result(), Result::Success);
  EXPECT_TRUE(r->downloadHandler()->text() == content);
  EXPECT_LE(r->bufferStats().highWater, 1u << 20);
  EXPECT_GT(r->bufferStats().highWater, 1u << 19);
  // 8 MiB through a 1 MiB buffer fill it about eight times, and the last fill can end the file
  // without a pause, which leaves at least seven. The lower bound on highWater shows that the
  // buffer was really used.
  EXPECT_GE(r->bufferStats().pauses, 7);
}

}  // namespace
