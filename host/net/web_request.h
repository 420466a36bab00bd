// One web request: an HTTP GET, POST or HEAD, or a read of a local file
// (a "file://" URL or a plain path) that behaves the same way.
//
// Main thread only. Held by shared_ptr (made by Get, Head, Post, Create).
// Configure it, then SendWebRequest(); the transfer runs on the engine's
// network worker (WebRequestPump) and never waits for frames. Everything a
// caller sees —
// state changes, download-handler calls, the send operation's completion —
// happens on the main thread, in the network phase of a frame, except
// Abort() and Dispose(), which end the request inside the call.
//
// Outcome (result()):
// - Success: the body arrived whole and the status is below 400; the
//   handler got CompleteContent().
// - ProtocolError (isHttpError): the server answered with status >= 400;
//   error() is its status line, "HTTP/1.1 404 Not Found".
// - ConnectionError (isNetworkError): no complete answer. error() is
//   libcurl's text ("Failed to connect to 127.0.0.1 port 8 after 0 ms:
//   Couldn't connect to server", "transfer closed with 10 bytes remaining to
//   read"), "Request timeout" when timeout() seconds of engine real time
//   passed since sending, "Request aborted" after Abort(), and "Cannot
//   connect to destination host" for a local file that is missing or is not
//   a regular file (responseCode() 0).
// - DataProcessingError (also isNetworkError): the download handler refused
//   a block ("Download handler refused the data") or threw.
// Local files answer 200 with "Content-Length", or 206 with
// "Content-Range" for a "Range: bytes=N-" header.
//
// Body bytes wait between the worker and the handler in a buffer bounded by
// bufferLimit(); a full buffer pauses the transfer until the main thread has
// delivered half of it, so a slow handler never makes the body pile up in
// memory. A sent request lives until it ends even when the caller lets go of
// it (its send operation holds it meanwhile): Abort() or Dispose() cancel it.
// Requests still running when their engine goes away end as "Request
// aborted" without callbacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/net/download_handler.h"
#include "host/net/www_form.h"
#include "host/routine/async_operation.h"

namespace host {

class WebRequest;
class WebRequestPump;
struct Transfer;
struct ResponseHead;

// Finished when its request is; a routine waits for it with `co_yield`.
// While the request is in flight the operation holds it, so
// `co_yield WebRequest::Get(url)->SendWebRequest();` runs to the end even
// though nobody else keeps the request; once the request has ended (and its
// completion callbacks have run) the operation lets go of it.
class WebRequestAsyncOperation final : public AsyncOperation {
 public:
  explicit WebRequestAsyncOperation(const std::shared_ptr<WebRequest>& request)
      : request_(request), inFlight_(request) {}
  // The request: always while it is in flight, afterwards while someone
  // still holds it.
  std::shared_ptr<WebRequest> webRequest() const { return request_.lock(); }

 private:
  friend class WebRequest;
  std::shared_ptr<WebRequest> ReleaseRequest() { return std::move(inFlight_); }

  std::weak_ptr<WebRequest> request_;
  std::shared_ptr<WebRequest> inFlight_;
};

// Header names compare without regard to ASCII letter case.
struct HeaderNameLess {
  bool operator()(std::string_view a, std::string_view b) const;
  using is_transparent = void;
};
using HeaderMap = std::map<std::string, std::string, HeaderNameLess>;

class WebRequest : public std::enable_shared_from_this<WebRequest> {
  struct Private {};

 public:
  enum class Result { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };

  static constexpr size_t kDefaultBufferLimit = 4u << 20;
  static constexpr int kDefaultRedirectLimit = 32;

  // GET with a DownloadHandlerBuffer.
  static std::shared_ptr<WebRequest> Get(std::string url);
  // HEAD without a download handler.
  static std::shared_ptr<WebRequest> Head(std::string url);
  // POST of the form, application/x-www-form-urlencoded, with a buffer.
  static std::shared_ptr<WebRequest> Post(std::string url, const WWWForm& form);
  // POST of a raw body with its content type, with a buffer.
  static std::shared_ptr<WebRequest> Post(std::string url, std::string body, std::string contentType);
  // Any method, no body and no download handler.
  static std::shared_ptr<WebRequest> Create(std::string url, std::string method);

  WebRequest(Private, std::string url, std::string method);
  ~WebRequest();
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  const std::string& url() const { return url_; }
  const std::string& method() const { return method_; }

