/*
 * Carries one request from its setup to a single outcome, all on the main thread. SendWebRequest
 * copies the settings into a Transfer, which this side and the worker share under its mutex, apart
 * from the atomic upload count. Pump then takes the response head and the queued blocks, passes
 * them to the download handler and looks for the end or a time-out. Handler calls run outside the
 * transfer's lock and may abort or dispose the request, so done_ is tested again after them. Every
 * outcome goes through End, except the loss of the pump, which OnPumpGone records.
 */
#include "host/net/web_request.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "host/core/engine.h"
#include "host/net/transfer.h"
#include "host/net/transfer_worker.h"
#include "host/net/web_request_pump.h"

namespace host {

namespace {

constexpr const char* kAborted = "Request aborted";
constexpr const char* kTimedOut = "Request timeout";
constexpr const char* kRefused = "Download handler refused the data";
// Engine times are sums of frame deltas; a time-out of N seconds ends in the
// frame whose time reaches N even when the sum lands a hair below it.
constexpr double kDeadlineTolerance = 1e-5;

// std::tolower is undefined for negative values, so bytes above 127 must pass through unsigned
// char first.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) { return Lower(a) == Lower(b); });
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%20" becomes 2 * 16 + 0 = 32, a space. A '%' without two hex digits after it is kept as it
// stands, so "100%" comes out unchanged.
std::string PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    int hi, lo;
    if (s[i] == '%' && i + 2 < s.size() && (hi = HexValue(s[i + 1])) >= 0 && (lo = HexValue(s[i + 2])) >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// "file:///abs/path", "file://localhost/abs/path" -> "/abs/path"; the query
// and fragment are not part of the path; %XX escapes are decoded.
std::string FileUrlPath(std::string_view url) {
  std::string_view rest = url.substr(7);
  if (StartsWithNoCase(rest, "localhost/")) rest.remove_prefix(9);
  rest = rest.substr(0, rest.find_first_of("?#"));
  return PercentDecode(rest);
}

// Null for a code not listed; StatusText then leaves the line without a phrase.
const char* ReasonPhrase(long code) {
  switch (code) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return nullptr;
  }
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

// Two names count as equal when neither sorts before the other, which is how the header map and
// the request header functions match them.
bool HeaderNameLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Lower(x) < Lower(y); });
}

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
  auto r = std::make_shared<WebRequest>(Private{}, std::move(url), "GET");
  r->downloadHandler_ = std::make_shared<DownloadHandlerBuffer>();
  return r;
}

std::shared_ptr<WebRequest> WebRequest::Head(std::string url) {
  return std::make_shared<WebRequest>(Private{}, std::move(url), "HEAD");
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, const WWWForm& form) {
  return Post(std::move(url), form.data(), WWWForm::kContentType);
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, std::string body, std::string contentType) {
  auto r = std::make_shared<WebRequest>(Private{}, std::move(url), "POST");
  r->SetUploadData(std::move(body), std::move(contentType));
  r->downloadHandler_ = std::make_shared<DownloadHandlerBuffer>();
  return r;
}

std::shared_ptr<WebRequest> WebRequest::Create(std::string url, std::string method) {
  // The method is one word of the HTTP request line, so a space or a line break in it would change
  // the meaning of that line.
  if (method.empty() || HasLineBreak(method) || method.find(' ') != std::string::npos)
    throw std::invalid_argument("invalid request method");
  return std::make_shared<WebRequest>(Private{}, std::move(url), std::move(method));
}

// The object must be owned by a shared_ptr, as the factories arrange, because SendWebRequest and
// Pump call shared_from_this().
WebRequest::WebRequest(Private, std::string url, std::string method)
    : url_(std::move(url)), method_(std::move(method)) {
  stats_.limit = bufferLimit_;
}

WebRequest::~WebRequest() { DetachTransfer(true); }

void WebRequest::CheckModifiable() const {
  if (sent_) throw std::logic_error("a web request cannot be changed once it was sent");
}

