// One web request's state shared by the main thread and the transfer worker.
//
// What to fetch (`spec`) is fixed before the transfer is submitted. The
// worker thread fills in the response head, body blocks and the outcome
// under `mutex`; the request takes them out on the main thread in the
// frame's network phase. The body buffer is bounded: a block that would push
// `buffered` past `spec.bufferLimit` pauses the transfer (the bytes stay with
// the sender), and the main thread asks for a resume once it has delivered
// half of it. `buffered` counts blocks until the handler has consumed them,
// so it is the real amount of body held between the two threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

struct TransferSpec {
  std::string url;        // remote address, for http:// and https://
  std::string localPath;  // set (and `local` true) for file:// and plain paths
  bool local = false;
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool hasBody = false;
  int redirectLimit = 32;
  size_t bufferLimit = 4u << 20;
  bool digestBody = false;  // the worker digests the body (SHA-256) as it arrives
};

struct ResponseHead {
  long status = 0;
  std::string statusLine;  // "HTTP/1.1 404 Not Found"
  std::vector<std::pair<std::string, std::string>> headers;
};

// What one line of a response head (its line end removed or not) does to
// the head being received, as libcurl hands the lines over:
//   Status   "HTTP/..." starts a new response (after a redirect or an
//            interim 1xx): the head starts over with this status line
//   End      the empty line that ends a head
//   Header   "Name: value", both trimmed; a line that starts with a space or
//            a tab continues the last header's value (obsolete folding)
//   Ignored  anything else
enum class HeadLine { Status, End, Header, Ignored };
HeadLine ReadHeadLine(ResponseHead& head, std::string_view line);
// The body length a "Content-Length" value announces: 1 to 19 decimal
// digits; nullopt for anything else.
std::optional<uint64_t> ReadContentLength(std::string_view value);

struct Transfer {
  explicit Transfer(TransferSpec s) : spec(std::move(s)) {}
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  const TransferSpec spec;

  std::mutex mutex;
  // Written by the worker.
  bool headReady = false;  // `head` is the final response's head
  ResponseHead head;
  std::deque<std::vector<uint8_t>> blocks;
  size_t buffered = 0;
  size_t highWater = 0;
  int pauses = 0;
  bool paused = false;
  bool finished = false;  // no more blocks will come
  bool failed = false;    // the transfer itself failed (no answer, reset, ...)
  std::string errorText;
  std::string bodySha256;  // with spec.digestBody, once finished without failure: lower-case hex
  // Written by the main thread.
  bool resumeAsked = false;

  std::atomic<bool> cancelled{false};
  std::atomic<uint64_t> uploadNow{0};
  std::atomic<uint64_t> uploadTotal{0};
};

}  // namespace host