  // Configuration; each throws std::logic_error once the request was sent.
  // Header names and values must not contain line breaks
  // (std::invalid_argument): they would smuggle extra headers.
  void SetRequestHeader(std::string name, std::string value);
  std::optional<std::string> GetRequestHeader(std::string_view name) const;
  // Seconds of engine real time (Time::realtimeSinceStartup) from sending
  // until the request gives up; 0 waits for ever.
  int timeout() const { return timeout_; }
  void SetTimeout(int seconds);
  // Redirects followed at most; 0 follows none.
  int redirectLimit() const { return redirectLimit_; }
  void SetRedirectLimit(int limit);
  // Bytes of body held at most between the worker and the handler.
  size_t bufferLimit() const { return bufferLimit_; }
  void SetBufferLimit(size_t bytes);
  // The transfer worker digests the response body (SHA-256) while it
  // arrives, off the main thread; bodySha256() is the digest once the
  // request has succeeded.
  void SetBodyDigest(bool on);
  const std::optional<std::string>& bodySha256() const { return bodySha256_; }
  // The request body and its "Content-Type" (any method but HEAD).
  void SetUploadData(std::string body, std::string contentType);
  const std::shared_ptr<DownloadHandler>& downloadHandler() const { return downloadHandler_; }
  void SetDownloadHandler(std::shared_ptr<DownloadHandler> handler);

  // Starts the transfer on the current engine's pump. Once only
  // (std::logic_error again, or after Dispose).
  std::shared_ptr<WebRequestAsyncOperation> SendWebRequest();
  // Ends an unfinished request at once: ConnectionError, "Request aborted";
  // the send operation completes inside the call. Nothing otherwise.
  void Abort();
  // Aborts an unfinished request and lets go of the download handler.
  void Dispose();

  bool isDone() const { return done_; }
  Result result() const { return result_; }
  bool isNetworkError() const { return result_ == Result::ConnectionError || result_ == Result::DataProcessingError; }
  bool isHttpError() const { return result_ == Result::ProtocolError; }
  // Empty while there is no error.
  const std::string& error() const { return error_; }
  // The final response's status; 0 before the response head arrived.
  long responseCode() const { return responseCode_; }
  // Response headers of the final response (after redirects); repeated
  // headers are joined with ", ". Null for a header that was not sent.
  std::optional<std::string> GetResponseHeader(std::string_view name) const;
  const HeaderMap& responseHeaders() const { return responseHeaders_; }
  // Body bytes that reached the main thread (delivered to the handler, or
  // dropped when there is none).
  uint64_t downloadedBytes() const { return downloadedBytes_; }
  // The handler's GetProgress() when it gives one; else delivered bytes over
  // the announced length; 0 while no length is known; 1 after success.
  float downloadProgress() const;
  uint64_t uploadedBytes() const;
  // 0..1 over the request body; 1 after success.
  float uploadProgress() const;

  struct BufferStats {
    size_t limit = 0;
    size_t buffered = 0;   // body bytes held now
    size_t highWater = 0;  // most body bytes held at once
    int pauses = 0;        // times the transfer waited for the main thread
  };
  BufferStats bufferStats() const;

 private:
  friend class WebRequestPump;

  void CheckModifiable() const;
  // Main thread, network phase: takes what the worker delivered.
  void Pump(double now);
  void ApplyHead(const ResponseHead& head);
  bool Deliver(const std::vector<uint8_t>& block);
  void GiveBackRoom(size_t bytes);
  void FinishFromTransfer(bool failed, std::string errorText);
  // Ends the request: records the outcome, cancels a running transfer and
  // completes the send operation.
  void End(Result result, std::string error);
  void DetachTransfer(bool cancel);
  // The pump goes away with its engine: ends without callbacks.
  void OnPumpGone();
  std::string StatusText() const;

  std::string url_;
  std::string method_;
  std::vector<std::pair<std::string, std::string>> requestHeaders_;
  std::string body_;
  bool hasBody_ = false;
  int timeout_ = 0;
  int redirectLimit_ = kDefaultRedirectLimit;
  bool digestBody_ = false;
  std::optional<std::string> bodySha256_;
  size_t bufferLimit_ = kDefaultBufferLimit;
  std::shared_ptr<DownloadHandler> downloadHandler_;

  bool sent_ = false;
  bool done_ = false;
  bool disposed_ = false;
  double sentAt_ = 0;
  std::shared_ptr<WebRequestAsyncOperation> op_;
  std::shared_ptr<Transfer> transfer_;
  std::weak_ptr<WebRequestPump> pump_;

  Result result_ = Result::InProgress;
  std::string error_;
  bool headTaken_ = false;
  bool deliverBody_ = false;
  long responseCode_ = 0;
  std::string statusLine_;
  HeaderMap responseHeaders_;
  std::optional<uint64_t> contentLength_;
  uint64_t downloadedBytes_ = 0;
  uint64_t uploadedBytes_ = 0;
  uint64_t uploadTotal_ = 0;
  BufferStats stats_;
};

}  // namespace host