void WebRequest::SetRequestHeader(std::string name, std::string value) {
  CheckModifiable();
  if (name.empty() || HasLineBreak(name) || name.find(':') != std::string::npos || HasLineBreak(value))
    throw std::invalid_argument("invalid request header: " + name);
  // Setting a name again replaces its value but keeps the place and spelling of the first one:
  // "accept" after "Accept" still goes out as "Accept".
  for (auto& [n, v] : requestHeaders_)
    if (!HeaderNameLess{}(n, name) && !HeaderNameLess{}(name, n)) {
      v = std::move(value);
      return;
    }
  requestHeaders_.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string> WebRequest::GetRequestHeader(std::string_view name) const {
  for (const auto& [n, v] : requestHeaders_)
    if (!HeaderNameLess{}(n, name) && !HeaderNameLess{}(name, n)) return v;
  return std::nullopt;
}

void WebRequest::SetTimeout(int seconds) {
  CheckModifiable();
  // Negative values become 0, which Pump takes as no time-out.
  timeout_ = std::max(0, seconds);
}

void WebRequest::SetRedirectLimit(int limit) {
  CheckModifiable();
  redirectLimit_ = std::max(0, limit);
}

void WebRequest::SetBodyDigest(bool on) {
  CheckModifiable();
  digestBody_ = on;
}

void WebRequest::SetBufferLimit(size_t bytes) {
  CheckModifiable();
  // At least one byte, since a limit of 0 would leave no room for any block.
  bufferLimit_ = std::max<size_t>(bytes, 1);
  stats_.limit = bufferLimit_;
}

void WebRequest::SetUploadData(std::string body, std::string contentType) {
  CheckModifiable();
  body_ = std::move(body);
  hasBody_ = true;
  uploadTotal_ = body_.size();
  // An empty content type leaves a Content-Type header set earlier as it was.
  if (!contentType.empty()) SetRequestHeader("Content-Type", std::move(contentType));
}

void WebRequest::SetDownloadHandler(std::shared_ptr<DownloadHandler> handler) {
  CheckModifiable();
  downloadHandler_ = std::move(handler);
}

std::shared_ptr<WebRequestAsyncOperation> WebRequest::SendWebRequest() {
  if (disposed_) throw std::logic_error("a disposed web request cannot be sent");
  if (sent_) throw std::logic_error("a web request is sent once");
  Engine& engine = Engine::Current();
  WebRequestPump& pump = WebRequestPump::Of(engine);

  TransferSpec spec;
  if (StartsWithNoCase(url_, "file://")) {
    spec.local = true;
    spec.localPath = FileUrlPath(url_);
  } else if (url_.find("://") == std::string::npos) {
    // A plain path is used as it stands: '?', '#' and '%' are ordinary characters here, unlike in
    // a file URL.
    spec.local = true;
    spec.localPath = url_;
  } else {
    spec.url = url_;
  }
  spec.method = method_;
  spec.headers = requestHeaders_;
  // The body is copied, so the Transfer has its own and the worker never reads this object's
  // members.
  spec.body = body_;
  spec.hasBody = hasBody_ && method_ != "HEAD";
  spec.redirectLimit = redirectLimit_;
  spec.bufferLimit = bufferLimit_;
  spec.digestBody = digestBody_;

  sent_ = true;
  sentAt_ = engine.time().realtimeSinceStartup;
  // The operation and the request now hold each other, which keeps a sent request alive without
  // its caller. The pump's list is only weak, so End or OnPumpGone must break this cycle through
  // ReleaseRequest.
  op_ = std::make_shared<WebRequestAsyncOperation>(shared_from_this());
  transfer_ = std::make_shared<Transfer>(std::move(spec));
  pump_ = pump.weak_from_this();
  pump.Add(shared_from_this());
  pump.worker().Submit(transfer_);
  return op_;
}

void WebRequest::Abort() {
  if (!sent_ || done_) return;
  End(Result::ConnectionError, kAborted);
}

void WebRequest::Dispose() {
  auto keep = weak_from_this().lock();  // ending may release the last owner
  // Abort comes before the handler is dropped, so completion callbacks can still reach the
  // handler. On an unsent request Abort does nothing, and disposed_ is what stops a later send.
  Abort();
  disposed_ = true;
  downloadHandler_.reset();
}

std::optional<std::string> WebRequest::GetResponseHeader(std::string_view name) const {
  auto it = responseHeaders_.find(name);
  if (it == responseHeaders_.end()) return std::nullopt;
  return it->second;
}

float WebRequest::downloadProgress() const {
  if (downloadHandler_) {
    float p = downloadHandler_->GetProgress();
    // A negative value means that the handler gives no progress of its own, so the byte count
    // decides.
    if (p >= 0) return std::min(p, 1.0f);
  }
  if (result_ == Result::Success) return 1.0f;
  if (contentLength_ && *contentLength_ > 0)
    return static_cast<float>(
        std::min(1.0, static_cast<double>(downloadedBytes_) / static_cast<double>(*contentLength_)));
  return 0.0f;
}

uint64_t WebRequest::uploadedBytes() const {
  // The count is live while the transfer is attached; DetachTransfer saves the last value for
  // later calls.
  if (transfer_) return transfer_->uploadNow.load(std::memory_order_relaxed);
  return uploadedBytes_;
}

float WebRequest::uploadProgress() const {
  if (result_ == Result::Success) return 1.0f;
  const uint64_t total = uploadTotal_;
  if (total == 0) return 0.0f;
  return static_cast<float>(std::min(1.0, static_cast<double>(uploadedBytes()) / static_cast<double>(total)));
}

WebRequest::BufferStats WebRequest::bufferStats() const {
  if (!transfer_) return stats_;
  std::lock_guard lock(transfer_->mutex);
  return {stats_.limit, transfer_->buffered, transfer_->highWater, transfer_->pauses};
}

void WebRequest::Pump(double now) {
  if (done_ || !transfer_) return;
  auto keep = shared_from_this();  // callbacks may drop the caller's reference
  // End clears transfer_, so this local reference keeps the mutex and queue valid until Pump
  // returns.
  std::shared_ptr<Transfer> t = transfer_;

  std::optional<ResponseHead> head;
  size_t blocks = 0;
  {
    std::lock_guard lock(t->mutex);
    if (t->headReady && !headTaken_) head = t->head;
    blocks = t->blocks.size();
  }
  if (head) {
    headTaken_ = true;
    ApplyHead(*head);
    if (done_) return;
  }
  // Only what was there when the frame looked: a fast sender cannot keep
  // the frame here.
  for (size_t i = 0; i < blocks; ++i) {
    std::vector<uint8_t> block;
    {
      std::lock_guard lock(t->mutex);
      block = std::move(t->blocks.front());
      t->blocks.pop_front();
    }
    // The block has already left the queue, but its bytes count as buffered until GiveBackRoom, so
    // the limit also covers the block the handler is working on.
    const bool accepted = Deliver(block);
    GiveBackRoom(block.size());
    // This test must come before the next pass: ending the request empties the queue, and front()
    // on an empty queue is undefined.
    if (done_) return;  // a callback aborted or disposed the request
    if (!accepted) {
      std::string why = downloadHandler_ ? downloadHandler_->refusal() : std::string();
      End(Result::DataProcessingError, why.empty() ? kRefused : std::move(why));
      return;
    }
  }

  bool finished = false, failed = false;
  std::string errorText;
  {
    std::lock_guard lock(t->mutex);
    // Blocks that arrived after the count above put the end off to a later frame, so no body bytes
    // are lost.
    if (t->finished && t->blocks.empty()) {
      finished = true;
      failed = t->failed;
      errorText = t->errorText;
      if (!failed && responseCode_ < 400 && t->spec.digestBody) bodySha256_ = t->bodySha256;
    }
  }
  if (finished) {
    FinishFromTransfer(failed, std::move(errorText));
    return;
  }
  // Tested after the end, so a transfer that finished in the same frame wins over its time-out.
  // With a 5 second limit, 4.999995 seconds elapsed is enough: adding 0.00001 brings it past 5.
  if (timeout_ > 0 && now - sentAt_ + kDeadlineTolerance >= timeout_) {
    End(Result::ConnectionError, kTimedOut);
    return;
  }
  op_->SetProgress(downloadProgress());
}

void WebRequest::ApplyHead(const ResponseHead& head) {
  responseCode_ = head.status;
  statusLine_ = head.statusLine;
  responseHeaders_.clear();
  for (const auto& [name, value] : head.headers) {
    auto [it, inserted] = responseHeaders_.emplace(name, value);
    // Headers "X: a" and "X: b" are stored as "a, b", under the spelling that came first.
    if (!inserted) it->second += ", " + value;
  }
  contentLength_.reset();
  if (auto length = GetResponseHeader("Content-Length")) {
    // A body sent in chunks has no length, whatever the header says.
    auto coding = GetResponseHeader("Transfer-Encoding");
    if (!(coding && coding->find("chunked") != std::string::npos)) contentLength_ = ReadContentLength(*length);
  }
  auto handler = downloadHandler_;
  // When this is false the body is still taken from the queue and counted, but dropped, so the
  // transfer can run to its end.
  deliverBody_ = handler && method_ != "HEAD" && (responseCode_ < 400 || handler->ReceivesErrorBodies());
  if (deliverBody_ && contentLength_) handler->ReceiveContentLength(*contentLength_);
}

bool WebRequest::Deliver(const std::vector<uint8_t>& block) {
  downloadedBytes_ += block.size();
  auto handler = downloadHandler_;  // Dispose inside a callback must not free it under us
  if (!deliverBody_ || !handler) return true;
  std::span<uint8_t> buffer = handler->receiveBuffer();
  if (buffer.empty()) return handler->ReceiveData(block.data(), block.size());
  // A handler with its own buffer gets the block in pieces that fit: 10 bytes through a 4-byte
  // buffer arrive as 4, 4 and 2. A refusal stops at once, while a request ended by the callback
  // returns true, since that is no refusal.
  for (size_t at = 0; at < block.size();) {
    const size_t n = std::min(buffer.size(), block.size() - at);
    std::memcpy(buffer.data(), block.data() + at, n);
    if (!handler->ReceiveData(buffer.data(), n)) return false;
    if (done_) return true;
    at += n;
  }
  return true;
}

void WebRequest::GiveBackRoom(size_t bytes) {
  if (!transfer_) return;
  bool resume = false;
  {
    std::lock_guard lock(transfer_->mutex);
    // The min keeps the unsigned count from wrapping below zero, for instance when it was already
    // reset.
    transfer_->buffered -= std::min(bytes, transfer_->buffered);
    // Waiting for half the limit avoids a pause and resume for every block: with the default 4
    // MiB, the transfer goes on at 2 MiB or less. resumeAsked keeps a second Resume from being
    // posted while one is pending.
    if (transfer_->paused && !transfer_->resumeAsked && transfer_->buffered <= bufferLimit_ / 2) {
      transfer_->resumeAsked = true;
      resume = true;
    }
  }
  if (resume)
    if (auto pump = pump_.lock()) pump->worker().Resume(transfer_);
}

void WebRequest::FinishFromTransfer(bool failed, std::string errorText) {
  // A failed transfer outranks the status, so a 404 whose body broke off is a ConnectionError.
  if (failed) {
    End(Result::ConnectionError, std::move(errorText));
  } else if (responseCode_ >= 400) {
    End(Result::ProtocolError, StatusText());
  } else {
    if (auto handler = downloadHandler_; handler && deliverBody_) handler->CompleteContent();
    // CompleteContent may have aborted or disposed the request, and that outcome then stands.
    if (!done_) End(Result::Success, {});
  }
}

std::string WebRequest::StatusText() const {
  std::string line = statusLine_;
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  // Trailing blanks are gone by now, so "HTTP/1.1 404 " counts one space, not two, and gets its
  // phrase: "HTTP/1.1 404 Not Found".
  if (line.empty()) line = "HTTP/1.1 " + std::to_string(responseCode_);
  // "HTTP/2 404" carries no reason phrase.
  if (std::count(line.begin(), line.end(), ' ') < 2)
    if (const char* reason = ReasonPhrase(responseCode_)) line += std::string(" ") + reason;
  return line;
}

void WebRequest::End(Result result, std::string error) {
  if (done_) return;
  // Set before any callback runs, so an Abort or Dispose from a completion callback finds the
  // request ended and cannot complete it twice.
  done_ = true;
  result_ = result;
  error_ = std::move(error);
  // Success and ProtocolError are reached only from a transfer that has finished, so there is
  // nothing to cancel.
  DetachTransfer(result != Result::Success && result != Result::ProtocolError);
  if (op_) {
    op_->SetProgress(downloadProgress());
    // This reference keeps the operation alive when letting go of the request destroys it together
    // with its op_. No member may be used after that.
    auto op = op_;
    op->Complete();
    // The operation held the request while it was in flight; this may be the
    // last reference, so it goes when this call returns.
    auto last = op->ReleaseRequest();
  }
}

void WebRequest::DetachTransfer(bool cancel) {
  if (!transfer_) return;
  {
    // The statistics are saved before the transfer is let go. Clearing the queue frees the body
    // bytes now, even if someone else still holds the Transfer.
    std::lock_guard lock(transfer_->mutex);
    stats_.highWater = transfer_->highWater;
    stats_.pauses = transfer_->pauses;
    transfer_->blocks.clear();
    transfer_->buffered = 0;
  }
  uploadedBytes_ = transfer_->uploadNow.load(std::memory_order_relaxed);
  if (cancel)
    if (auto pump = pump_.lock()) pump->worker().Cancel(transfer_);
  transfer_.reset();
}

void WebRequest::OnPumpGone() {
  if (done_) return;
  done_ = true;
  result_ = Result::ConnectionError;
  error_ = kAborted;
  DetachTransfer(false);  // the worker cancels everything it still runs
  // Complete is not called, so no completion callback runs while the engine goes away. The request
  // is still released, or the cycle with its operation would leak both.
  if (op_) auto last = op_->ReleaseRequest();
}

}  // namespace host
