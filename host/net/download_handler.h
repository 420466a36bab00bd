// Receiving ends of a web request's response body.
//
// A request calls its handler on the main thread only, inside the frame's
// network phase, in this order: ReceiveContentLength once when the response
// announces a length (never for HEAD, never without a "Content-Length"),
// then ReceiveData for each block in body order, then CompleteContent once
// when the whole body has arrived and the request succeeded. A failed,
// aborted or timed-out request never calls CompleteContent.
//
// DownloadHandlerBuffer keeps the whole body in memory (also the body of an
// HTTP error response, so its text can be read), up to its body limit: a
// body that announces or reaches more ends the request with a
// data-processing error, "Download body exceeds the limit of N bytes". New
// buffers take the process-wide default limit (the application setting
// "bufferedDownloadLimitMiB", 256 MiB unless set). DownloadHandlerScript is
// the base for streaming handlers (writing to a file as blocks arrive): it
// receives bodies of successful responses only, so an error page never
// lands in the caller's file; ReceiveData answering false stops the request
// with a data-processing error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace host {

class DownloadHandler {
 public:
  DownloadHandler() = default;
  virtual ~DownloadHandler() = default;
  DownloadHandler(const DownloadHandler&) = delete;
  DownloadHandler& operator=(const DownloadHandler&) = delete;

  // The body gathered so far (buffering handlers); empty for others.
  virtual const std::vector<uint8_t>& data() const;
  // data() as text (bytes as they came; UTF-8 by convention).
  std::string text() const;

  virtual void ReceiveContentLength(uint64_t contentLength) {}
  // False refuses the block and stops the request.
  virtual bool ReceiveData(const uint8_t* data, size_t length) { return true; }
  virtual void CompleteContent() {}
  // 0..1, or a negative value to let the request compute its progress from
  // the bytes delivered and the announced length.
  virtual float GetProgress() const { return -1.0f; }

  // Why the handler refused a block, for the request's error text; empty
  // gives the general "Download handler refused the data".
  virtual std::string refusal() const { return {}; }

  // Whether the body of an HTTP error response (status >= 400) is delivered.
  virtual bool ReceivesErrorBodies() const { return true; }
  // When not empty, blocks are copied into this buffer and delivered from it
  // in slices of at most its size (a handler that reuses one buffer).
  virtual std::span<uint8_t> receiveBuffer() { return {}; }
};

class DownloadHandlerBuffer final : public DownloadHandler {
 public:
  static constexpr uint64_t kDefaultBodyLimit = 256ull << 20;
  // The limit new buffers take, process-wide; 0 goes back to the default.
  static uint64_t defaultBodyLimit();
  static void SetDefaultBodyLimit(uint64_t bytes);

  DownloadHandlerBuffer() : limit_(defaultBodyLimit()) {}
  explicit DownloadHandlerBuffer(uint64_t bodyLimit) : limit_(bodyLimit) {}

  // Body bytes kept at most (set before the request is sent).
  uint64_t bodyLimit() const { return limit_; }
  void SetBodyLimit(uint64_t bytes) { limit_ = bytes; }

  const std::vector<uint8_t>& data() const override { return data_; }
  void ReceiveContentLength(uint64_t contentLength) override;
  bool ReceiveData(const uint8_t* data, size_t length) override;
  std::string refusal() const override;

 private:
  uint64_t limit_;
  bool overLimit_ = false;
  std::vector<uint8_t> data_;
};

class DownloadHandlerScript : public DownloadHandler {
 public:
  DownloadHandlerScript() = default;
  // Blocks are handed over from `preallocatedBuffer`, which must outlive the
  // handler's request.
  explicit DownloadHandlerScript(std::span<uint8_t> preallocatedBuffer) : buffer_(preallocatedBuffer) {}

  bool ReceivesErrorBodies() const override { return false; }
  std::span<uint8_t> receiveBuffer() override { return buffer_; }

 private:
  std::span<uint8_t> buffer_;
};

}  // namespace host
